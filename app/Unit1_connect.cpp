// Connect: finding, opening and setting up the module, and the worker that talks to it.

#include "app/Unit1.h"

#include "app/text_bytes.h"
#include "app/thread_waker.h"

#include "link/device_findings.h"

#include <QCloseEvent>
#include <QProgressBar>

#include <algorithm>
#include <utility>

namespace {

const QString kConnectCaption = QStringLiteral("Connect");
const QString kStopUploadQuestion =
    QStringLiteral("A firmware upload is running. Stop it and connect again?");
const QString kCloseCaption = QStringLiteral("Close");
const QString kCloseDuringUploadQuestion =
    QStringLiteral("A firmware upload is running. Stop it and close the window?");
const QString kStopCaption = QStringLiteral("Stop");
const QString kStopUploadOnlyQuestion = QStringLiteral("A firmware upload is running. Stop it?");
// A finding of discovery as a line of the log; the device names in it are bytes.
QString LogLine(const std::string& clause) {
    return BytesToText(korva::Sentence(clause));
}

} // namespace

void WindowSink::OnEvent(const korva::SessionEvent& event) {
    struct Show {
        TForm1& Window;
        void operator()(const korva::LogLine& line) const { Window.ShowTransferLine(line); }
        void operator()(const korva::Notice& notice) const {
            Window.AppendLog(BytesToText(notice.Text));
        }
        void operator()(const korva::Progress& progress) const { Window.ShowProgress(progress); }
        void operator()(const korva::ReadImage& read) const { Window.TakeReadImage(read); }
        void operator()(const korva::TransferEnd& end) const { Window.TakeTransferEnd(end); }
        void operator()(const korva::VerifyOutcome& outcome) const {
            Window.TakeVerifyOutcome(outcome);
        }
    };
    std::visit(Show{window_}, event);
}

bool TForm1::FindDevice(int& position) {
    listed_ = Session.List();
    const std::optional<int> found = korva::Choose(listed_, {});
    if (found)
        position = *found;
    return found.has_value();
}

bool TForm1::OpenDevice(int position) {
    const korva::ConnectResult result = Session.Open(position);
    if (result == korva::ConnectResult::PermissionDenied)
        AppendLog(LogLine(korva::Say(korva::Finding::NoPermission)));
    if (result == korva::ConnectResult::Busy)
        AppendLog(LogLine(korva::Say(korva::Finding::InUse, 1, ListedName(position))));
    return result == korva::ConnectResult::Connected;
}

std::string TForm1::ListedName(int position) const {
    const auto device = std::ranges::find(listed_, position, &korva::ListedDevice::Position);
    return korva::ModuleName(device != listed_.end() ? *device : korva::ListedDevice{});
}

void TForm1::Connect1Click() {
    // A Connect already waits for the worker's frame in flight; it connects soon.
    if (reconnectPosition_ >= 0)
        return;
    int position = 0;
    if (!FindDevice(position)) {
        LogWhatWasSeen();
        ShowInformation("KORVA not found.");
        return;
    }
    // A module is there: it replaces the running connection (a re-plugged module is reached
    // again this way). The device is closed first, or it could not be opened anew; but not
    // while a frame is on its way, as its answer would then reach the new connection.
    if (Session.WorkerRunning()) {
        if (Session.IsRunning(korva::Command::FirmwareUpload) &&
            !boxes_.AskYesNo(this, kConnectCaption, kStopUploadQuestion))
            return;
        reconnectPosition_ = position;
        Session.Stop();
        return; // ConnectAt follows once the worker has ended
    }
    ConnectAt(position);
}

void TForm1::ConnectAt(int position) {
    if (!OpenDevice(position)) {
        ShowInformation("Device port open error.");
        return;
    }
    ShowInformation("Connected to KORVA.");
    // "Connected to KORVA FT5XK2QA at 1-2.3.": the module among several on the desk.
    AppendLog(BytesToText("Connected to " + ListedName(position) + '.'));
    Session.Start();
}

void TForm1::LogWhatWasSeen() {
    for (const std::string& clause : korva::WhatWasSeen(listed_))
        AppendLog(LogLine(clause));
}

bool TForm1::TransferRunning() const {
    return std::ranges::any_of(
        korva::kTransfers, [this](korva::Command command) { return Session.IsRunning(command); });
}

void TForm1::Stop1Click() {
    // Esc while nothing runs, or a stop or a Connect already under way.
    if (!TransferRunning() || restartAfterStop_ || reconnectPosition_ >= 0)
        return;
    if (Session.IsRunning(korva::Command::FirmwareUpload) &&
        !boxes_.AskYesNo(this, kStopCaption, kStopUploadOnlyQuestion))
        return;
    restartAfterStop_ = true;
    Session.Stop(); // a new worker starts on the same connection once this one has ended
}

void TForm1::OnWorkerWake() {
    Session.ServeEvents();
    Stop1->setEnabled(TransferRunning());
    if (Session.WorkerRunning())
        return;
    if (std::exchange(restartAfterStop_, false)) {
        ProgressBar1->setValue(0);
        if (reconnectPosition_ < 0)
            Session.Start();
    }
    if (reconnectPosition_ < 0)
        return;
    // Outside the wake-up's handler, so that the boxes Connect shows run no nested loop in it.
    QMetaObject::invokeMethod(
        this, [this, position = std::exchange(reconnectPosition_, -1)] { ConnectAt(position); },
        Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing stops the worker, and the upload with it, part way.
    if (Session.IsRunning(korva::Command::FirmwareUpload) &&
        !boxes_.AskYesNo(this, kCloseCaption, kCloseDuringUploadQuestion)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
