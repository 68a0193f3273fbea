// Verify after write and the progress bar: window, worker and emulated module together.

#include "tests/app/transfer_logs.h"
#include "tests/app/window_fixture.h"

#include "config/config_image.h"

#include <QLineEdit>
#include <QProgressBar>

#include <functional>

namespace {

using korva::sim::ModuleFault;

// Checks that a write with verification reads the configuration back, compares it and reports the
// outcome in one log line, with a warning box on failure. The module's answers are numbered across
// both halves: the first 32 acknowledge the write, and the next 32 carry the read-back. Tests use
// that numbering to hold back one chosen answer, and change the module's store, the settings or
// the running command meanwhile. They then release the answer or give another command, and compare
// the whole log, so an extra read-back line would fail them.
const QString kPassed("Verify: the module holds the written configuration.");
// Logged when AnswerTimeout runs out. The fixture sets it to an hour, so it appears here where a
// test shortens it.
const QString kNoAnswer("No answer from the module.");
const QString
    kChecksumError("Eeprom read checksum error. Please upload new eeprom data to device.");

// The write acknowledges its 32 pages before the read-back's answers come.
constexpr int kWriteAnswers = 32;

using Change = std::function<void(korva::ImageBytes&)>;

// Every value the bar took, with its maximum at the time.
struct ProgressTrace {
    QList<QPair<int, int>> Steps;
    // valueChanged fires on real changes, so setting the same value twice adds no step. The
    // maximum is read inside the signal, which means it must be set before the first value for a
    // trace to match.
    explicit ProgressTrace(QProgressBar* bar) {
        QObject::connect(bar, &QProgressBar::valueChanged, [this, bar](int value) {
            Steps.append({value, bar->maximum()});
        });
    }
};

} // namespace

// Lets Qt Test carry the function in a data column. The macro has to stand at global scope, hence
// after the unnamed namespace closes.
Q_DECLARE_METATYPE(Change)

class VerifyTest : public QObject {
    Q_OBJECT

    // Connects with verification on and gives the write.
    static bool WriteVerified(WindowFixture& f) {
        // The fixture switches verification off, so it is switched back on before the write is
        // given.
        f.Window->Verifyafterwrite1->setChecked(true);
        if (!f.Connect())
            return false;
        // Returns once the command is given, without waiting for the transfer, so a caller can
        // still act while it runs.
        f.Window->Zapiszdourzadzenia1->trigger();
        return true;
    }

private slots:
    void verifyIsOnAtStart() {
        WindowFixture f;
        // The fixture has already unchecked the box in its own window, so the starting state needs
        // a second, untouched one.
        const TForm1 fresh(f.Driver, f.Boxes);
        QVERIFY(fresh.Verifyafterwrite1->isCheckable());
        QVERIFY(fresh.Verifyafterwrite1->isChecked());
    }

    void theBarRunsThroughEveryTransfer_data() {
        QTest::addColumn<bool>("verify");
        QTest::addColumn<korva::Command>("command");
        QTest::addColumn<int>("pages");
        QTest::newRow("write") << false << korva::Command::ConfigWrite << 32;
        // 32 written pages plus 32 read back share one run of the bar.
        QTest::newRow("write with verification") << true << korva::Command::ConfigWrite << 64;
        // Verification is on here to show that it adds no steps to a plain read.
        QTest::newRow("read") << true << korva::Command::ConfigRead << 32;
    }
    void theBarRunsThroughEveryTransfer() {
        QFETCH(bool, verify);
        QFETCH(korva::Command, command);
        QFETCH(int, pages);
        WindowFixture f;
        f.Window->Verifyafterwrite1->setChecked(verify);
        QVERIFY(f.Connect());
        ProgressTrace trace(f.Window->ProgressBar1);
        f.Issue(command);
        QTRY_COMPARE_WITH_TIMEOUT(f.Window->ProgressBar1->value(), pages, 30000);
        QList<QPair<int, int>> expected;
        // Every page must move the bar by one against an unchanging maximum. A verified write runs
        // from 1 of 64 to 64 of 64, with no restart at 32.
        for (int done = 1; done <= pages; ++done)
            expected.append({done, pages});
        QCOMPARE(trace.Steps, expected);
    }

    void aVerifiedWriteLogsOneLineAfterItsOwn() {
        WindowFixture f;
        f.Window->Edit_PIN->setText("4321");
        // Kept to prove that the read-back does not refill the pages, as an ordinary read would.
        const korva::PageValues pages = f.Window->ReadPageValues();
        QVERIFY(WriteVerified(f));
        const QStringList expected = WriteLog() << kPassed;
        KORVA_WAIT_FOR_LOG_LINES(f, expected.size());
        QCOMPARE(f.Log(), expected);
        QVERIFY(f.Window->ReadPageValues() == pages);
        QCOMPARE(f.Boxes.Messages.size(), std::size_t(1)); // "Connected to KORVA." alone
    }

