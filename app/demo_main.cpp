// The configurator on an emulated KORVA module: the same window, no hardware needed. The
// module answers at the real 9600 baud pace and holds a sample configuration to read back.

#include "startup.h"

#include "sim/emulated_driver.h"
#include "sim/sample_configuration.h"

int main(int argc, char** argv) {
    constexpr int kModuleDevice = 1;
    korva::sim::EmulatedDriver driver({"FT232R USB UART", "KORVA"},
                                      korva::sim::LineTiming::Wire9600);
    driver.SetEeprom(kModuleDevice, korva::sim::SampleConfiguration());
    return RunConfigurator(argc, argv, driver, "org.korva.Configurator.Demo");
}
