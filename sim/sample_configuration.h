#pragma once
// A complete, sealed configuration for the emulated module's EEPROM (the demo build preloads
// it), so that a configuration read shows values that differ from the pages' start-up ones.

#include "config/config_image.h"

namespace korva::sim {

// PIN 1234, two administrator numbers, inputs 1, 2 and 5 on, own texts for every channel.
// Texts hold only lower-case letters, digits and spaces; numbers only digits.
ImageBytes SampleConfiguration();

} // namespace korva::sim
