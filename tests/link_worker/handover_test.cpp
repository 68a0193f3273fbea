/*
 * Checks that steps handed over by a worker thread run on the GUI thread, played here by the
 * test's own thread, while the worker waits. One test serves the steps in two ways, by blocking in
 * ServeUntil or by calling RunPending after a wake. The others cover the ways a wait can end early
 * or go wrong: a step from the GUI thread itself, Close, a throwing step, and a worker stopped
 * while it waits.
 */
#include "link/communication.h"
#include "link/handover.h"
#include "tests/link_worker/recording_sink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace korva::test {
namespace {

enum class Serving { ServeUntil, RunPendingOnWake };

std::string ServingName(Serving serving) {
    return serving == Serving::ServeUntil ? "ServeUntil" : "RunPendingOnWake";
}
void PrintTo(Serving serving, std::ostream* os) {
    *os << ServingName(serving);
}

class HandoverServing : public testing::TestWithParam<Serving> {};

TEST_P(HandoverServing, RunsStepsInOrderOnTheGuiThreadBeforeReleasingTheWorker) {
    constexpr int kSteps = 100;
    std::mutex mutex;
    std::condition_variable changed;
    int wakes = 0;
    bool workerDone = false;
    Handover handover([&] {
        std::lock_guard lock(mutex);
        ++wakes;
        changed.notify_all();
    });

    // Needs no lock: steps run one at a time on the test's thread, which also reads the lists
    // afterwards.
    std::vector<int> order; // written by steps only
    std::vector<std::thread::id> stepThreads;
    bool everyStepRanBeforeItsReturn = true; // written by the worker only
    std::thread worker([&] {
        for (int i = 0; i < kSteps; ++i) {
            bool ran = false;
            // The step writes to ran, a local of this loop pass, which works because the call
            // returns after the step has run. An early return would leave ran false.
            handover.WorkerEnd().RunOnClient([&, i] {
                order.push_back(i);
                stepThreads.push_back(std::this_thread::get_id());
                ran = true;
            });
            everyStepRanBeforeItsReturn = everyStepRanBeforeItsReturn && ran;
        }
        {
            std::lock_guard lock(mutex);
            workerDone = true;
        }
        changed.notify_all();
        // No step follows the last one to wake ServeUntil, so it must be told to test its
        // condition again. The flag is set first, or that test could miss it.
        handover.ClientEnd().Notify();
    });

    if (GetParam() == Serving::ServeUntil) {
        handover.ClientEnd().ServeUntil([&] {
            std::lock_guard lock(mutex);
            return workerDone;
        });
    } else {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return wakes > 0 || workerDone; });
            if (wakes == 0)
                break;
            // Reset before RunPending, so that a wake arriving meanwhile is kept. Clearing it
            // afterwards could wipe out the wake of a new step, and both threads would wait. The
            // lock is released because the wake callback takes it too.
            wakes = 0;
            lock.unlock();
            handover.ClientEnd().RunPending();
            lock.lock();
        }
    }
    worker.join();

    std::vector<int> expected(kSteps);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(stepThreads, std::vector<std::thread::id>(kSteps, std::this_thread::get_id()));
    EXPECT_TRUE(everyStepRanBeforeItsReturn);
}

INSTANTIATE_TEST_SUITE_P(GuiLoop, HandoverServing,
                         testing::Values(Serving::ServeUntil, Serving::RunPendingOnWake),
                         [](const auto& info) { return ServingName(info.param); });
// Queuing the step would block the very thread that has to serve it.
TEST(Handover, StepHandedOverOnTheGuiThreadRunsAtOnce) {
    bool woken = false;
    Handover handover([&] { woken = true; });
    bool ran = false;
    handover.WorkerEnd().RunOnClient([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(woken);
}

TEST(Handover, CloseReleasesTheWaiterAndRunsNothingMore) {
    std::promise<void> queued;
    // A promise can be set once, so a wake for the second step, handed over after Close, would
    // throw here.
    Handover handover([&] { queued.set_value(); });
    std::atomic<int> ran{0};
    std::thread worker([&] {
        handover.WorkerEnd().RunOnClient([&] { ++ran; });
        handover.WorkerEnd().RunOnClient([&] { ++ran; }); // returns at once: closed
    });
    ASSERT_EQ(queued.get_future().wait_for(kTestDeadline), std::future_status::ready);
    handover.ClientEnd().Close();
    worker.join();
    handover.ClientEnd().RunPending();
    EXPECT_EQ(ran.load(), 0);
}

// The exception leaves RunPending on the GUI thread, not RunOnClient on the worker. The join
// returns because the waiting worker is released all the same.
TEST(Handover, StepThatThrowsReleasesItsWaiterAndReachesTheGuiThread) {
    std::promise<void> queued;
    Handover handover([&] { queued.set_value(); });
    std::thread worker(
        [&] { handover.WorkerEnd().RunOnClient([] { throw std::runtime_error("step failed"); }); });
    ASSERT_EQ(queued.get_future().wait_for(kTestDeadline), std::future_status::ready);
    EXPECT_THROW(handover.ClientEnd().RunPending(), std::runtime_error);
    worker.join();
}

TEST(Handover, StoppingAWorkerBlockedOnTheGuiDoesNotDeadlock) {
    FakeDriver driver;
    PortSettings record;
    record.Handle = kFakeHandle;
    CommandBoard board;
    RecordingSink window;
    std::promise<void> workerWaits;
    std::once_flag firstWake;
    // Later steps may wake the GUI again, and setting the promise twice would throw.
    Handover handover([&] { std::call_once(firstWake, [&] { workerWaits.set_value(); }); });
    HandedOverSink host(handover.WorkerEnd(), window);
    TCommThread worker(driver, record, board, host, [&] { handover.ClientEnd().Notify(); });

    board.Post(Command::ConfigRead);
    worker.Start();
    ASSERT_EQ(workerWaits.get_future().wait_for(kTestDeadline), std::future_status::ready);

    worker.RequestStop();
    // The worker is waiting for the GUI, so joining it now would leave each thread waiting for the
    // other. Serving steps until it has finished lets it go; the Notify callback passed to the
    // worker makes this loop look at Finished again.
    handover.ClientEnd().ServeUntil([&] { return worker.Finished(); });
    worker.Join();
    handover.ClientEnd().Close();

    EXPECT_TRUE(worker.Finished());
    // The line the worker was blocked on is still delivered, and the stop adds no further one.
    EXPECT_EQ(window.Lines(), std::vector<std::string>{"Eeprom read request, page [0]."});
}

} // namespace
} // namespace korva::test
