/*
 * Checks the demo modules and their starting contents: DemoModules makes the list, an
 * EmulatedDriver is built from it, and LoadSampleConfiguration then fills the EEPROM of the
 * modules found there.
 */
#include "config/config_image.h"
#include "config/protocol.h"
#include "sim/demo_modules.h"

#include "sim/sample_configuration.h"
#include "tests/sim/emulated_device_print.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace korva::sim {
namespace {

TEST(DemoModules, AreKorvaModulesNumberedFromOne) {
    EXPECT_EQ(DemoModules(2), (std::vector<EmulatedDevice>{{"KORVA", "KV000001", "1-1"},
                                                           {"KORVA", "KV000002", "1-2"}}));
    EXPECT_TRUE(DemoModules(0).empty());
    EXPECT_THROW(DemoModules(-1), std::invalid_argument);
}

TEST(DemoModules, EveryModuleStartsWithTheSampleConfiguration) {
    std::vector<EmulatedDevice> devices = DemoModules(2);
    // With a cable between them the modules stand at 0 and 2, so loading has to go by what a
    // device is and not by counting from the front.
    devices.insert(devices.begin() + 1, {"FT232R USB UART", "A50285BI", "2-1"}); // no module
    EmulatedDriver driver(devices);
    LoadSampleConfiguration(driver);
    ASSERT_EQ(driver.ModuleDevices(), (std::vector<int>{0, 2}));
    EXPECT_EQ(driver.Eeprom(0), SampleConfiguration());
    EXPECT_EQ(driver.Eeprom(2), SampleConfiguration());
}

} // namespace
} // namespace korva::sim
