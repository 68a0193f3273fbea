#pragma once
// One connection to one module: finding and opening it, its port record, the command board,
// the worker and the stop sequence. The window and the command-line tool are thin clients of
// it; several sessions run side by side, one per cable, sharing nothing but the driver.
//
// Threads: the session is used from one thread, its client's, but Notify. The worker tells
// the client what happens through the client's sink, always on the client's thread: it hands
// each event over and waits until the client has served it (ServeEvents, ServeUntil). The
// session calls wake, on the worker thread, whenever an event waits or the worker has ended.

#include "link/command_board.h"
#include "link/communication.h"
#include "link/device_list.h"
#include "link/ft_driver.h"
#include "link/handover.h"
#include "link/page_transfers.h"
#include "link/port_settings.h"
#include "link/session_events.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace korva {

enum class ConnectResult : std::uint8_t {
    Connected,
    NotFound,
    Busy,             // held open by another program or session
    PermissionDenied, // this user may not open the USB device
    OpenFailed,
};

// The driver's list (nothing when the query fails), taken while no session enumerates or
// opens: a watcher listing beside running sessions must not replace the list that a session
// has just chosen a position from.
std::optional<std::vector<ListedDevice>> DiscoverDevices(FtDriver& driver);

class DeviceSession {
public:
    // The session keeps the open device's port record itself and opens a device at any
    // position of the driver's list. A client that keeps a device table of its own (the
    // window's, one record per position 0 to 15) gives it as deviceTable: the device's record
    // is then the table's at its position, and a position beyond the table is not opened.
    DeviceSession(FtDriver& driver, SessionSink& sink, std::function<void()> wake,
                  TransferOptions options = {}, DeviceTable* deviceTable = nullptr);
    // Close().
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // The driver's list of FTDI devices, with no other session enumerating or opening meanwhile.
    std::vector<ListedDevice> List();
    // Opens the device at position and sets its port up; OpenFailed for a position that no
    // table record has. A worker still running is stopped at
    // once and the device it had is closed first: to let the frame in flight finish, Stop()
    // and wait until WorkerRunning() is false before.
    ConnectResult Open(int position);
    // Starts a worker bound to the open device, in place of one that has ended (after Stop);
    // it takes a command that waits at once. Does nothing while a worker runs.
    void Start();
    // Find, Open (with no other session enumerating or opening in between) and Start.
    ConnectResult Connect(const DeviceChoice& choice = {});

    // Commands; given before a connection they wait for it, and a new one replaces one that
    // waits or runs. The image and the bytes are copied. Each returns the id its events carry.
    //
    // A verified write reads the module back once the write has completed, unless a later
    // command has been given by then, and ends with a VerifyOutcome.
    CommandId WriteConfiguration(const ImageBytes& image, bool verify = false);
    CommandId ReadConfiguration();
    // The firmware file's bytes (at most kFirmwareImageSize) go to the start of the firmware
    // image; the rest of its last page keeps what an earlier file left there.
    CommandId UploadFirmware(std::span<const std::uint8_t> file);
    // No further frame is sent; the worker ends once the frames in flight are answered or
    // their answer deadline has passed, each unfinished transfer with a Stopped end.
    void Stop();

    // A worker has been started and has not ended.
    bool WorkerRunning() const;
    // Whether a transfer of this kind runs. A command not yet taken by the worker does not.
    bool IsRunning(Command command) const;

    // Client's thread: runs the events waiting.
    void ServeEvents();
    // Client's thread: serves events as they come until done() holds, or until the deadline
    // when one is given; returns done(). done() is tested again after each event, when the
    // worker ends and on Notify().
    bool ServeUntil(const std::function<bool()>& done,
                    std::optional<Deadline> deadline = std::nullopt);
    // Any thread: wakes ServeUntil to test done() again.
    void Notify();
    // Client's thread: stops the worker at once, serving its last events, and closes the
    // device. No event is delivered afterwards.
    void Close();

    // Read when a worker starts.
    TransferOptions Options;

    // What the commands left for the worker: the pending command, the page indices and the
    // prepared data. Read-only; the client's thread alone writes it.
    const CommandBoard& Posted() const { return board_; }
    // The list position of the open device, or -1.
    int OpenPosition() const { return openPosition_; }

private:
    std::optional<int> FindLocked(const DeviceChoice& choice);
    ConnectResult OpenLocked(int position);
    void EndWorker();
    void CloseDevice();
    // The port record of the device at position.
    PortSettings& Record(int position);
    template <typename Prepare> CommandId Post(Command command, Prepare&& prepare);

    FtDriver& driver_;
    std::function<void()> wake_;
    Handover handover_;
    HandedOverSink workerSink_;
    CommandBoard board_;
    DeviceTable* deviceTable_;
    PortSettings record_{};
    std::unique_ptr<TCommThread> commThread_;
    int openPosition_ = -1;
    CommandId lastId_ = kNoCommand;
};

} // namespace korva
