#include "link/handover.h"

namespace korva {

Handover::Handover(std::function<void()> wake)
    : wake_(std::move(wake)), clientThread_(std::this_thread::get_id()) {}

HandoverWorkerEnd Handover::WorkerEnd() {
    return HandoverWorkerEnd(*this);
}

HandoverClientEnd Handover::ClientEnd() {
    return HandoverClientEnd(*this);
}

Handover::~Handover() {
    Close();
}

void Handover::RunOnClient(std::function<void()> step) {
    std::unique_lock lock(mutex_);
    if (closed_)
        return;
    if (std::this_thread::get_id() == clientThread_) {
        lock.unlock();
        step();
        return;
    }
    // The step lives on this stack: this call returns only once nothing refers to it.
    Step queued{std::move(step)};
    queue_.push_back(&queued);
    stepQueued_.notify_all();
    // Under the lock, so that no wake-up reaches the client once Close has returned.
    if (wake_)
        wake_();
    stepFinished_.wait(lock, [&] {
        return queued.state == StepState::Done || (closed_ && queued.state == StepState::Queued);
    });
}

void Handover::RunQueued(std::unique_lock<std::mutex>& lock) {
    while (!queue_.empty() && !closed_) {
        Step* step = queue_.front();
        queue_.pop_front();
        step->state = StepState::Running;
        lock.unlock();
        try {
            step->run();
        } catch (...) {
            // Release the waiter all the same; the error belongs to the client thread's handling.
            lock.lock();
            Finish(*step);
            throw;
        }
        lock.lock();
        Finish(*step);
    }
}

void Handover::Finish(Step& step) {
    step.state = StepState::Done;
    stepFinished_.notify_all();
}

void Handover::RunPending() {
    std::unique_lock lock(mutex_);
    RunQueued(lock);
}

bool Handover::ServeUntil(const std::function<bool()>& done, std::optional<Deadline> deadline) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return (!queue_.empty() && !closed_) || done(); };
    for (;;) {
        RunQueued(lock);
        if (done())
            return true;
        if (!deadline)
            stepQueued_.wait(lock, ready);
        else if (!stepQueued_.wait_until(lock, *deadline, ready))
            return false;
    }
}

void Handover::Notify() {
    // Taking the lock orders this after a ServeUntil that has just tested done() and is about
    // to sleep, so the wake-up is not lost.
    { std::lock_guard lock(mutex_); }
    stepQueued_.notify_all();
}

void Handover::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
    }
    stepFinished_.notify_all();
    stepQueued_.notify_all();
}

} // namespace korva
