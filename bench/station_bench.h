#pragma once
// korva-cli's station, in this process, on the production libftdi1 driver and the emulated
// FT232R bus: modules plugged in at the wire's pace while the station watches.

#include "bench/worker_bench.h"

#include <functional>
#include <memory>
#include <vector>

namespace korva::bench {

// Modules that arrive together in the measurement: a full bench of cables.
inline constexpr int kStationTogether = 16;
// How often they arrive together; the figure is the median.
inline constexpr int kStationTogetherRuns = 3;

struct StationFigures {
    std::vector<double> FirstFrame;     // seconds from each arrival to the module's first frame
    std::vector<double> One;            // seconds from a lone module's arrival to its result
    std::vector<double> Together;       // seconds from modules arriving together to the last result
    double IdleCpuPercentOfOneCore = 0; // nothing plugged in
    double FinishedCpuPercentOfOneCore = 0; // sixteen served modules still plugged in
    Seconds IdleWindow{};
};

// The station that the benchmark plugs modules in for, on the libftdi1 driver: korva-cli's,
// or the window's with its event loop.
class StationHost {
public:
    virtual ~StationHost() = default;
    // Lets time pass on the benchmark's thread: a sleep, or the window's event loop.
    virtual void Pass(Seconds time) = 0;
    // Ends the station; whether it had results for count plug-ins, every one ok.
    virtual bool EndedWithOk(std::size_t count) = 0;
};

// Lets time pass on station until done, or throws std::runtime_error saying what did not happen.
void WaitUntil(StationHost& station, const std::function<bool()>& done, const char* what);

// Throws std::runtime_error when a module is not served in time or a result is not ok.
StationFigures MeasureStation(int lone, Seconds idleWindow, StationHost& station);
// korva-cli's station, on a thread of its own.
std::unique_ptr<StationHost> CliStation();

} // namespace korva::bench