    void aModuleThatStoresAPageWrongFailsTheVerify() {
        WindowFixture f;
        // Page 0, byte 8: input 2's contact type.
        f.Driver.SetModuleFault(f.kModule, ModuleFault::CorruptStoredPage, 1);
        QVERIFY(WriteVerified(f));
        // The write itself logs as usual, since the module acknowledged each page. The fault shows
        // up in the two lines after it.
        const QStringList expected = WriteLog() << kChecksumError << "Verify failed: Input 2 type.";
        KORVA_WAIT_FOR_LOG_LINES(f, expected.size());
        QCOMPARE(f.Log(), expected);
        QTRY_COMPARE_WITH_TIMEOUT(f.Boxes.Messages.size(), std::size_t(2), 10000);
        QCOMPARE(f.Boxes.Messages.back().Caption, QString("Verify"));
    }

    // The module's page differs from what it acknowledged: the answer to the write's last
    // page is held back while the test changes the module's store, so the read-back finds it.
    void aFailedVerifyNamesWhatDiffers_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("lines");
        // The image is not sealed after the change, so the checksum complaint comes before the
        // line that names the field.
        QTest::newRow("a text byte")
            << Change([](korva::ImageBytes& m) { korva::Layout(m).InputTexts[2].AlarmSms[0] ^= 1; })
            << QStringList{kChecksumError, "Verify failed: Input 3 alarm activation text."};
        // Bit 0x04 is the third, giving admin number 3, and the zero-based indexes 1 and 3 become
        // Input 2 and Output 4. With the checksum sealed, the comparison alone finds both, and one
        // line names them.
        QTest::newRow("a tick and a number, checksum made to match")
            << Change([](korva::ImageBytes& m) {
                   korva::Layout(m).Inputs[1].NotifyMask ^= 0x04;
                   korva::Layout(m).Outputs[3].MaxTime ^= 0x10;
                   korva::SealImage(m);
               })
            << QStringList{"Verify failed: Input 2 notify admin number 3, Output 4 active time."};
        // No sealing here either, yet no checksum line is expected: the comparison has to find
        // this change by itself.
        QTest::newRow("a list the checksum leaves out")
            << Change([](korva::ImageBytes& m) { korva::Layout(m).Inputs[0].Type ^= 1; })
            << QStringList{"Verify failed: Input 1 type."};
        // No field differs, so the report names the checksum itself.
        QTest::newRow("the checksum alone")
            << Change([](korva::ImageBytes& m) { m[1] ^= 0x80; })
            << QStringList{kChecksumError, "Verify failed: Checksum."};
    }
    void aFailedVerifyNamesWhatDiffers() {
        QFETCH(Change, change);
        QFETCH(QStringList, lines);
        WindowFixture f;
        const korva::PageValues pages = f.Window->ReadPageValues();
        // Lets 31 answers through, those to pages 0 to 30, and holds the one to page 31. The
        // read-back cannot begin until it is released.
        f.Driver.SetModuleFault(f.kModule, ModuleFault::HoldAnswer, 1, kWriteAnswers - 1);
        QVERIFY(WriteVerified(f));
        QTRY_COMPARE_WITH_TIMEOUT(f.Driver.HeldAnswers(f.kModule), std::size_t(1), 30000);
        korva::ImageBytes stored = f.Driver.Eeprom(f.kModule);
        change(stored);
        // Must happen before the release, or the read-back could fetch pages from the unchanged
        // store.
        f.Driver.SetEeprom(f.kModule, stored);
        f.Driver.ReleaseHeldAnswers(f.kModule);

        const QStringList expected = WriteLog() << lines;
        KORVA_WAIT_FOR_LOG_LINES(f, expected.size());
        QCOMPARE(f.Log(), expected);
        // The box comes after the worker's step, from the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(f.Boxes.Messages.size(), std::size_t(2), 10000);
        QCOMPARE(f.Boxes.Messages.back().Icon, QMessageBox::Warning);
        QCOMPARE(f.Boxes.Messages.back().Caption, QString("Verify"));
        QCOMPARE(f.Boxes.Messages.back().Text, lines.back());
        // A failed verify reports the difference but leaves the user's pages as they were.
        QVERIFY(f.Window->ReadPageValues() == pages);
    }

    void aLostReadBackAnswerDelaysTheVerifyLine() {
        WindowFixture f;
        // Short enough for the held answer to trigger the "No answer" line during the test.
        f.Window->AnswerTimeout = std::chrono::milliseconds(200);
        // Skips the 32 acknowledgements and read-back pages 0 to 4, then holds the answer to page
        // 5.
        f.Driver.SetModuleFault(f.kModule, ModuleFault::HoldAnswer, 1, kWriteAnswers + 5);
        QVERIFY(WriteVerified(f));
        const QStringList waiting = WriteLog() << kNoAnswer;
        KORVA_WAIT_FOR_LOG_LINES(f, waiting.size());
        QCOMPARE(f.Log(), waiting);
        // The bar rests at the last answered page: 32 written and 5 read back make 37 of 64.
        QCOMPARE(f.Window->ProgressBar1->value(), 32 + 5);

        f.Driver.ReleaseHeldAnswers(f.kModule);
        // The late answer is still accepted and the read-back goes on from there, so the passing
        // line follows the timeout line.
        const QStringList passed = WriteLog() << kNoAnswer << kPassed;
        KORVA_WAIT_FOR_LOG_LINES(f, passed.size());
        QCOMPARE(f.Log(), passed);
        QCOMPARE(f.Window->ProgressBar1->value(), 64);
    }

    // The held answer is never released, so the new read has to run without it. No verify line may
    // appear.
    void aReadGivenDuringTheReadBackReplacesIt() {
        WindowFixture f;
        f.Driver.SetModuleFault(f.kModule, ModuleFault::HoldAnswer, 1, kWriteAnswers + 5);
        QVERIFY(WriteVerified(f));
        QTRY_COMPARE_WITH_TIMEOUT(f.Driver.HeldAnswers(f.kModule), std::size_t(1), 30000);
        // The read shows what the module holds now.
        korva::ImageBytes stored = f.Driver.Eeprom(f.kModule);
        korva::Layout(stored).Pin[0] = '9';
        // Without a matching checksum the read would be refused and the PIN field would keep its
        // old text.
        korva::SealImage(stored);
        f.Driver.SetEeprom(f.kModule, stored);

        f.Window->Odczytajzurzadzenia1->trigger();
        // Both logs in full, 65 + 65 = 130 lines, with nothing from the abandoned read-back
        // between them.
        const QStringList expected = WriteLog() << ReadLog();
        KORVA_WAIT_FOR_LOG_LINES(f, expected.size());
        QTRY_COMPARE_WITH_TIMEOUT(f.Window->Edit_PIN->text().left(1), QString("9"), 10000);
        QCOMPARE(f.Log(), expected);
        QCOMPARE(f.Boxes.Messages.size(), std::size_t(1));
    }

    void aWriteGivenDuringTheReadBackLeavesItUnverified() {
        WindowFixture f;
        f.Driver.SetModuleFault(f.kModule, ModuleFault::HoldAnswer, 1, kWriteAnswers + 5);
        QVERIFY(WriteVerified(f));
        QTRY_COMPARE_WITH_TIMEOUT(f.Driver.HeldAnswers(f.kModule), std::size_t(1), 30000);
        // Switched off so that the second write starts no read-back of its own, which would spoil
        // the request count below.
        f.Window->Verifyafterwrite1->setChecked(false);
        f.Window->Zapiszdourzadzenia1->trigger();
        // The read-back goes on beside the new write, but no longer verifies anything, and
        // its lines stay out of the log.
        f.Driver.ReleaseHeldAnswers(f.kModule);
        // Two finished writes are expected: the verified one and the one given during its
        // read-back.
        QTRY_COMPARE_WITH_TIMEOUT(f.Log().count("Send finished."), 2, 30000);
        // Counts at the module, because this read-back leaves no lines in the log to count.
        const auto readRequests = [&] {
            const auto frames = f.Driver.Frames(f.kModule);
            return std::count_if(frames.begin(), frames.end(), [](const auto& frame) {
                return frame.Code == korva::sim::FrameCode::EepromReadRequest;
            });
        };
        // All 32 requests show that the read-back ran to its end although its result is no longer
        // used.
        QTRY_COMPARE_WITH_TIMEOUT(readRequests(), 32, 30000);
        // Nothing may still be travelling to the PC, or the read given next could meet leftover
        // answers.
        QTRY_COMPARE_WITH_TIMEOUT(f.Driver.TowardPc(f.kModule), std::size_t(0), 30000);
        // Events come in order: a read given now logs after everything the read-back told.
        f.Window->Odczytajzurzadzenia1->trigger();
        // A count of one belongs to the read just given. A second would mean that the read-back
        // had logged its own end.
        QTRY_COMPARE_WITH_TIMEOUT(f.Log().count("Eeprom read finished."), 1, 30000);
        // Past the two writes' lines.
        QCOMPARE(f.Log().mid(2 * WriteLog().size()), ReadLog());
        QVERIFY(!f.Log().contains(kPassed));
        QCOMPARE(f.Boxes.Messages.size(), std::size_t(1));
    }
};

KORVA_WINDOW_TEST_MAIN(VerifyTest)
#include "verify_test.moc"
