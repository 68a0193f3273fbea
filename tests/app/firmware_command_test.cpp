// Firmware / Write to device: choosing a file, its checks, and the upload end to end.

#include "tests/app/test_files.h"
#include "tests/app/transfer_logs.h"
#include "tests/app/window_fixture.h"

#include <QProgressBar>
#include <QTemporaryDir>

namespace {

using korva::sim::ModuleFault;

} // namespace

// The tests choose a file through the menu, with the chooser answered by the fixture, and follow
// it into the window's image, page count and progress bar, then over the emulated link into the
// module's firmware store. A file chosen before Connect waits and goes out once connected; one
// chosen during an upload takes its place. The image buffer outlives each choice, so a shorter
// file leaves older bytes behind it. Tests that need an upload caught midway set a module fault
// before connecting.
class FirmwareCommandTest : public QObject {
    Q_OBJECT

    QTemporaryDir Folder;

    // The path has to be queued before the trigger, because the chooser takes its answer while the
    // action runs.
    void Choose(WindowFixture& f, const QString& path) {
        f.Boxes.Answers.push_back(path);
        f.Window->Uploadfirmware1->trigger();
    }

private slots:
    // The page count is the size divided by 128, rounded up: 128 bytes fill one page, 129 need a
    // second and 300 need a third. 32768 bytes are exactly 256 pages, the largest file taken; one
    // byte more is refused, and so is an empty file.
    void pageCountsAndRefusals_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("pages"); // 0: refused
        QTest::addColumn<QString>("message");
        QTest::newRow("1") << 1 << 1 << "";
        QTest::newRow("128") << 128 << 1 << "";
        QTest::newRow("129") << 129 << 2 << "";
        QTest::newRow("300") << 300 << 3 << "";
        QTest::newRow("32768") << 32768 << 256 << "";
        QTest::newRow("32769") << 32769 << 0 << "Firmware file too long.";
        QTest::newRow("0") << 0 << 0 << "Firmware file is empty.";
    }

    void pageCountsAndRefusals() {
        QFETCH(int, size);
        QFETCH(int, pages);
        QFETCH(QString, message);
        WindowFixture f;
        // Gives the window an earlier state to keep or replace: 1000 bytes, so 8 pages with the
        // last one part-filled.
        Choose(f, WriteFile(Folder, "earlier.bin", PatternBytes(1000, 1)));
        QCOMPARE(f.Window->FirmwarePageCount, 8u);
        // A read replaces the upload in the hand-off: a refused file leaves it there.
        f.Window->Odczytajzurzadzenia1->trigger();

        Choose(f, WriteFile(Folder, "chosen.bin", PatternBytes(size, 2)));
        if (pages == 0) {
            QCOMPARE(f.Boxes.Messages.size(), std::size_t(1));
            QCOMPARE(f.Boxes.Messages.front().Caption, QString("File open error"));
            QCOMPARE(f.Boxes.Messages.front().Text, message);
            // A refused file must leave the earlier one whole, so the count is still 8 and byte
            // 999, the last of the earlier file, still has its old value.
            QCOMPARE(f.Window->FirmwarePageCount, 8u);
            QCOMPARE(int(f.Window->FirmwareImage[999]), int(PatternBytes(1000, 1)[999]));
            // The earlier upload and the read have each announced that they wait; the refused file
            // adds no third entry.
            QCOMPARE(f.WaitingForConnect(), QStringList({"Firmware write", "Read from device"}));
            // Once connected the read runs, and no upload.
            QVERIFY(f.ConnectAndWaitForLog(ReadLog().size()));
            QCOMPARE(f.Log(), ReadLog());
            // The log alone could miss a stray frame, so the frames that reached the module are
            // compared too: they are the read's requests and nothing else.
            QVERIFY(f.Driver.Frames(f.kModule) == ReadRequests());
            return;
        }
        QVERIFY(f.Boxes.Messages.empty());
        QCOMPARE(f.Window->FirmwarePageCount, std::uint32_t(pages));
        QCOMPARE(f.Window->FirmwarePageIndex.load(), 0u);
        // The bar counts pages, so its maximum follows the new file, and it starts again from 0.
        QCOMPARE(f.Window->ProgressBar1->maximum(), pages);
        QCOMPARE(f.Window->ProgressBar1->value(), 0);
        QCOMPARE(int(f.Window->PendingCommand.load()), 1);
        // Past the end of a shorter file the earlier file's bytes remain.
        if (size < 1000)
            QCOMPARE(int(f.Window->FirmwareImage[size]), int(PatternBytes(1000, 1)[size]));
    }

    // The first path does not exist and the second is the folder itself. Both end in the same box,
    // and neither is mistaken for an empty file, which has its own message.
    void aFileThatCannotBeOpenedIsReported() {
        WindowFixture f;
        Choose(f, Folder.filePath("missing.bin"));
        Choose(f, Folder.path());
        QCOMPARE(f.Boxes.Messages.size(), std::size_t(2));
        for (const ShownMessage& box : f.Boxes.Messages) {
            QCOMPARE(box.Caption, QString("File open error"));
            QCOMPARE(box.Text, QString("File open error."));
        }
        QCOMPARE(f.WaitingForConnect(), QStringList()); // no upload waits
    }

    void uploads_data() {
        // 300 bytes leave the third page part-filled, with 44 bytes of the file in it. 32768 bytes
        // fill all 256 pages, so no rest is left to check.
        QTest::addColumn<int>("size");
        QTest::newRow("3 pages") << 300;
        QTest::newRow("256 pages") << 32768;
    }

    void uploads() {
        QFETCH(int, size);
        WindowFixture f;
        const auto bytes = PatternBytes(size, 3);
        Choose(f, WriteFile(Folder, "firmware.bin", bytes));
        QVERIFY(f.Connect());
        const int pages = int(f.Window->FirmwarePageCount);
        const QStringList expected = TransferLog(korva::Command::FirmwareUpload, pages);
        // Waits by the number of lines first; the comparison after it then checks their text and
        // order.
        KORVA_WAIT_FOR_LOG_LINES(f, expected.size());
        QCOMPARE(f.Log(), expected);
        QCOMPARE(f.Window->ProgressBar1->value(), pages);
        const korva::FirmwareBytes store = f.Driver.Firmware(f.kModule);
        QVERIFY(std::equal(bytes.begin(), bytes.end(), store.begin()));
        // The rest of the last page is what the image held there: zero at start.
        for (int i = size; i < pages * 128; ++i)
            QCOMPARE(int(store[i]), 0);
    }

    void aNewFileDuringAnUploadRestartsItWithTheNewBytes() {
        WindowFixture f;
        // The module takes the first frame but does not answer it, so the old upload stays at page
        // 0 until the new file is chosen.
        f.Driver.SetModuleFault(f.kModule, ModuleFault::NoAnswer, 1);
        Choose(f, WriteFile(Folder, "old.bin", PatternBytes(1000, 4)));
        QVERIFY(f.Connect());
        // Without this wait the new file could be chosen before page 0 of the old one had gone
        // out, and the first expected log line would be missing.
        QTRY_COMPARE_WITH_TIMEOUT(f.Driver.Counters(f.kModule).FramesReceived, 1u, 10000);

        const auto fresh = PatternBytes(500, 5);
        // 500 bytes make 4 pages. The log keeps the one line of the old upload, followed by a
        // complete run from page 0 of the new file.
        Choose(f, WriteFile(Folder, "new.bin", fresh));
        const QStringList expected = QStringList("Firmware page sent [0].")
                                     << TransferLog(korva::Command::FirmwareUpload, 4);
        KORVA_WAIT_FOR_LOG_LINES(f, expected.size());
        QCOMPARE(f.Log(), expected);
        const korva::FirmwareBytes store = f.Driver.Firmware(f.kModule);
        // An unanswered page is still stored, so page 0 held old bytes until the restart wrote
        // over it.
        QVERIFY(std::equal(fresh.begin(), fresh.end(), store.begin()));
        QCOMPARE(f.Window->ProgressBar1->value(), 4);
    }

    // The flag is both the answer given to the question and the result expected from close().
    void closingDuringAnUploadAsksFirst_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No keeps the upload running") << false;
        QTest::newRow("Yes closes") << true;
    }
    void closingDuringAnUploadAsksFirst() {
        QFETCH(bool, yes);
        WindowFixture f;
        // Two answers pass and the third is held, so the upload of 8 pages is still running when
        // the window is asked to close.
        f.Driver.SetModuleFault(f.kModule, ModuleFault::HoldAnswer, 1, 2);
        const auto bytes = PatternBytes(1000, 6);
        Choose(f, WriteFile(Folder, "firmware.bin", bytes));
        QVERIFY(f.Connect());
        QTRY_COMPARE_WITH_TIMEOUT(f.Driver.HeldAnswers(f.kModule), std::size_t(1), 30000);
        f.Boxes.YesNoAnswers = {yes};
        // QWidget::close returns false when the window refuses the close event, which is what the
        // answer No must lead to.
        QCOMPARE(f.Window->close(), yes);
        QCOMPARE(f.Boxes.Questions.size(), std::size_t(1));
        QCOMPARE(f.Boxes.Questions.front().Text,
                 QString("A firmware upload is running. Stop it and close the window?"));
        QCOMPARE(f.Window->isVisible(), !yes);
        f.Driver.ReleaseHeldAnswers(f.kModule);
        if (yes)
            return;
        // After No the log is that of an undisturbed upload: neither the question nor the held
        // answer leaves a trace in it.
        const QStringList expected = TransferLog(korva::Command::FirmwareUpload, 8);
        KORVA_WAIT_FOR_LOG_LINES(f, expected.size());
        QCOMPARE(f.Log(), expected);
        // Nothing runs now: closing asks nothing.
        QVERIFY(f.Window->close());
        // Still the one question from before, so the second close went through without asking.
        QCOMPARE(f.Boxes.Questions.size(), std::size_t(1));
    }
};

KORVA_WINDOW_TEST_MAIN(FirmwareCommandTest)
#include "firmware_command_test.moc"
