#include "sim/arrival_schedule.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace korva::sim {
namespace {

// How often a wait looks at the device again.
constexpr std::chrono::milliseconds kLook{20};

// Waits until done() holds or the limit has passed; false when the schedule is stopped first.
bool WaitFor(const std::stop_token& stop, std::chrono::milliseconds limit,
             const std::function<bool()>& done) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        if (wake.wait_for(lock, stop, kLook, [&] { return stop.stop_requested(); }))
            return false;
    return !stop.stop_requested();
}

} // namespace

ArrivalSchedule::ArrivalSchedule(EmulatedDriver& driver, ArrivalTiming timing)
    : driver_(driver), timing_(timing) {
    for (int device : driver_.ModuleDevices())
        driver_.Unplug(device);
    thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
}

void ArrivalSchedule::Run(const std::stop_token& stop) {
    const auto never = [] { return false; };
    for (int device : driver_.ModuleDevices()) {
        if (!WaitFor(stop, timing_.Gap, never))
            return;
        const std::uint64_t framesBefore = driver_.Counters(device).FramesReceived;
        driver_.Replug(device);
        // Served: the module has taken frames and its cable has been let go.
        const auto served = [&] {
            return driver_.Counters(device).FramesReceived > framesBefore &&
                   !driver_.IsOpen(device);
        };
        if (!WaitFor(stop, timing_.Unserved, served) || !WaitFor(stop, timing_.Stay, never))
            return;
        driver_.Unplug(device);
    }
}

} // namespace korva::sim
