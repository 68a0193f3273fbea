#pragma once
// Steps that the worker thread hands to its client's thread and waits on: the worker never
// touches the client's objects itself, and its steps run on the client's thread in the order
// issued. The two ends are distinct types, so that neither can be passed for the other.
//
// Stopping the worker while the client lives: the worker may be blocked in RunOnClient, so the
// client's thread must keep serving while it waits for the worker to end:
//     worker.RequestStop();
//     client.ServeUntil([&] { return worker.Finished(); });  // woken by Notify()
//     worker.Join();
//     client.Close();
// The worker's end must call Notify() (TCommThread's onFinished), so that ServeUntil sees it.

#include "link/session_events.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace korva {

class HandoverWorkerEnd;
class HandoverClientEnd;

using Deadline = std::chrono::steady_clock::time_point;

class Handover {
public:
    // Constructed on the client's thread. wake is called on the worker thread after a step is
    // queued, to ask the client's thread to call RunPending() soon; it runs under the
    // handover's lock, so it must not call back into the handover, and it is never called
    // once Close has returned.
    explicit Handover(std::function<void()> wake);
    ~Handover();
    Handover(const Handover&) = delete;
    Handover& operator=(const Handover&) = delete;

    HandoverWorkerEnd WorkerEnd();
    HandoverClientEnd ClientEnd();

private:
    friend class HandoverWorkerEnd;
    friend class HandoverClientEnd;

    enum class StepState { Queued, Running, Done };
    struct Step {
        std::function<void()> run;
        StepState state = StepState::Queued;
    };

    void RunOnClient(std::function<void()> step);
    void RunPending();
    bool ServeUntil(const std::function<bool()>& done, std::optional<Deadline> deadline);
    void Notify();
    void Close();
    // Runs the queued steps; lock is held on entry and on return, released while a step runs.
    void RunQueued(std::unique_lock<std::mutex>& lock);
    // Marks a step run and releases its waiter; lock held.
    void Finish(Step& step);

    const std::function<void()> wake_;
    const std::thread::id clientThread_;
    std::mutex mutex_;
    std::condition_variable stepQueued_; // also signalled by Notify and Close
    std::condition_variable stepFinished_;
    std::deque<Step*> queue_;
    bool closed_ = false;
};

// The worker's end.
class HandoverWorkerEnd {
public:
    // Queues step and blocks until it has run or the handover is closed. Called on the
    // client's thread, runs step at once; after Close, returns at once without running it.
    void RunOnClient(std::function<void()> step) const { handover_->RunOnClient(std::move(step)); }

private:
    friend class Handover;
    explicit HandoverWorkerEnd(Handover& handover) : handover_(&handover) {}
    Handover* handover_;
};

// The client's end; every call on the client's thread but Notify.
class HandoverClientEnd {
public:
    // Runs every queued step in order and releases its waiter. A step that throws releases its
    // waiter too, and the exception leaves RunPending or ServeUntil.
    void RunPending() const { handover_->RunPending(); }
    // Runs handed-over steps as they come until done() holds, or until the deadline when one is
    // given; returns done(). Sleeps on a condition variable in between; done() is tested again
    // when a step is queued or Notify() is called.
    bool ServeUntil(const std::function<bool()>& done,
                    std::optional<Deadline> deadline = std::nullopt) const {
        return handover_->ServeUntil(done, deadline);
    }
    // Wakes ServeUntil to test done() again; any thread.
    void Notify() const { handover_->Notify(); }
    // No more steps run: queued ones are dropped, their waiters released, and later
    // RunOnClient calls return at once.
    void Close() const { handover_->Close(); }

private:
    friend class Handover;
    explicit HandoverClientEnd(Handover& handover) : handover_(&handover) {}
    Handover* handover_;
};

// A sink for the worker thread that carries every event out with the client's sink on the
// client's thread.
class HandedOverSink : public SessionSink {
public:
    HandedOverSink(HandoverWorkerEnd worker, SessionSink& clientSink)
        : worker_(worker), clientSink_(clientSink) {}

    void OnEvent(const SessionEvent& event) override {
        worker_.RunOnClient([&] { clientSink_.OnEvent(event); });
    }

private:
    HandoverWorkerEnd worker_;
    SessionSink& clientSink_;
};

} // namespace korva
