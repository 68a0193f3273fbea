#pragma once
// korva-cli's station, in this process, on the production libftdi1 driver and the emulated
// FT232R bus: modules plugged in at the wire's pace while the station watches.

#include "bench/worker_bench.h"

#include <vector>

namespace korva::bench {

// Modules that arrive together in the measurement.
inline constexpr int kStationTogether = 4;

struct StationFigures {
    std::vector<double> FirstFrame; // seconds from each arrival to the module's first frame
    std::vector<double> One;        // seconds from a lone module's arrival to its result
    Seconds Four{};                 // from four modules arriving together to the last result
    double IdleCpuPercentOfOneCore = 0;
    Seconds IdleWindow{};
};

// Throws std::runtime_error when a module is not served in time or a result is not ok.
StationFigures MeasureStation(int lone, Seconds idleWindow);

} // namespace korva::bench
