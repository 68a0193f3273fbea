/*
 * Runs the worker thread's loop for one open device. Each pass takes received bytes, passes them
 * to the transfers, lets them parse frames and check answer deadlines, and then may start the next
 * transfer. A lost device or either of the two stop flags ends the loop.
 */
#include "link/communication.h"

#include <algorithm>
#include <array>
#include <span>

namespace korva {
namespace {

constexpr const char* kConnectionLost = "Connection to KORVA lost.";

} // namespace

// verifiedWrite_ receives a reference to transfers_ before transfers_ is constructed, so its
// constructor must not call into it.
TCommThread::TCommThread(FtDriver& driver, const PortSettings& DeviceRecord, CommandBoard& board,
                         SessionSink& sink, std::function<void()> onFinished,
                         TransferOptions options)
    : DeviceRecord(DeviceRecord), port_(driver, DeviceRecord.Handle), sink_(sink),
      verifiedWrite_(transfers_, board, sink), transfers_(port_, board, verifiedWrite_, options),
      onFinished_(std::move(onFinished)) {}

TCommThread::~TCommThread() {
    RequestStop();
    Join();
}

void TCommThread::Start() {
    if (thread_.joinable())
        return;
    // Cleared before the launch, so Finished() cannot still report true for a thread that is just
    // starting.
    finished_.store(false);
    thread_ = std::thread([this] {
        Execute();
        finished_.store(true);
        if (onFinished_)
            onFinished_();
    });
}

void TCommThread::Join() {
    if (thread_.joinable())
        thread_.join();
}

void TCommThread::Execute() {
    while (!terminated_.load()) {
        if (PumpReceive() == Reception::DeviceGone) {
            // Polling a dead handle would only repeat the failure.
            sink_.OnEvent(Notice{kConnectionLost});
            // The transfers end before the read-back that may follow them.
            transfers_.EndAll(TransferOutcome::ConnectionLost);
            verifiedWrite_.EndDueReadBack(TransferOutcome::ConnectionLost);
            return;
        }
        // Comes after the receive, so an answer taken in this pass is handled before its deadline
        // is checked.
        transfers_.CheckAnswerDeadlines();
        if (stopAfterFrame_.load()) {
            if (transfers_.StopWhenSettled()) {
                verifiedWrite_.EndDueReadBack(TransferOutcome::Stopped);
                return;
            }
            // Skips StartNext, so no new transfer begins while frames are settling.
            continue;
        }
        verifiedWrite_.StartNext();
    }
}

TCommThread::Reception TCommThread::PumpReceive() {
    DWORD waiting = 0;
    const FT_STATUS queueStatus = port_.BytesWaiting(waiting);
    if (queueStatus == FT_DEVICE_NOT_FOUND)
        return Reception::DeviceGone;
    if (queueStatus != FT_OK)
        waiting = 0; // a failed query counts as none

    if (waiting == 0) {
        IdleWait();
    } else {
        std::array<std::uint8_t, kMaxReadPerPass> buffer;
        // With 200 bytes waiting, this pass reads 64 and leaves 136 to later passes.
        const DWORD wanted = std::min<DWORD>(waiting, kMaxReadPerPass);
        DWORD count = 0;
        const FT_STATUS readStatus = port_.Read(std::span(buffer).first(wanted), count);
        if (readStatus == FT_DEVICE_NOT_FOUND)
            return Reception::DeviceGone;
        if (readStatus != FT_OK)
            count = 0;
        transfers_.Receive(std::span(buffer).first(std::min(count, wanted)));
    }
    transfers_.ParseFrames();
    return Reception::Open;
}

void TCommThread::IdleWait() {
    // Taken before the wait: if that fails after 5 ms, only the remaining 15 ms are slept.
    const auto passEnd = std::chrono::steady_clock::now() + kIdleWait;
    // A driver that cannot wait on this handle must not turn the loop into a busy spin.
    if (port_.WaitForData(kIdleWait) != FT_OK)
        std::this_thread::sleep_until(passEnd);
}

} // namespace korva
