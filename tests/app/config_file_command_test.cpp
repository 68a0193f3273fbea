// Configuration / Save to file and Read from file through the window.

#include "tests/app/window_fixture.h"

#include "configfile/config_file.h"
#include "configfile/file_system_calls.h"
#include "configfile/ini_text.h"
#include "tests/configfile/emulated_file_systems.h"
#include "tests/configfile/mounted_image.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Distinct values in every channel, lists and boxes mixed.
void FillDistinct(TForm1& w) {
    w.Edit_PIN->setText("1234");
    for (int k = 0; k < 4; ++k)
        w.AdminNumbers[k]->setText(QString("4860000000%1").arg(k));
    // The four boxes spell the channel number in binary, so each input has its own pattern. Input
    // 5 gets Enabled 1, Type 0, MaxTime 150, boxes 0 and 2 ticked and SmsMax 195. Values that land
    // in the wrong channel therefore show up as a difference.
    for (int n = 0; n < 8; ++n) {
        InputRow& r = w.InputRows[n];
        r.Enabled->setCurrentIndex(n % 2);
        r.Type->setCurrentIndex((n / 2) % 2);
        r.MaxTime->setText(QString::number(n * 30));
        for (int k = 0; k < 4; ++k)
            r.Number[k]->setChecked((n >> k) & 1);
        r.SmsMax->setText(QString::number(200 - n));
        r.AlarmSms->setText(QString("door %1 open").arg(n));
        r.ReturnSms->setText(QString("door %1 shut").arg(n));
    }
    // The two lists together take the pairs 0/0, 1/0, 0/1 and 1/1, one for each output, and the
    // times run from 100 to 103.
    for (int n = 0; n < 4; ++n) {
        OutputRow& r = w.OutputRows[n];
        r.Stability->setCurrentIndex(n % 2);
        r.Type->setCurrentIndex(n / 2);
        r.MaxTime->setText(QString::number(n + 100));
        r.SetSms->setText(QString("pump %1 on").arg(n));
        r.ClearSms->setText(QString("pump %1 off").arg(n));
        r.AlarmSms->setText(QString("pump %1 started").arg(n));
        r.ReturnSms->setText(QString("pump %1 stopped").arg(n));
    }
}

// The file that saving the start-up values writes, without the sections named in dropped and
// with the keys in set ("INPUT2/TimeToAlarm=0x1F") set.
QByteArray StartUpFile(const QStringList& dropped, const QStringList& set) {
    std::string text = korva::ConfigFileText(korva::DefaultPageValues()).value();
    for (const QString& section : dropped) {
        // The section must be present: a failed search gives npos, and erasing from there throws
        // std::out_of_range.
        const std::size_t start = text.find("[" + section.toStdString() + "]\n");
        const std::size_t next = text.find("\n[", start);
        // The line feed before the next header goes too, so that header moves to where the dropped
        // one began. With start 10 and next 50, 41 characters go and the bracket at 51 lands at
        // 10. For the last section the length is npos, which erases to the end.
        text.erase(start, next == std::string::npos ? next : next + 1 - start);
    }
    // Splits at the first slash and the first equals sign after it. The value may be empty, as in
    // "SIM/Pin=", which sets the key to an empty text.
    static const QRegularExpression key("^([^/]+)/([^=]+)=(.*)$");
    for (const QString& line : set) {
        const QRegularExpressionMatch match = key.match(line);
        text = korva::SetIniValue(text, match.captured(1).toStdString(),
                                  match.captured(2).toStdString(), match.captured(3).toStdString());
    }
    return QByteArray::fromStdString(text);
}

} // namespace

// Lets the expected pages travel in a test data column.
Q_DECLARE_METATYPE(korva::PageValues)

class ConfigFileCommandTest : public QObject {
    Q_OBJECT

    QTemporaryDir Folder;

