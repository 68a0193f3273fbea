/*
 * Runs one connection: it picks and opens a device, starts a worker on it, posts commands to the
 * worker's board and takes everything down again. Connect leads from the choice to a list
 * position, an open port and a running worker. Choosing and opening happen under one lock shared
 * by all sessions, while the old worker is ended before that lock is taken. Events come back
 * through the handover, which the client's thread serves, even while it waits for the worker to
 * end.
 */
#include "link/device_session.h"

#include "link/port_setup.h"

#include <algorithm>
#include <mutex>

namespace korva {
namespace {

// Enumerating and opening by serial or path is one step: no session may open the device
// another has just chosen, nor enumerate while a device changes hands.
std::mutex& DiscoveryMutex() {
    // One mutex for the whole process, created on first use. It is not recursive: code that holds
    // it must list through ListDevices or TryListDevices, since DiscoverDevices and List would
    // lock it again.
    static std::mutex mutex;
    return mutex;
}

ConnectResult ResultOfOpen(FT_STATUS openStatus) {
    switch (openStatus) {
    case FT_DEVICE_BUSY:
        return ConnectResult::Busy;
    case FT_ACCESS_DENIED:
        return ConnectResult::PermissionDenied;
    default:
        return ConnectResult::OpenFailed;
    }
}

} // namespace

std::optional<std::vector<ListedDevice>> DiscoverDevices(FtDriver& driver) {
    std::lock_guard lock(DiscoveryMutex());
    return TryListDevices(driver);
}

// handover_ is built from wake_, and workerSink_ from handover_, so these members must stay
// declared in that order in the class.
DeviceSession::DeviceSession(FtDriver& driver, SessionSink& sink, std::function<void()> wake,
                             TransferOptions options, DeviceTable* deviceTable)
    : Options(options), driver_(driver), wake_(std::move(wake)), handover_(wake_),
      workerSink_(handover_.WorkerEnd(), sink), deviceTable_(deviceTable) {}

DeviceSession::~DeviceSession() {
    Close();
}

std::vector<ListedDevice> DeviceSession::List() {
    return DiscoverDevices(driver_).value_or(std::vector<ListedDevice>{});
}

ConnectResult DeviceSession::Open(int position) {
    EndWorker();
    std::lock_guard lock(DiscoveryMutex());
    return OpenLocked(position);
}

ConnectResult DeviceSession::Connect(const DeviceChoice& choice) {
    // A running worker stays when no module is found. Ending it serves this session's events,
    // which must not hold up other sessions' discovery, so it ends outside the lock.
    if (commThread_ && !Choose(List(), choice))
        return ConnectResult::NotFound;
    EndWorker();
    ConnectResult result = ConnectResult::NotFound;
    {
        std::lock_guard lock(DiscoveryMutex());
        // The list is read anew here: the one checked above was taken under a lock since released,
        // so its positions may no longer hold.
        if (const std::optional<int> position = FindLocked(choice))
            result = OpenLocked(*position);
    }
    if (result == ConnectResult::Connected)
        Start();
    return result;
}

std::optional<int> DeviceSession::FindLocked(const DeviceChoice& choice) {
    return Choose(ListDevices(driver_), choice);
}

// The caller holds DiscoveryMutex and has ended the worker, which was given the very record whose
// handle is closed here.
ConnectResult DeviceSession::OpenLocked(int position) {
    // The device is closed first, or it could not be opened anew.
    CloseDevice();
    FT_STATUS openStatus = FT_OK;
    const bool opened = deviceTable_ ? OpenDevice(driver_, *deviceTable_, position, &openStatus)
                                     : OpenDevice(driver_, record_, position, &openStatus);
    if (!opened)
        return openStatus == FT_OK ? ConnectResult::OpenFailed : ResultOfOpen(openStatus);
    // Set only on success. After a failed open it is still the -1 left by CloseDevice, and Start
    // then does nothing.
    openPosition_ = position;
    return ConnectResult::Connected;
}

void DeviceSession::Start() {
    if (openPosition_ < 0 || WorkerRunning())
        return;
    // commThread_ may still hold a worker that has finished; it is joined and released before a
    // new one takes its place.
    EndWorker();
    commThread_ = std::make_unique<TCommThread>(
        driver_, Record(openPosition_), board_, workerSink_,
        [this] {
            // Notify makes a waiting ServeUntil test its condition again, such as the Finished()
            // test in EndWorker; wake_ reaches a client that is not waiting there.
            handover_.ClientEnd().Notify();
            if (wake_)
                wake_();
        },
        Options);
    commThread_->Start();
}

// The prepare functions given here capture the caller's arguments by reference, so they must run
// before Post returns and must not be kept. The id is raised first, so the first command gets the
// one after kNoCommand.
template <typename Prepare> CommandId DeviceSession::Post(Command command, Prepare&& prepare) {
    const CommandId id = ++lastId_;
    board_.Post(command, id, std::forward<Prepare>(prepare));
    return id;
}

CommandId DeviceSession::WriteConfiguration(const ImageBytes& image, bool verify) {
    return Post(Command::ConfigWrite, [&] {
        board_.ConfigImage = image;
        board_.VerifyWrite = verify;
    });
}

CommandId DeviceSession::ReadConfiguration() {
    return Post(Command::ConfigRead, [] {});
}

CommandId DeviceSession::UploadFirmware(std::span<const std::uint8_t> file) {
    // A file larger than the image is cut to fit, and the page count below is worked out from the
    // cut size.
    const std::size_t size = std::min(file.size(), kFirmwareImageSize);
    return Post(Command::FirmwareUpload, [&] {
        std::copy_n(file.begin(), size, board_.FirmwareImage.begin());
        board_.FirmwarePageCount = FirmwarePageCount(size);
    });
}

// Only asks and returns: the ended worker stays in commThread_ until EndWorker releases it, and
// the device stays open.
void DeviceSession::Stop() {
    if (commThread_)
        commThread_->RequestStopAfterFrame();
}

bool DeviceSession::WorkerRunning() const {
    return commThread_ && !commThread_->Finished();
}

bool DeviceSession::IsRunning(Command command) const {
    return commThread_ && commThread_->IsRunning(command);
}

void DeviceSession::ServeEvents() {
    handover_.ClientEnd().RunPending();
}

bool DeviceSession::ServeUntil(const std::function<bool()>& done,
                               std::optional<Deadline> deadline) {
    return handover_.ClientEnd().ServeUntil(done, deadline);
}

void DeviceSession::Notify() {
    handover_.ClientEnd().Notify();
}

void DeviceSession::Close() {
    // The order matters: the worker's last events need the handover still open, and the handle may
    // be closed only once no worker uses it.
    EndWorker();
    CloseDevice();
    handover_.ClientEnd().Close();
}

void DeviceSession::EndWorker() {
    if (!commThread_)
        return;
    // The worker may be waiting for an event of its own to be served: serve those until it
    // has seen the stop request and ended.
    commThread_->RequestStop();
    handover_.ClientEnd().ServeUntil([this] { return commThread_->Finished(); });
    commThread_->Join();
    commThread_.reset();
}

void DeviceSession::CloseDevice() {
    // Makes a repeated call harmless: the handle is closed once per successful open.
    if (openPosition_ < 0)
        return;
    PortSettings& record = Record(openPosition_);
    driver_.FT_Close(record.Handle);
    // The record may be the client's table entry, so the stale handle is cleared there too.
    record.Handle = kNoHandle;
    openPosition_ = -1;
}

// Without a table the one record_ serves whatever the position. With a table the position must not
// be negative, as the cast would turn -1 into a huge index; callers pass openPosition_ only after
// testing it or setting it.
PortSettings& DeviceSession::Record(int position) {
    return deviceTable_ ? (*deviceTable_)[static_cast<std::size_t>(position)] : record_;
}

} // namespace korva
