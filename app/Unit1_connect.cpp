// Connect: finding, opening and setting up the module, and the worker that talks to it.

#include "Unit1.h"

#include "text_bytes.h"
#include "thread_waker.h"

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
const QString kNoFtdiDevice = QStringLiteral("No FTDI device found: is the cable plugged in?");
const QString kOneOtherDevice = QStringLiteral("1 FTDI device found; it is not a KORVA module.");
const QString kOtherDevices = QStringLiteral("%1 FTDI devices found, none of them a KORVA module.");

// "Connected to KORVA FT5XK2QA at 1-2.3.": the module among several on the desk.
QString ConnectedLine(const korva::ListedDevice& device) {
    QString line = QStringLiteral("Connected to KORVA");
    if (!device.Serial.empty())
        line += ' ' + BytesToText(device.Serial);
    if (!device.Path.empty())
        line += QStringLiteral(" at ") + BytesToText(device.Path);
    return line + '.';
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
        AppendLog(QString::fromLatin1(korva::kPermissionHint));
    return result == korva::ConnectResult::Connected;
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
    const auto device = std::ranges::find(listed_, position, &korva::ListedDevice::Position);
    if (device != listed_.end())
        AppendLog(ConnectedLine(*device));
    Session.Start();
}

void TForm1::LogWhatWasSeen() {
    if (listed_.empty())
        AppendLog(kNoFtdiDevice);
    else if (listed_.size() == 1)
        AppendLog(kOneOtherDevice);
    else
        AppendLog(kOtherDevices.arg(listed_.size()));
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