    // Chooses Save to file and the file.
    static void Save(WindowFixture& f, const QString& path) {
        // The answer must be queued before the trigger, because the dialog takes it from there; a
        // dialog that finds no answer counts as cancelled.
        f.Boxes.Answers.push_back(path);
        f.Window->Savetofile1->trigger();
    }

    // A fresh window that reads the file gets the values, and no message.
    static bool ReadsBackAs(const QString& path, const korva::PageValues& values) {
        // A new window holds start-up values, so anything else it shows must have come from the
        // file.
        WindowFixture fresh;
        fresh.Boxes.Answers.push_back(path);
        fresh.Window->Readfromfile1->trigger();
        return fresh.Window->ReadPageValues() == values && fresh.Boxes.Messages.empty();
    }

private slots:
    void aSavedFileLoadsBackEveryControl() {
        WindowFixture f;
        FillDistinct(*f.Window);
        // Leading zeros show that the number is converted on its way through the file: 007 comes
        // back as 7.
        f.Window->Edit_IN4_MAXTIME->setText("007");
        const korva::PageValues saved = f.Window->ReadPageValues();
        const QString path = Folder.filePath("all.ini");
        f.Boxes.Answers.push_back(path);
        f.Window->Savetofile1->trigger();
        QVERIFY(f.Boxes.Messages.empty());

        WindowFixture fresh;
        fresh.Boxes.Answers.push_back(path);
        fresh.Window->Readfromfile1->trigger();
        korva::PageValues expected = saved;
        // This is the one field that may differ from what was saved; everything else must match
        // exactly.
        expected.Inputs[4].MaxTime = std::string("7");
        QVERIFY(fresh.Window->ReadPageValues() == expected);
        QVERIFY(fresh.Boxes.Messages.empty());
        QVERIFY(fresh.Log().isEmpty());
        QCOMPARE(fresh.WaitingForConnect(), QStringList()); // nothing goes to the module
    }

    void theDialogsOfferKorvaThenTheLastNameInTheProgramsFolder() {
        WindowFixture f;
        f.Window->Savetofile1->trigger(); // cancelled
        const QString path = Folder.filePath("chosen.ini");
        f.Boxes.Answers.push_back(path);
        f.Window->Savetofile1->trigger();
        f.Window->Savetofile1->trigger(); // cancelled again
        f.Window->Readfromfile1->trigger();

        // Each trigger asks once, cancelled or not: three saves, of which only the second is
        // answered, and then one read.
        QCOMPARE(f.Boxes.Requests.size(), std::size_t(4));
        const FileDialogRequest& first = f.Boxes.Requests[0];
        QCOMPARE(first.Filter, QString(".ini (*.ini)"));
        QCOMPARE(first.DefaultSuffix, QString("ini"));
        QCOMPARE(first.FileName, QString("korva"));
        QCOMPARE(first.Directory, QCoreApplication::applicationDirPath());
        // The cancelled dialog before this one left the suggested name as it was.
        QCOMPARE(f.Boxes.Requests[1].FileName, QString("korva"));
        // The chosen file is offered with its full path, while the directory stays the program's
        // folder.
        QCOMPARE(f.Boxes.Requests[2].FileName, path);
        QCOMPARE(f.Boxes.Requests[2].Directory, QCoreApplication::applicationDirPath());
        QCOMPARE(f.Boxes.Requests[3].FileName, QString("korva")); // the other dialog
    }

    void aConversionErrorEndsTheSaveAtItsKey() {
        WindowFixture f;
        // An empty box is no integer. IN2 is written as [INPUT3], so the save stops within that
        // section.
        f.Window->Edit_IN2_SMSMAX->clear();
        const QString path = Folder.filePath("partial.ini");
        f.Boxes.Answers.push_back(path);
        f.Window->Savetofile1->trigger();
        QCOMPARE(f.LastMessage(), QString("'' is not a valid integer value."));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // What comes before the failing key is still written, so a failed conversion leaves a
        // partial file and not the previous one.
        QVERIFY(text.contains("[INPUT3]"));
        QVERIFY(text.contains("SendTo4=0\n"));
        // The alarm text is part of the search because the inputs saved before this one have
        // MaxSMS lines of their own.
        QVERIFY(!text.contains("MaxSMS=10\nAlarmSMS=alarm input 3"));
        QVERIFY(!text.contains("[INPUT4]"));
    }

