#pragma once
// The emulated modules that the demo build and korva-cli's --demo option present: modules
// described "KORVA" whose EEPROM starts with the sample configuration, so that a read shows
// values of its own.

#include "sim/emulated_driver.h"

#include <vector>

namespace korva::sim {

// count modules, device i being NumberedDevice("KORVA", i). Throws std::invalid_argument for
// a negative count.
std::vector<EmulatedDevice> DemoModules(int count);

// Puts the sample configuration into the EEPROM of every module of driver.
void LoadSampleConfiguration(EmulatedDriver& driver);

} // namespace korva::sim
