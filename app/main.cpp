// The configurator for a real KORVA module on the USB cable.

#include "app/startup.h"

#include "link/ftdi_driver.h"

int main(int argc, char** argv) {
    korva::FtdiDriver driver;
    return RunConfigurator(argc, argv, driver,
                           {"korva-configurator", "org.korva.Configurator",
                            "libftdi1 " + korva::FtdiLibraryVersion()});
}
