/*
 * Answers each cable's store queries from its emulator: EmulatedCable asks its own driver,
 * UsbCable the shared bus, by the number Plug returned.
 */
#include "bench/bench_cables.h"

#include "link/device_list.h"
#include "sim/usb/emulated_usb_bus.h"

namespace korva::bench {
namespace {

// The emulated driver's only device: the module.
constexpr int kModuleDevice = 0;

sim::EmulatedUsbBus& Bus() {
    return sim::EmulatedUsbBus::Instance();
}

} // namespace

EmulatedCable::EmulatedCable()
    : driver_({std::string(kModuleDescription)}, sim::LineTiming::Wire9600) {}

ImageBytes EmulatedCable::Eeprom() {
    return driver_.Eeprom(kModuleDevice);
}

FirmwareBytes EmulatedCable::Firmware() {
    return driver_.Firmware(kModuleDevice);
}

// device_ is declared before driver_, so the module is plugged in before the driver is
// constructed.
UsbCable::UsbCable() : device_(Bus().Plug({})) {}

UsbCable::~UsbCable() {
    Bus().Unplug(device_);
}

ImageBytes UsbCable::Eeprom() {
    return Bus().Eeprom(device_);
}

FirmwareBytes UsbCable::Firmware() {
    return Bus().Firmware(device_);
}

} // namespace korva::bench
