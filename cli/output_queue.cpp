/*
 * Passes output through one writer thread, so that a reader which stops reading holds up that
 * thread and not the callers. Post() queues a text, the writer takes texts in order and writes
 * them outside the lock, and Drain() waits until none is left. State is shared by the queue and
 * the detached writer, so it lives on if the writer is still blocked when the queue goes. A single
 * condition variable announces every change of it.
 */
#include "cli/output_queue.h"

#include "cli/interrupt.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <ostream>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace korva::cli {
namespace {

constexpr std::size_t kDroppableBound = 64 * 1024;
constexpr std::chrono::seconds kGraceAfterInterrupt{2};
constexpr int kAroundWaitMs = 200;

struct Text {
    bool ToOut;
    std::string Bytes;
};

} // namespace

struct OutputQueue::State {
    // Both streams are held by reference and must outlive the writer thread, which may outlast the
    // queue.
    std::ostream& Out;
    std::ostream& Err;
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<Text> Waiting;
    std::size_t WaitingBytes = 0;
    bool Writing = false;
    bool WritingOut = false; // the text being written goes to Out
    bool Closing = false;
    bool OutFailed = false;
    std::error_code OutError;
    bool GaveUp = false; // a Drain's grace passed with texts unwritten

    // The writer thread: writes each text, outside the lock, until closed and empty.
    void Write() {
        std::unique_lock lock(Mutex);
        for (;;) {
            Changed.wait(lock, [this] { return Closing || !Waiting.empty(); });
            // Closing alone does not end the thread: texts still waiting are written first.
            if (Waiting.empty())
                return;
            Text text = std::move(Waiting.front());
            Waiting.pop_front();
            WaitingBytes -= text.Bytes.size();
            Writing = true;
            WritingOut = text.ToOut;
            // A blocked write must not hold the mutex, or Post() and Drain() would block with it.
            lock.unlock();
            std::ostream& stream = text.ToOut ? Out : Err;
            errno = 0; // a stream that is not a descriptor's fails without a reason
            stream << text.Bytes << std::flush;
            const bool failed = !stream;
            const int cause = errno;
            lock.lock();
            Writing = false;
            // Only the first failure on Out gives the cause, since a failed stream makes later
            // writes fail as well. OutFailed stays set once it is true.
            if (failed && text.ToOut && !OutFailed && cause != 0)
                OutError = {cause, std::generic_category()};
            OutFailed = OutFailed || (failed && text.ToOut);
            Changed.notify_all();
        }
    }

    bool Written() const { return Waiting.empty() && !Writing; }
};

OutputQueue::OutputQueue(std::ostream& out, std::ostream& err)
    : state_(std::make_shared<State>(out, err)) {
    std::thread([state = state_] { state->Write(); }).detach();
}

OutputQueue::~OutputQueue() {
    Drain();
    std::lock_guard lock(state_->Mutex);
    state_->Closing = true;
    state_->Changed.notify_all();
}

void OutputQueue::Post(bool toOut, std::string text, bool droppable) {
    std::lock_guard lock(state_->Mutex);
    // With 65,000 bytes waiting, a droppable text of 600 would pass the 65,536 allowed and is
    // discarded. Other texts are queued at any size, and the one being written no longer counts.
    if (droppable && state_->WaitingBytes + text.size() > kDroppableBound)
        return;
    state_->WaitingBytes += text.size();
    state_->Waiting.push_back({toOut, std::move(text)});
    state_->Changed.notify_all();
}

bool OutputQueue::Drain() {
    // The mutex is taken so that the notice cannot fall between a waiter's test and its sleep. The
    // watch is declared before the lock, so the lock is released before the watch ends.
    InterruptWatch watch([this] {
        std::lock_guard lock(state_->Mutex);
        state_->Changed.notify_all();
    });
    std::unique_lock lock(state_->Mutex);
    const auto written = [this] { return state_->Written(); };
    // Without an interrupt this waits as long as the reader takes. After one, the grace is spent
    // once: GaveUp makes later calls return without a second one.
    state_->Changed.wait(lock, [&] { return written() || Interrupted(); });
    // A writer that is not held by its reader finishes within the grace.
    if (!state_->GaveUp)
        state_->GaveUp = !state_->Changed.wait_for(lock, kGraceAfterInterrupt, written);
    return written();
}

bool OutputQueue::OutFailed() const {
    std::lock_guard lock(state_->Mutex);
    return state_->OutFailed;
}

std::error_code OutputQueue::OutError() const {
    std::lock_guard lock(state_->Mutex);
    return state_->OutError;
}

bool OutputQueue::HeldOnOut() const {
    std::lock_guard lock(state_->Mutex);
    return state_->Writing && state_->WritingOut;
}

void WriteAround(int fd, std::string_view text) {
    pollfd writable{.fd = fd, .events = POLLOUT, .revents = 0};
    // Bypasses the queue, for when the writer is blocked. If fd does not become writable within
    // the wait the text is dropped, and a short or failed write is not repeated.
    if (::poll(&writable, 1, kAroundWaitMs) == 1 && (writable.revents & POLLOUT) != 0)
        static_cast<void>(::write(fd, text.data(), text.size()));
}

} // namespace korva::cli
