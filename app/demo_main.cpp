// The configurator on an emulated KORVA module: the same window, no hardware needed. The
// module answers at the real 9600 baud pace and holds a sample configuration to read back.

#include "app/startup.h"

#include "sim/demo_modules.h"
#include "sim/emulated_driver.h"

int main(int argc, char** argv) {
    korva::sim::EmulatedDriver driver({"FT232R USB UART", "KORVA"},
                                      korva::sim::LineTiming::Wire9600);
    korva::sim::LoadSampleConfiguration(driver);
    return RunConfigurator(argc, argv, driver,
                           {"korva-configurator-demo", "org.korva.Configurator.Demo",
                            "an emulated module and cable (no libftdi1)", true});
}