    void aReadOnlyFileIsReportedAndKept() {
        WindowFixture f;
        const QString path = Folder.filePath("locked.ini");
        {
            // The inner scope closes the file, so its contents are on disk before the window tries
            // to save over it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[SIM]\nPin=9\n");
        }
        // The refusal comes from the permission bits, so the test needs a user they apply to; root
        // could write regardless.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        f.Boxes.Answers.push_back(path);
        f.Window->Savetofile1->trigger();
        QCOMPARE(f.LastMessage(), "Unable to write to " + path + ": Permission denied.");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[SIM]\nPin=9\n"));
    }

    // The one write that a save makes fails: the file is as it was, and the box says why.
    void aSaveThatCannotBeWrittenSaysWhy() {
        WindowFixture f;
        // A folder of its own, not the shared one, so that the listing at the end shows only what
        // this save left.
        const QTemporaryDir folder;
        const QString path = folder.filePath("refused.ini");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[SIM]\nPin=9\n");
        }
        // The replaced calls stay in force until the test function ends, so they must be installed
        // before the save.
        const korva::ScopedFileSystemCalls calls(korva::test::RenamesRefused());
        Save(f, path);
        QCOMPARE(f.LastMessage(), "Unable to write to " + path + ": Operation not permitted.");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[SIM]\nPin=9\n"));
        // Hidden files are listed too, so a temporary file left behind under a dotted name would
        // be noticed.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"refused.ini"});
    }

    void savingOnAStickOrANetworkFolder_data() {
        QTest::addColumn<int>("index");
        // Rows carry an index into the list, since an int needs no metatype of its own; the test
        // looks the file system up again.
        const auto& fileSystems = korva::test::EmulatedFileSystems();
        for (std::size_t i = 0; i < fileSystems.size(); ++i)
            QTest::newRow(fileSystems[i].Name.c_str()) << int(i);
    }

    void savingOnAStickOrANetworkFolder() {
        QFETCH(int, index);
        const korva::test::EmulatedFileSystem& fileSystem =
            korva::test::EmulatedFileSystems()[std::size_t(index)];
        WindowFixture f;
        FillDistinct(*f.Window);
        // The index keeps the rows apart in the shared folder, so each one creates its file anew
        // instead of replacing an earlier row's.
        const QString path = Folder.filePath(QString("stick-%1.ini").arg(index));
        {
            // Only the save runs on the emulated calls. The scope ends before the checks, which
            // look at the result through the real file system.
            const korva::ScopedFileSystemCalls calls(fileSystem.Calls);
            Save(f, path);
        }
        QVERIFY(f.Boxes.Messages.empty());
        // The saved file must be readable and writable by its owner and by nobody else, whichever
        // file system was emulated.
        QCOMPARE(fs::status(QFile::encodeName(path).toStdString()).permissions(),
                 fs::perms::owner_read | fs::perms::owner_write);
        QVERIFY(ReadsBackAs(path, f.Window->ReadPageValues()));
    }

    void savingOnARealStick_data() {
        QTest::addColumn<int>("index");
        const auto& kinds = korva::test::StickKinds();
        for (std::size_t i = 0; i < kinds.size(); ++i)
            QTest::newRow(kinds[i].Name) << int(i);
    }

    void savingOnARealStick() {
        QFETCH(int, index);
        const korva::test::MountedImage stick(korva::test::StickKinds()[std::size_t(index)].System);
        // Where the image cannot be mounted the row is skipped with the reason, before the stick's
        // folder is used.
        if (!stick.Mounted())
            QSKIP(stick.Reason().c_str());
        WindowFixture f;
        FillDistinct(*f.Window);
        const QString path =
            QFile::decodeName(QByteArray::fromStdString((stick.Folder() / "site.ini").string()));
        // The first round creates the file and the second has to replace an existing one, which
        // can fail separately on a real file system.
        for (int round = 0; round < 2; ++round) { // the second saves over the first
            Save(f, path);
            QVERIFY(f.Boxes.Messages.empty());
        }
        QVERIFY(ReadsBackAs(path, f.Window->ReadPageValues()));
    }

    void loadingPutsLongTextsWholeAndMissingFilesGiveDefaults() {
        WindowFixture f;
        const QString path = Folder.filePath("long.ini");
        const QByteArray longText(40, 'x');
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Carriage returns before the line feeds must not end up in the values, and keys that
            // the file lacks are no obstacle to loading those it has.
            file.write("[INPUT1]\r\nAlarmSMS=" + longText + "\r\n[OUTPUT2]\r\nType=1\r\n");
        }
        f.Boxes.Answers.push_back(path);
        f.Window->Readfromfile1->trigger();
        // All 40 characters must arrive: loading puts the text into the box without shortening it.
        QCOMPARE(f.Window->Edit_IN0_ALARMSMS->text(), QString(longText));
        // The stored number is the position in the list, counted from 0, so 1 selects NC, the
        // second entry. OUTPUT2 belongs to the control named OUT1.
        QCOMPARE(f.Window->Combo_OUT1_TYPE->currentText(), QString("NC"));

        // Filling the pages first makes the next check meaningful: start-up values can then only
        // come from the load.
        FillDistinct(*f.Window);
        f.Boxes.Answers.push_back(Folder.filePath("missing.ini"));
        f.Window->Readfromfile1->trigger();
        QVERIFY(f.Window->ReadPageValues() == korva::DefaultPageValues());
        QVERIFY(f.Boxes.Messages.empty());
    }

    // The next Write sends what a load could not read as start-up values: the log says so.
    void aLoadLogsTheKeysThatTookTheirStartUpValue_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file"); // null: no file
        QTest::addColumn<korva::PageValues>("pages");
        QTest::addColumn<QStringList>("log");
        const korva::PageValues startUp = korva::DefaultPageValues();
        korva::PageValues converted = startUp;
        // The expected pages for the row with empty texts: an empty text counts as a value, and
        // hexadecimal 0x1F is 31. That row empties the PIN as well, which needs no line here
        // because it equals the start-up value.
        converted.Outputs[0].AlarmSms.clear();
        converted.Inputs[1].MaxTime = "31";
        // Nine of the section's ten keys. The tenth, ReturnSMS, is added only in the row where it
        // still fits into the log line.
        const QString inputs3 = "[INPUT3] Enabled, [INPUT3] Type, [INPUT3] TimeToAlarm, "
                                "[INPUT3] SendTo1, [INPUT3] SendTo2, [INPUT3] SendTo3, "
                                "[INPUT3] SendTo4, [INPUT3] MaxSMS, [INPUT3] AlarmSMS";
        // Both ways of loading must give the same pages and the same log lines, so each row exists
        // once for each.
        for (const QString command : {"Read from file", "file at start"}) {
            // The dropped SIM section accounts for five keys and the unreadable 12abc for the
            // sixth. Missing and unreadable keys share one list, in file order.
            QTest::addRow("%s: one missing section, one unreadable value", qPrintable(command))
                << command << "site.ini" << StartUpFile({"SIM"}, {"OUTPUT2/ActiveTime=12abc"})
                << startUp
                << QStringList{"site.ini: 6 keys missing or not readable, start-up values shown: "
                               "[SIM] Pin, [SIM] Phone1, [SIM] Phone2, [SIM] Phone3, "
                               "[SIM] Phone4, [OUTPUT2] ActiveTime"};
            // Ten is the largest number of keys that the line names in full.
            QTest::addRow("%s: ten keys", qPrintable(command))
                << command << "site.ini" << StartUpFile({"INPUT3"}, {}) << startUp
                << QStringList{"site.ini: 10 keys missing or not readable, start-up values "
                               "shown: " +
                               inputs3 + ", [INPUT3] ReturnSMS"};
            // With eleven keys the first ten are named, INPUT1's Type and nine of INPUT3, and an
            // ellipsis stands for the last. The count still says 11.
            QTest::addRow("%s: eleven keys", qPrintable(command))
                << command << "site.ini" << StartUpFile({"INPUT3"}, {"INPUT1/Type=yes"}) << startUp
                << QStringList{"site.ini: 11 keys missing or not readable, start-up values "
                               "shown: [INPUT1] Type, " +
                               inputs3 + QString::fromUtf8(", \u2026")};
            // The percent signs in the name look like QString::arg placeholders and must reach the
            // log unchanged. A single key also takes the singular wording.
            QTest::addRow("%s: one empty number", qPrintable(command))
                << command << "%2%1.ini" << StartUpFile({}, {"INPUT8/MaxSMS="}) << startUp
                << QStringList{"%2%1.ini: 1 key missing or not readable, start-up values shown: "
                               "[INPUT8] MaxSMS"};
            // A file that gives every key a readable value logs nothing, even if some texts are
            // empty.
            QTest::addRow("%s: complete, empty texts and a hexadecimal number", qPrintable(command))
                << command << "site.ini"
                << StartUpFile({}, {"SIM/Pin=", "OUTPUT1/AlarmSMS=", "INPUT2/TimeToAlarm=0x1F"})
                << converted << QStringList();
            // A default-constructed QByteArray is null, which is different from empty: the test
            // then creates no file at all.
            QTest::addRow("%s: no file", qPrintable(command))
                << command << "site.ini" << QByteArray() << startUp
                << QStringList{"site.ini does not exist; start-up values shown."};
            // The line feed is logged as an escape, so a file name cannot break the entry into two
            // lines.
            QTest::addRow("%s: no file, a line feed in its name", qPrintable(command))
                << command << "si\nte.ini" << QByteArray() << startUp
                << QStringList{"si\\x0ate.ini does not exist; start-up values shown."};
        }
    }

    void aLoadLogsTheKeysThatTookTheirStartUpValue() {
        QFETCH(QString, command);
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(korva::PageValues, pages);
        QFETCH(QStringList, log);
        const QTemporaryDir folder;
        const QString path = folder.filePath(name);
        if (!file.isNull()) {
            QFile written(path);
            QVERIFY(written.open(QIODevice::WriteOnly));
            QCOMPARE(written.write(file), file.size());
        }
        WindowFixture f;
        // Values that differ from the start-up ones, so a load that left a control alone would be
        // caught.
        FillDistinct(*f.Window);
        if (command == "file at start") {
            // This way takes the path directly, as bytes in the file system's encoding, and asks
            // no dialog.
            f.Window->ReadFileAtStart(QFile::encodeName(path).toStdString());
        } else {
            f.Boxes.Answers.push_back(path);
            f.Window->Readfromfile1->trigger();
        }
        QVERIFY(f.Window->ReadPageValues() == pages);
        QCOMPARE(f.Log(), log);
        QVERIFY(f.Boxes.Messages.empty());
    }

    void aCancelledLoadChangesNothing() {
        WindowFixture f;
        FillDistinct(*f.Window);
        const korva::PageValues before = f.Window->ReadPageValues();
        // No answer is queued, so the dialog counts as cancelled.
        f.Window->Readfromfile1->trigger();
        QVERIFY(f.Window->ReadPageValues() == before);
    }
};

KORVA_WINDOW_TEST_MAIN(ConfigFileCommandTest)
#include "config_file_command_test.moc"
