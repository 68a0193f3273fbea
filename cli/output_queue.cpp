#include "cli/output_queue.h"

#include "cli/interrupt.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <ostream>
#include <thread>

namespace korva::cli {
namespace {

constexpr std::size_t kDroppableBound = 64 * 1024;
constexpr std::chrono::seconds kGraceAfterInterrupt{2};

struct Text {
    bool ToOut;
    std::string Bytes;
};

} // namespace

struct OutputQueue::State {
    std::ostream& Out;
    std::ostream& Err;
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<Text> Waiting;
    std::size_t WaitingBytes = 0;
    bool Writing = false;
    bool Closing = false;
    bool OutFailed = false;

    // The writer thread: writes each text, outside the lock, until closed and empty.
    void Write() {
        std::unique_lock lock(Mutex);
        for (;;) {
            Changed.wait(lock, [this] { return Closing || !Waiting.empty(); });
            if (Waiting.empty())
                return;
            Text text = std::move(Waiting.front());
            Waiting.pop_front();
            WaitingBytes -= text.Bytes.size();
            Writing = true;
            lock.unlock();
            std::ostream& stream = text.ToOut ? Out : Err;
            stream << text.Bytes << std::flush;
            const bool failed = !stream;
            lock.lock();
            Writing = false;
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
    if (droppable && state_->WaitingBytes + text.size() > kDroppableBound)
        return;
    state_->WaitingBytes += text.size();
    state_->Waiting.push_back({toOut, std::move(text)});
    state_->Changed.notify_all();
}

bool OutputQueue::Drain() {
    InterruptWatch watch([this] {
        std::lock_guard lock(state_->Mutex);
        state_->Changed.notify_all();
    });
    std::unique_lock lock(state_->Mutex);
    const auto written = [this] { return state_->Written(); };
    state_->Changed.wait(lock, [&] { return written() || Interrupted(); });
    // A writer that is not held by its reader finishes within the grace.
    return state_->Changed.wait_for(lock, kGraceAfterInterrupt, written);
}

bool OutputQueue::OutFailed() const {
    std::lock_guard lock(state_->Mutex);
    return state_->OutFailed;
}

} // namespace korva::cli
