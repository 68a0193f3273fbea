#pragma once
// TCommThread: the one worker thread that talks to the module once it is connected. Each pass
// takes what the driver has received, parses the module's frames (moving the transfers on)
// and starts at most one transfer: a command that the GUI thread left in PendingCommand, or
// else the read-back of a verified write whose write has just completed.
//
// The worker tells its client what happens through a SessionSink; the session hands each
// event over to the client's thread and waits for it (handover.h gives the sequence that stops
// the worker while the client lives).

#include "link/command_board.h"
#include "link/device_port.h"
#include "link/page_transfers.h"
#include "link/port_settings.h"
#include "link/session_events.h"
#include "link/verified_write.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

namespace korva {

// The longest a pass waits when nothing has been received: an answer ends the wait at once.
inline constexpr std::chrono::milliseconds kIdleWait{20};
// The most bytes one pass takes from the driver.
inline constexpr std::size_t kMaxReadPerPass = 64;

class TCommThread {
public:
    // Bound to DeviceRecord's open handle. onFinished runs on the worker thread once
    // Finished() has become true.
    TCommThread(FtDriver& driver, const PortSettings& DeviceRecord, CommandBoard& board,
                SessionSink& sink, std::function<void()> onFinished = {},
                TransferOptions options = {});
    // Stops and joins. Run the stop sequence of handover.h first when the sink's events need
    // the client's thread, which this destructor does not serve.
    ~TCommThread();
    TCommThread(const TCommThread&) = delete;
    TCommThread& operator=(const TCommThread&) = delete;

    // Launches the thread running Execute; a second call does nothing.
    void Start();
    // Asks Execute to end; it checks the request once every pass.
    void RequestStop() { terminated_.store(true); }
    // Asks Execute to end once the frames in flight are answered or their answer deadline has
    // passed, sending no further frame and taking no further command meanwhile; each transfer
    // left unfinished logs how far it came. The device may be closed after that without a
    // late answer reaching the next connection's transfers.
    void RequestStopAfterFrame() { stopAfterFrame_.store(true); }
    // Whether a transfer of this kind runs. Any thread.
    bool IsRunning(Command command) const { return transfers_.IsRunning(command); }

    // The record of the device the worker is bound to.
    const PortSettings& DeviceRecord;
    // True when the thread body has ended, or was never started.
    bool Finished() const { return finished_.load(); }
    void Join();

private:
    enum class Reception { Open, DeviceGone };

    void Execute();
    Reception PumpReceive();
    void IdleWait();

    DevicePort port_;
    SessionSink& sink_;
    // Stands between the transfers and sink_; constructed first, as the transfers tell it.
    VerifiedWrite verifiedWrite_;
    PageTransfers transfers_;
    std::function<void()> onFinished_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> stopAfterFrame_{false};
    std::atomic<bool> finished_{true};
    std::thread thread_;
};

} // namespace korva
