#pragma once
// Emulated modules arriving at a bench one after another, for korva-cli station --demo: each
// is plugged in once the one before has left, and leaves a little after it has been served
// (opened and closed again), or after a while when nothing opens it.

#include "sim/emulated_driver.h"

#include <chrono>
#include <stop_token>
#include <thread>

namespace korva::sim {

struct ArrivalTiming {
    std::chrono::milliseconds Gap{800};        // from one module's leaving to the next arriving
    std::chrono::milliseconds Stay{1200};      // from being served to leaving
    std::chrono::milliseconds Unserved{20000}; // leaving when nothing has opened it by then
};

class ArrivalSchedule {
public:
    // Unplugs every device of driver at once; they arrive in index order.
    explicit ArrivalSchedule(EmulatedDriver& driver, ArrivalTiming timing = {});
    // Stops the schedule where it stands.
    ~ArrivalSchedule() = default;
    ArrivalSchedule(const ArrivalSchedule&) = delete;
    ArrivalSchedule& operator=(const ArrivalSchedule&) = delete;

private:
    void Run(const std::stop_token& stop);

    EmulatedDriver& driver_;
    ArrivalTiming timing_;
    std::jthread thread_;
};

} // namespace korva::sim
