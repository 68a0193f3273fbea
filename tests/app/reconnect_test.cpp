// Connect while a transfer runs: the frame in flight is seen through before the device is
// opened anew, the log says how far the transfer came, and an answer that comes too late for
// the old connection moves nothing on the new one.

#include "tests/app/transfer_logs.h"
#include "tests/app/window_fixture.h"

#include "config/decoder.h"
#include "sim/sample_configuration.h"

#include <QLineEdit>

namespace {

using korva::Command;
using korva::sim::ModuleFault;

// This is the text of the message box. The log has a longer line of its own, with the module's
// serial number and place.
const QString kConnected = "Connected to KORVA.";
const QString kNoAnswer = "No answer from the module.";

// Adds the transfer's total page count. The leading :: is needed because this function's name
// hides the three-argument one at global scope.
QString StopLine(Command transfer, int pages) {
    return ::StopLine(transfer, pages, HeldTransferPages(transfer));
}

} // namespace

// Each interrupted case parks a transfer on one held answer, presses Connect, and lets the answer
// go either in time or after its deadline. It then checks how many pages the log says were done
// and that no further frame went out. The parametrised cases end by running the same command
// again, which proves that nothing of the stopped transfer is carried over. The held page, the
// firmware file and its page count come from shared helpers, so the expected numbers follow from
// them.
class ReconnectTest : public QObject {
    Q_OBJECT

    void Start(WindowFixture& f, Command transfer) {
        // Only a write takes its data from the pages, so only a write gets a PIN typed in.
        if (transfer == Command::ConfigWrite)
            f.Window->Edit_PIN->setText("1234");
        f.Issue(transfer, HeldFirmwarePath());
    }

    // The PIN has to be set before the call, because the fixture's helper both starts the transfer
    // and brings it to the held answer.
    void StartWithHeldAnswer(WindowFixture& f, Command transfer) {
        if (transfer == Command::ConfigWrite)
            f.Window->Edit_PIN->setText("1234");
        QVERIFY(f.StartWithHeldAnswer(transfer));
    }

    // The same command again completes, and the module holds exactly what was sent.
    void RunAgainToTheEnd(WindowFixture& f, Command transfer) {
        // Log and frames go on growing across both runs, so the second run is measured from where
        // the first one stopped.
        const int before = int(f.Log().size());
        const std::size_t framesBefore = f.Driver.Frames(f.kModule).size();
        Start(f, transfer);
        const int pages = HeldTransferPages(transfer);
        KORVA_WAIT_FOR_LOG_LINES(f, before + TransferLog(transfer, pages).size());
        QCOMPARE(f.Log().back(), LinesOf(transfer).Finished);
        // Exactly one finished line in the whole log: the stopped transfer must not have claimed
        // an end of its own.
        QCOMPARE(f.Log().count(LinesOf(transfer).Finished), 1);
        const auto frames = f.Driver.Frames(f.kModule);
        QCOMPARE(frames.size(), framesBefore + pages);
        // The second run counts its pages from 0 again; it does not resume at the page where the
        // first one was stopped.
        for (int page = 0; page < pages; ++page)
            QCOMPARE(int(frames[framesBefore + page].Page), page);
        switch (transfer) {
        case Command::ConfigWrite:
            // PagesImage gives an optional, and an empty one never equals the store, so pages that
            // fail their check fail the test here.
            QVERIFY(f.Driver.Eeprom(f.kModule) == f.PagesImage());
            break;
        case Command::ConfigRead: {
            korva::PageValues module;
            korva::DecodeConfigImage(korva::sim::SampleConfiguration(), module);
            // The pages are filled after the read's last line.
            QTRY_VERIFY_WITH_TIMEOUT(f.Window->ReadPageValues() == module, 30000);
            break;
        }
        case Command::FirmwareUpload: {
            const auto store = f.Driver.Firmware(f.kModule);
            // Compares as many bytes as the file has; what follows it in the last page is not
            // looked at.
            QVERIFY(std::equal(HeldFirmware().begin(), HeldFirmware().end(), store.begin()));
            break;
        }
        case Command::None:
            break;
        }
    }

private slots:
    void initTestCase() { QVERIFY(!HeldFirmwarePath().isEmpty()); }

    void connectWaitsForTheAnswerInFlight_data() { AddTransferRows(); }
    void connectWaitsForTheAnswerInFlight() {
        QFETCH(Command, transfer);
        WindowFixture f;
        StartWithHeldAnswer(f, transfer);
        // Queued for every transfer, although only an upload asks.
        f.Boxes.YesNoAnswers = {true};
        const std::size_t messages = f.Boxes.Messages.size();
        const std::size_t frames = f.Driver.Frames(f.kModule).size();
        f.Window->Connect1->trigger();
        // The comparison turns into a count: 1 question for an upload, 0 for a configuration write
        // or read.
        QCOMPARE(f.Boxes.Questions.size(), std::size_t(transfer == Command::FirmwareUpload));
        QCOMPARE(f.Boxes.Messages.size(), messages); // not yet: page 7 is unanswered

        // The answer arrives within its deadline, so the old transfer takes it, stops there, and
        // only then is the device opened anew and the box shown.
        QCOMPARE(f.Driver.ReleaseHeldAnswers(f.kModule), std::size_t(1));
        QTRY_COMPARE_WITH_TIMEOUT(f.Boxes.Messages.size(), messages + 1, 30000);
        QCOMPARE(f.LastMessage(), kConnected);
        // Page 7 was answered after all, so with pages counted from 0 the stop line reports 8
        // pages done.
        QCOMPARE(f.Log().mid(f.Log().size() - 2),
                 QStringList() << LinesOf(transfer).Answer << StopLine(transfer, kHeldPage + 1));
        QCOMPARE(f.Driver.Frames(f.kModule).size(), frames); // nothing sent after the Connect
        RunAgainToTheEnd(f, transfer);
    }

