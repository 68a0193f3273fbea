/*
 * Builds numbered emulated modules and fills the EEPROM of each module in a driver with the same
 * sample image.
 */
#include "sim/demo_modules.h"

#include "sim/sample_configuration.h"

#include <stdexcept>
#include <string>

namespace korva::sim {

std::vector<EmulatedDevice> DemoModules(int count) {
    // Refused before the cast below, which would turn -1 into the largest size there is.
    if (count < 0)
        throw std::invalid_argument("a negative number of modules: " + std::to_string(count));
    std::vector<EmulatedDevice> modules;
    modules.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        modules.push_back(NumberedDevice(std::string(kModuleProduct), i));
    return modules;
}

void LoadSampleConfiguration(EmulatedDriver& driver) {
    const ImageBytes sample = SampleConfiguration();
    for (int device : driver.ModuleDevices())
        driver.SetEeprom(device, sample);
}

} // namespace korva::sim
