// Files that are not what the commands expect: Read from file takes what a damaged
// configuration file still holds and defaults for the rest; Firmware / Write to device refuses
// what it cannot read. Neither hangs. (Missing, too long and directory firmware files:
// firmware_command_test.)

#include "tests/app/transfer_logs.h"
#include "tests/app/window_fixture.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two such lines and the keys around them fit in the largest configuration file read.
constexpr int kLongLine = 500 * 1000;
constexpr qint64 kGiB = qint64{1} << 30;

// The same pseudo-random bytes every run, every value from 0 to 255 among them.
QByteArray Junk(int size) {
    QByteArray bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Values far from the defaults, so that a load that gives defaults shows.
void FillNonDefault(TForm1& w) {
    w.Edit_PIN->setText("9876");
    w.Edit_ADMINNUMBER0->setText("48600000001");
    for (InputRow& row : w.InputRows) {
        row.Enabled->setCurrentIndex(1);
        row.MaxTime->setText("77");
        row.AlarmSms->setText("changed");
    }
    for (OutputRow& row : w.OutputRows) {
        row.Type->setCurrentIndex(1);
        row.SetSms->setText("changed");
    }
}

} // namespace

Q_DECLARE_METATYPE(korva::PageValues)

class BadFilesTest : public QObject {
    Q_OBJECT

    QTemporaryDir Folder;

    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = Folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // A FIFO with no writer: opening it for reading the usual way blocks, for root too.
    QString MakeFifo(const QString& name) {
        const QString path = Folder.filePath(name);
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
    }

    // A symbolic link to a file that does not exist.
    QString MakeDanglingLink(const QString& name) {
        const QString path = Folder.filePath(name);
        return QFile::link(Folder.filePath("nowhere.bin"), path) ? path : QString();
    }

private slots:
    void initTestCase() { QVERIFY(Folder.isValid()); }

    void damagedConfigurationFilesGiveWhatTheyHoldAndDefaults_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<korva::PageValues>("expected");
        QTest::addColumn<QString>("logged"); // after "<file name>: "
        const korva::PageValues defaults = korva::DefaultPageValues();
        const QString sim = "[SIM] Pin, [SIM] Phone1, [SIM] Phone2, [SIM] Phone3, [SIM] Phone4";
        const QString input1 = "[INPUT1] Enabled, [INPUT1] Type, [INPUT1] TimeToAlarm, "
                               "[INPUT1] SendTo1, [INPUT1] SendTo2";
        const QString more = QString::fromUtf8(", \u2026");
        const QString shown = " keys missing or not readable, start-up values shown: ";
        const QString all = "113" + shown + sim + ", " + input1 + more;

        QTest::newRow("binary junk") << WriteFile("junk.ini", Junk(64 * 1024)) << defaults << all;

        korva::PageValues kept = defaults;
        kept.Inputs[1].AlarmSms = "kept";
        QTest::newRow("binary junk around a key")
            << WriteFile("junk-key.ini",
                         Junk(32 * 1024) + "\n[INPUT2]\nAlarmSMS=kept\n" + Junk(32 * 1024))
            << kept << "112" + shown + sim + ", " + input1 + more;

        // The reader returns at most 2047 bytes of a value, as the private-profile one does.
        korva::PageValues cut = defaults;
        cut.Pin = "12";
        cut.Inputs[0].AlarmSms = std::string(2047, 'x');
        cut.Inputs[0].SmsMax = "33";
        QTest::newRow("500 KB lines")
            << WriteFile("long-lines.ini", "[SIM]\n" + QByteArray(kLongLine, 'y') +
                                               "\nPin=12\n[INPUT1]\nAlarmSMS=" +
                                               QByteArray(kLongLine, 'x') + "\nMaxSMS=33\n")
            << cut
            << "110" + shown + "[SIM] Phone1, [SIM] Phone2, [SIM] Phone3, [SIM] Phone4, " + input1 +
                   ", [INPUT1] SendTo3" + more;

        // One line cannot hold both a section and a key.
        QTest::newRow("no line end at all")
            << WriteFile("one-line.ini", "[SIM] Pin=1234") << defaults << all;

        korva::PageValues last = defaults;
        last.Outputs[2].SetSms = "pump on";
        QTest::newRow("no line end after the last key")
            << WriteFile("open-end.ini", "[OUTPUT3]\r\nSetSMS=pump on") << last
            << "112" + shown + sim + ", " + input1 + more;

