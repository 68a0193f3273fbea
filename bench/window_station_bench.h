#pragma once
// korva-station's window with its bench, in this process: on the production libftdi1 driver
// and the emulated FT232R bus for MeasureStation, and on emulated modules at no wire pace for
// a soak that stands for a bench's long day.

#include "bench/station_bench.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

namespace korva::bench {

// The window on the libftdi1 driver, its run started; its files (configuration, trace log) in
// folder. On DISPLAY's X server, else offscreen.
std::unique_ptr<StationHost> WindowStation(const std::filesystem::path& folder);

struct SoakSample {
    double At = 0; // seconds since the soak began
    std::size_t PlugIns = 0;
    long RssKiB = 0;
    int OpenFiles = 0;
};

// Sixteen demo modules plugged in together, written, unplugged, again and again for duration;
// the process's memory and open files after the first round, halfway and at the end.
// Throws std::runtime_error when a round is not served in time or a module fails.
std::vector<SoakSample> SoakWindowStation(Seconds duration, const std::filesystem::path& folder);

} // namespace korva::bench
