#include "link/gui_handover.h"

namespace korva {

GuiHandover::GuiHandover(std::function<void()> wakeGui)
    : wakeGui_(std::move(wakeGui)), guiThread_(std::this_thread::get_id()) {}

GuiHandover::~GuiHandover() {
    Close();
}

void GuiHandover::RunOnGui(std::function<void()> step) {
    std::unique_lock lock(mutex_);
    if (closed_)
        return;
    if (std::this_thread::get_id() == guiThread_) {
        lock.unlock();
        step();
        return;
    }
    // The step lives on this stack: this call returns only once nothing refers to it.
    Step queued{std::move(step)};
    queue_.push_back(&queued);
    stepQueued_.notify_all();
    // Under the lock, so that no wake-up reaches the GUI once Close has returned.
    if (wakeGui_)
        wakeGui_();
    stepFinished_.wait(lock, [&] {
        return queued.state == StepState::Done || (closed_ && queued.state == StepState::Queued);
    });
}

void GuiHandover::RunQueued(std::unique_lock<std::mutex>& lock) {
    while (!queue_.empty() && !closed_) {
        Step* step = queue_.front();
        queue_.pop_front();
        step->state = StepState::Running;
        lock.unlock();
        try {
            step->run();
        } catch (...) {
            // Release the waiter all the same; the error belongs to the GUI thread's handling.
            lock.lock();
            Finish(*step);
            throw;
        }
        lock.lock();
        Finish(*step);
    }
}

void GuiHandover::Finish(Step& step) {
    step.state = StepState::Done;
    stepFinished_.notify_all();
}

void GuiHandover::RunPending() {
    std::unique_lock lock(mutex_);
    RunQueued(lock);
}

void GuiHandover::ServeUntil(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    for (;;) {
        RunQueued(lock);
        if (done())
            return;
        stepQueued_.wait(lock, [&] { return (!queue_.empty() && !closed_) || done(); });
    }
}

void GuiHandover::Notify() {
    // Taking the lock orders this after a ServeUntil that has just tested done() and is about
    // to sleep, so the wake-up is not lost.
    { std::lock_guard lock(mutex_); }
    stepQueued_.notify_all();
}

void GuiHandover::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        queue_.clear();
    }
    stepFinished_.notify_all();
    stepQueued_.notify_all();
}

void HandoverHost::AppendLog(const std::string& line) {
    handover_.RunOnGui([&] { guiHost_.AppendLog(line); });
}

void HandoverHost::DecodeConfigImage(const ImageBytes& image) {
    handover_.RunOnGui([&] { guiHost_.DecodeConfigImage(image); });
}

void HandoverHost::FirmwareProgress(std::uint32_t pagesAcknowledged) {
    handover_.RunOnGui([&] { guiHost_.FirmwareProgress(pagesAcknowledged); });
}

} // namespace korva
