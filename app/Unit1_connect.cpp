// Connect: finding, opening and setting up the module, and the worker that talks to it.

#include "Unit1.h"

#include "text_bytes.h"
#include "thread_waker.h"

#include "link/communication.h"
#include "link/gui_handover.h"
#include "link/port_setup.h"
#include "link/worker_host.h"

#include <utility>

namespace {

// The worker's steps as the window carries them out, on the GUI thread.
class WindowSteps : public korva::WorkerHost {
public:
    explicit WindowSteps(TForm1& window) : Window(window) {}

    void AppendLog(const std::string& line) override { Window.AppendLog(BytesToText(line)); }
    void DecodeConfigImage(const korva::ImageBytes& image) override {
        Window.DecodeConfigImage(image);
    }
    void FirmwareProgress(std::uint32_t pagesAcknowledged) override {
        Window.ShowFirmwareProgress(pagesAcknowledged);
    }

private:
    TForm1& Window;
};

const QString kConnectCaption = QStringLiteral("Connect");
const QString kStopUploadQuestion =
    QStringLiteral("A firmware upload is running. Stop it and connect again?");

const QString kPermissionHint = QStringLiteral(
    "No permission to open the USB device: install the korva-configurator package (or its "
    "udev rule 70-korva-ftdi.rules) and re-plug the module.");

} // namespace

bool TForm1::FindDevice(int& position) {
    return korva::FindDevice(Driver, position);
}

bool TForm1::OpenDevice(int position) {
    korva::FT_STATUS openStatus = korva::FT_OK;
    const bool opened = korva::OpenDevice(Driver, PortTable, position, &openStatus);
    if (!opened && openStatus == korva::FT_ACCESS_DENIED)
        AppendLog(kPermissionHint);
    return opened;
}

bool TForm1::ApplyPortSettings(korva::FT_HANDLE handle, const korva::PortSettings& record) {
    return korva::ApplyPortSettings(Driver, handle, record);
}

void TForm1::Connect1Click() {
    // A Connect already waits for the worker's frame in flight; it connects soon.
    if (ReconnectPosition >= 0)
        return;
    int position = 0;
    if (!FindDevice(position)) {
        ShowInformation("KORVA not found.");
        return;
    }
    // A module is there: it replaces the running connection (a re-plugged module is reached
    // again this way). The device is closed first, or it could not be opened anew; but not
    // while a frame is on its way, as its answer would then reach the new connection.
    if (CommThread && !CommThread->Finished()) {
        if (CommThread->IsRunning(korva::Command::FirmwareUpload) &&
            !Boxes.AskYesNo(this, kConnectCaption, kStopUploadQuestion))
            return;
        ReconnectPosition = position;
        CommThread->RequestStopAfterFrame();
        return; // ConnectAt follows once the worker has ended
    }
    ConnectAt(position);
}

void TForm1::ConnectAt(int position) {
    StopWorker();
    if (!OpenDevice(position)) {
        ShowInformation("Device port open error.");
        return;
    }
    ConnectedPosition = position;
    ShowInformation("Connected to KORVA.");

    CommThread = std::make_unique<korva::TCommThread>(
        Driver, PortTable[position], *this, *WorkerSide,
        [this] {
            Handover->Notify();
            Waker->Wake();
        },
        AnswerTimeout);
    CommThread->Start();
}

void TForm1::OnWorkerWake() {
    Handover->RunPending();
    if (ReconnectPosition < 0 || !CommThread || !CommThread->Finished())
        return;
    // Outside the wake-up's handler, so that the boxes Connect shows run no nested loop in it.
    QMetaObject::invokeMethod(
        this, [this, position = std::exchange(ReconnectPosition, -1)] { ConnectAt(position); },
        Qt::QueuedConnection);
}

void TForm1::StopWorker() {
    if (CommThread) {
        // The worker may be waiting for a step of its own on this thread: serve those steps
        // until it has seen the stop request and ended.
        CommThread->RequestStop();
        Handover->ServeUntil([this] { return CommThread->Finished(); });
        CommThread->Join();
        CommThread.reset();
    }
    if (ConnectedPosition >= 0) {
        korva::PortSettings& record = PortTable[ConnectedPosition];
        Driver.FT_Close(record.Handle);
        record.Handle = korva::kNoHandle;
        ConnectedPosition = -1;
    }
}

void TForm1::StartHandover() {
    Waker = new ThreadWaker([this] { OnWorkerWake(); }, this);
    Handover = std::make_unique<korva::GuiHandover>([this] { Waker->Wake(); });
    GuiSteps = std::make_unique<WindowSteps>(*this);
    WorkerSide = std::make_unique<korva::HandoverHost>(*Handover, *GuiSteps);
}

TForm1::~TForm1() {
    StopWorker();
    Handover->Close();
}
