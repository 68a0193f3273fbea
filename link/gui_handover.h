#pragma once
// Steps that the worker thread hands to the GUI thread and waits on: the worker never touches
// the window itself, and its steps run on the GUI thread in the order issued.
//
// Stopping the worker while the window lives: the worker may be blocked in RunOnGui, so the
// GUI thread must keep serving while it waits for the worker to end:
//     worker.RequestStop();
//     handover.ServeUntil([&] { return worker.Finished(); });  // woken by Notify()
//     worker.Join();
//     handover.Close();
// The worker's end must call Notify() (TCommThread's onFinished), so that ServeUntil sees it.

#include "link/worker_host.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace korva {

class GuiHandover {
public:
    // Constructed on the GUI thread. wakeGui is called on the worker thread after a step is
    // queued, to ask the GUI thread to call RunPending() soon (the window posts an event); it
    // runs under the handover's lock, so it must not call back into the handover, and it is
    // never called once Close has returned.
    explicit GuiHandover(std::function<void()> wakeGui);
    ~GuiHandover();
    GuiHandover(const GuiHandover&) = delete;
    GuiHandover& operator=(const GuiHandover&) = delete;

    // Worker side: queues step and blocks until it has run or the handover is closed. Called
    // on the GUI thread, runs step at once; after Close, returns at once without running it.
    void RunOnGui(std::function<void()> step);

    // GUI side: runs every queued step in order and releases its waiter. A step that throws
    // releases its waiter too, and the exception leaves RunPending or ServeUntil.
    void RunPending();
    // GUI side: runs handed-over steps as they come until done() holds. Sleeps on a condition
    // variable in between; done() is tested again when a step is queued or Notify() is called.
    void ServeUntil(const std::function<bool()>& done);
    // Wakes ServeUntil to test done() again; call after what done() watches has changed.
    void Notify();
    // No more steps run: queued ones are dropped, their waiters released, and later RunOnGui
    // calls return at once.
    void Close();

private:
    enum class StepState { Queued, Running, Done };
    struct Step {
        std::function<void()> run;
        StepState state = StepState::Queued;
    };

    // Runs the queued steps; lock is held on entry and on return, released while a step runs.
    void RunQueued(std::unique_lock<std::mutex>& lock);
    // Marks a step run and releases its waiter; lock held.
    void Finish(Step& step);

    const std::function<void()> wakeGui_;
    const std::thread::id guiThread_;
    std::mutex mutex_;
    std::condition_variable stepQueued_; // also signalled by Notify and Close
    std::condition_variable stepFinished_;
    std::deque<Step*> queue_;
    bool closed_ = false;
};

// A WorkerHost for the worker thread that carries each call out with another WorkerHost (the
// window's) on the GUI thread.
class HandoverHost : public WorkerHost {
public:
    HandoverHost(GuiHandover& handover, WorkerHost& guiHost)
        : handover_(handover), guiHost_(guiHost) {}

    void AppendLog(const std::string& line) override;
    void DecodeConfigImage(const ImageBytes& image) override;
    void FirmwareProgress(std::uint32_t pagesAcknowledged) override;

private:
    GuiHandover& handover_;
    WorkerHost& guiHost_;
};

} // namespace korva