    void anAnswerAfterItsDeadlineMovesNothingOnTheNewConnection_data() { AddTransferRows(); }
    void anAnswerAfterItsDeadlineMovesNothingOnTheNewConnection() {
        QFETCH(Command, transfer);
        WindowFixture f;
        // Short, because here Connect has to sit out the whole deadline: the held answer is not
        // released until the new connection is up.
        f.Window->AnswerTimeout = std::chrono::milliseconds(200);
        StartWithHeldAnswer(f, transfer);
        f.Boxes.YesNoAnswers = {true};
        const std::size_t frames = f.Driver.Frames(f.kModule).size();
        QVERIFY(f.Connect());
        // The answer to page 7 never came in time, so the stop line reports 7 pages, one fewer
        // than when Connect sees the answer arrive.
        QCOMPARE(f.Log().mid(f.Log().size() - 2),
                 QStringList() << kNoAnswer << StopLine(transfer, kHeldPage));

        // The late answer reaches the new connection, whose worker has no transfer running.
        const int lines = int(f.Log().size());
        QCOMPARE(f.Driver.ReleaseHeldAnswers(f.kModule), std::size_t(1));
        // Waits until the new connection has taken the late bytes off the line. Checking the log
        // and frames earlier would prove nothing, as the answer might still be under way.
        QTRY_COMPARE_WITH_TIMEOUT(f.Driver.TowardPc(f.kModule), std::size_t(0), 30000);
        QCOMPARE(int(f.Log().size()), lines);
        QCOMPARE(f.Driver.Frames(f.kModule).size(), frames);
        RunAgainToTheEnd(f, transfer);
    }

    void aReadBackCutShortSaysTheWriteWentUnchecked() {
        WindowFixture f;
        f.Window->Verifyafterwrite1->setChecked(true);
        // The write's 32 answers, then the read-back's first kHeldPage.
        f.Driver.SetModuleFault(f.kModule, ModuleFault::HoldAnswer, 1,
                                int(korva::kImagePageCount) + kHeldPage);
        QVERIFY(f.Connect());
        Start(f, Command::ConfigWrite);
        QTRY_COMPARE_WITH_TIMEOUT(f.Driver.HeldAnswers(f.kModule), std::size_t(1), 30000);
        const std::size_t messages = f.Boxes.Messages.size();
        f.Window->Connect1->trigger();
        QCOMPARE(f.Driver.ReleaseHeldAnswers(f.kModule), std::size_t(1));
        QTRY_COMPARE_WITH_TIMEOUT(f.Boxes.Messages.size(), messages + 1, 30000);
        QCOMPARE(f.LastMessage(), kConnected);
        // The held answer is released in time and counts, so the line gives 8 of 32 pages.
        QCOMPARE(f.Log().back(),
                 QString("Verify not done: the read-back stopped after %1 of 32 pages.")
                     .arg(kHeldPage + 1));
        // The only line about the verify is the one saying it was not done, so no verdict on the
        // written data is given.
        QCOMPARE(f.Log().filter("Verify").size(), 1);
    }

    void noLeavesTheUploadRunning() {
        WindowFixture f;
        StartWithHeldAnswer(f, Command::FirmwareUpload);
        f.Boxes.YesNoAnswers = {false};
        const std::size_t messages = f.Boxes.Messages.size();
        f.Window->Connect1->trigger();
        QCOMPARE(f.Boxes.Questions.size(), std::size_t(1));
        QCOMPARE(f.Boxes.Questions.front().Text,
                 QString("A firmware upload is running. Stop it and connect again?"));
        // No new box means that answering No did not lead to a connection.
        QCOMPARE(f.Boxes.Messages.size(), messages);

        f.Driver.ReleaseHeldAnswers(f.kModule);
        KORVA_WAIT_FOR_LOG_LINES(f,
                                 TransferLog(Command::FirmwareUpload, kHeldFirmwarePages).size());
        QCOMPARE(f.Log().back(), QString("Send finished."));
        // Checked again after the upload has ended: the refused Connect is dropped, not put off
        // until the transfer is over.
        QCOMPARE(f.Boxes.Messages.size(), messages);
        const auto store = f.Driver.Firmware(f.kModule);
        QVERIFY(std::equal(HeldFirmware().begin(), HeldFirmware().end(), store.begin()));
    }

    // The second Connect meets an open but idle connection and opens it anew without asking. The
    // log compared here holds transfer lines only, so it stays empty although the window reports
    // each connection.
    void aConnectWithNothingRunningAsksNothing() {
        WindowFixture f;
        QVERIFY(f.Connect());
        QVERIFY(f.Connect());
        QVERIFY(f.Boxes.Questions.empty());
        QCOMPARE(f.Log(), QStringList());
    }
};

KORVA_WINDOW_TEST_MAIN(ReconnectTest)
#include "reconnect_test.moc"
