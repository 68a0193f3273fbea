#pragma once
// korva-cli's station, in this process, on the production libftdi1 driver and the emulated
// FT232R bus: modules plugged in at the wire's pace while the station watches.

#include "bench/worker_bench.h"

#include <vector>

namespace korva::bench {

// Modules that arrive together in the measurement: a full bench of cables.
inline constexpr int kStationTogether = 16;
// How often they arrive together; the figure is the median.
inline constexpr int kStationTogetherRuns = 3;

struct StationFigures {
    std::vector<double> FirstFrame; // seconds from each arrival to the module's first frame
    std::vector<double> One;        // seconds from a lone module's arrival to its result
    std::vector<double> Together;   // seconds from modules arriving together to the last result
    double IdleCpuPercentOfOneCore = 0;
    Seconds IdleWindow{};
};

// Throws std::runtime_error when a module is not served in time or a result is not ok.
StationFigures MeasureStation(int lone, Seconds idleWindow);

} // namespace korva::bench