        // It is there but cannot be read: every key is missing.
        QTest::newRow("FIFO") << MakeFifo("fifo.ini") << defaults << all;
    }

    void damagedConfigurationFilesGiveWhatTheyHoldAndDefaults() {
        QFETCH(QString, path);
        QFETCH(korva::PageValues, expected);
        QFETCH(QString, logged);
        QVERIFY(!path.isEmpty());
        WindowFixture f;
        FillNonDefault(*f.Window);
        f.Boxes.Answers.push_back(path);
        f.Window->Readfromfile1->trigger();
        QVERIFY(f.Window->ReadPageValues() == expected);
        QVERIFY(f.Boxes.Messages.empty());
        QCOMPARE(f.Log(), QStringList{QFileInfo(path).fileName() + ": " + logged});
    }

    void savingOntoAFifoIsReported() {
        const QString path = MakeFifo("save.ini");
        QVERIFY(!path.isEmpty());
        WindowFixture f;
        f.Boxes.Answers.push_back(path);
        f.Window->Savetofile1->trigger();
        QCOMPARE(f.LastMessage(), "Unable to write to " + path + ": not a regular file.");
        QFileInfo info(path);
        QVERIFY(!info.isFile() && info.exists());
    }

    // A file larger than any configuration file, chosen by mistake: Read from file, the file
    // named at start and Save leave it alone and the pages as they are, and say why in the log.
    void aFileTooLargeIsNeitherReadNorWritten_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("shown");
        for (const QString command : {"Read from file", "file at start", "Save to file"}) {
            QTest::addRow("%s, 2 GiB", qPrintable(command)) << command << 2 * kGiB << "2.0 GiB";
            QTest::addRow("%s, 1 MiB and a byte", qPrintable(command))
                << command << qint64{(1 << 20) + 1} << "1.0 MiB";
        }
    }

    void aFileTooLargeIsNeitherReadNorWritten() {
        QFETCH(QString, command);
        QFETCH(qint64, size);
        QFETCH(QString, shown);
        const QString path = Folder.filePath("site.ini");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size)); // sparse: no room taken on the disk
        }
        WindowFixture f;
        FillNonDefault(*f.Window);
        const korva::PageValues before = f.Window->ReadPageValues();
        if (command == "file at start") {
            f.Window->ReadFileAtStart(QFile::encodeName(path).toStdString());
        } else {
            f.Boxes.Answers.push_back(path);
            (command == "Save to file" ? f.Window->Savetofile1 : f.Window->Readfromfile1)
                ->trigger();
        }
        QVERIFY(f.Window->ReadPageValues() == before);
        QCOMPARE(f.Log(), QStringList{"site.ini: " + shown +
                                      ", larger than a configuration file can be; not read."});
        QVERIFY(f.Boxes.Messages.empty());
        QCOMPARE(QFileInfo(path).size(), size);
        QVERIFY(QFile::remove(path));
    }

    void unreadableFirmwareFilesAreRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("FIFO") << MakeFifo("fifo.bin");
        QTest::newRow("dangling symbolic link") << MakeDanglingLink("dangling.bin");
    }

    void unreadableFirmwareFilesAreRefused() {
        QFETCH(QString, path);
        QVERIFY(!path.isEmpty());
        WindowFixture f;
        const QByteArray earlier = Junk(300);
        f.Boxes.Answers.push_back(WriteFile("earlier.bin", earlier));
        f.Window->Uploadfirmware1->trigger();
        QCOMPARE(f.Window->FirmwarePageCount, 3u);
        // A read replaces the upload in the hand-off: a refused file leaves it there.
        f.Window->Odczytajzurzadzenia1->trigger();

        f.Boxes.Answers.push_back(path);
        f.Window->Uploadfirmware1->trigger();
        QCOMPARE(f.Boxes.Messages.size(), std::size_t(1));
        QCOMPARE(f.Boxes.Messages.front().Icon, QMessageBox::Information);
        QCOMPARE(f.Boxes.Messages.front().Caption, QString("File open error"));
        QCOMPARE(f.Boxes.Messages.front().Text, QString("File open error."));
        // The earlier file stays loaded and nothing is handed to the worker.
        QCOMPARE(f.Window->FirmwarePageCount, 3u);
        QVERIFY(std::equal(earlier.begin(), earlier.end(), f.Window->FirmwareImage.begin(),
                           [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }));
        QCOMPARE(f.WaitingForConnect(), QStringList({"Firmware write", "Read from device"}));
        // Once connected the read runs, and no upload.
        QVERIFY(f.ConnectAndWaitForLog(ReadLog().size()));
        QCOMPARE(f.Log(), ReadLog());
        QVERIFY(f.Driver.Frames(f.kModule) == ReadRequests());
    }
};

KORVA_WINDOW_TEST_MAIN(BadFilesTest)
#include "bad_files_test.moc"
