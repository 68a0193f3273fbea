// Stop: the transfers end as a Connect ends them mid-transfer, but the connection stays, and
// the next command needs no Connect.

#include "tests/app/transfer_logs.h"
#include "tests/app/window_fixture.h"

#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>

namespace {

using korva::Command;

// Runs a transfer up to the point where the module holds back its answer to page 7, then triggers
// Stop and checks what follows. The log, progress bar, recorded dialogs and frames received by the
// emulated module are the evidence. The held answer makes the moment of the stop repeatable: a
// test stops first, then releases the answer or unplugs the module. The dialogs are shared by the
// whole program, and each new fixture clears them.
const QString kUploadQuestion("A firmware upload is running. Stop it?");

} // namespace

class StopTest : public QObject {
    Q_OBJECT

private slots:
    // An unwritable firmware file gives an empty path. Failing here makes Qt Test skip the cases,
    // rather than let uploads fail later for an unrelated reason.
    void initTestCase() { QVERIFY(!HeldFirmwarePath().isEmpty()); }

    void stopSitsAfterFirmwareAndIsOffWhileNothingRuns() {
        WindowFixture f;
        const QList<QAction*> top = f.Window->MainMenu1->actions();
        const qsizetype firmware = top.indexOf(f.Window->Firmware1->menuAction());
        QVERIFY(firmware >= 0);
        QCOMPARE(top.value(firmware + 1), f.Window->Stop1);
        QCOMPARE(f.Window->Stop1->text(), QString("&Stop"));
        QCOMPARE(f.Window->Stop1->shortcut(), QKeySequence(Qt::Key_Escape));
        QVERIFY(!f.Window->Stop1->isEnabled());

        // Idle and connected: Esc (the handler itself) changes nothing.
        QVERIFY(f.Connect());
        QVERIFY(!f.Window->Stop1->isEnabled());
        const std::size_t frames = f.Driver.Frames(f.kModule).size();
        // A disabled action ignores trigger(), so the handler is called directly to reach its idle
        // path.
        f.Window->Stop1Click();
        QVERIFY(f.Boxes.Questions.empty());
        QCOMPARE(f.Log(), QStringList());
        QVERIFY(f.Window->Session.WorkerRunning());
        QCOMPARE(f.Driver.Frames(f.kModule).size(), frames);
    }

    void stopEndsTheTransferAndKeepsTheConnection_data() { AddTransferRows(); }
    // The held page still counts as done, because its answer is released after the stop: 7 + 1
    // gives "8 of 20" for the upload.
    void stopEndsTheTransferAndKeepsTheConnection() {
        QFETCH(Command, transfer);
        WindowFixture f;
        QVERIFY(f.StartWithHeldAnswer(transfer));
        // Queued for each row, but taken by the upload alone. Configuration transfers stop without
        // a question.
        f.Boxes.YesNoAnswers = {true};
        const std::size_t messages = f.Boxes.Messages.size();
        // Counted while the answer is held, so the frame of page 7 is already included.
        const std::size_t frames = f.Driver.Frames(f.kModule).size();
        f.Window->Stop1->trigger();
        const bool upload = transfer == Command::FirmwareUpload;
        QCOMPARE(f.Boxes.Questions.size(), std::size_t(upload));
        if (upload) {
            QCOMPARE(f.Boxes.Questions.front().Caption, QString("Stop"));
            QCOMPARE(f.Boxes.Questions.front().Text, kUploadQuestion);
        }

        // The page on its way is answered first; nothing goes out after it.
        QCOMPARE(f.Driver.ReleaseHeldAnswers(f.kModule), std::size_t(1));
        const int pages = HeldTransferPages(transfer);
        QTRY_COMPARE_WITH_TIMEOUT(f.Log().back(), StopLine(transfer, kHeldPage + 1, pages), 30000);
        // The second-to-last line must be the held page's answer, logged before the stop line.
        QCOMPARE(f.Log().mid(f.Log().size() - 2, 1), QStringList(LinesOf(transfer).Answer));
        QTRY_COMPARE_WITH_TIMEOUT(f.Window->ProgressBar1->value(), 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.Window->Stop1->isEnabled(), 30000);
        QCOMPARE(f.Driver.Frames(f.kModule).size(), frames);
        QCOMPARE(f.Boxes.Messages.size(), messages); // no Connect, no box

        // Still connected: the same command runs again at once, from its first page.
        QVERIFY(f.Window->Session.WorkerRunning());
        // The fault was set for one answer, so this second run meets no hold and must give the
        // full undisturbed log.
        const int before = int(f.Log().size());
        f.Issue(transfer, HeldFirmwarePath());
        KORVA_WAIT_FOR_LOG_LINES(f, before + TransferLog(transfer, pages).size());
        QCOMPARE(f.Log().mid(before), TransferLog(transfer, pages));
        QVERIFY(!f.LogLines().join('\n').contains("Not connected"));
    }

    // The module disappears while the stop still waits for its answer. The loss must be reported
    // once and the worker must stay ended.
    void aModuleLostDuringTheStopIsNotPolledAgain() {
        WindowFixture f;
        QVERIFY(f.StartWithHeldAnswer(Command::ConfigRead));
        f.Window->Stop1->trigger();
        f.Driver.Unplug(f.kModule);
        QTRY_VERIFY_WITH_TIMEOUT(!f.Window->Session.WorkerRunning(), 30000);
        // Served after the worker ended: a restarted worker would report the loss again.
        QTRY_VERIFY_WITH_TIMEOUT(!f.Window->Stop1->isEnabled(), 30000);
        QCoreApplication::processEvents();
        QVERIFY(!f.Window->Session.WorkerRunning());
        QCOMPARE(f.Log().count("Connection to KORVA lost."), 1);
    }

    // Answering No must leave no trace: after the release, the log equals that of an upload never
    // interrupted.
    void noLeavesTheUploadRunning() {
        WindowFixture f;
        QVERIFY(f.StartWithHeldAnswer(Command::FirmwareUpload));
        f.Boxes.YesNoAnswers = {false};
        f.Window->Stop1->trigger();
        QCOMPARE(f.Boxes.Questions.size(), std::size_t(1));
        f.Driver.ReleaseHeldAnswers(f.kModule);
        KORVA_WAIT_FOR_LOG_LINES(f,
                                 TransferLog(Command::FirmwareUpload, kHeldFirmwarePages).size());
        QCOMPARE(f.Log(), TransferLog(Command::FirmwareUpload, kHeldFirmwarePages));
        QCOMPARE(f.Window->ProgressBar1->value(), kHeldFirmwarePages);
    }
};

KORVA_WINDOW_TEST_MAIN(StopTest)
#include "stop_test.moc"
