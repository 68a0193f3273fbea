#pragma once
// Readable failure messages for the emulated devices' list entries.

#include "sim/emulated_driver.h"

#include <ostream>

namespace korva::sim {

inline void PrintTo(const EmulatedDevice& device, std::ostream* os) {
    *os << "{\"" << device.Description << "\", \"" << device.Serial << "\", \"" << device.Path
        << "\"}";
}

} // namespace korva::sim
