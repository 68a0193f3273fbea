#pragma once
// The two cables the benchmark runs the worker through, each with the emulated module at its
// end: the emulated driver, which hands a byte over the moment it has crossed the wire, and
// the production libftdi1 driver on the emulated FT232R bus, where the chip's packets and
// latency timer stand between the wire and the driver as on real hardware.

#include "config/config_image.h"
#include "link/command_board.h"
#include "link/ft_driver.h"
#include "link/ftdi_driver.h"
#include "sim/emulated_driver.h"

#include <string>

namespace korva::bench {

class BenchCable {
public:
    virtual ~BenchCable() = default;
    virtual std::string Name() const = 0;
    virtual FtDriver& Driver() = 0;
    // The module's stores, to check what a transfer left there.
    virtual ImageBytes Eeprom() = 0;
    virtual FirmwareBytes Firmware() = 0;
};

class EmulatedCable final : public BenchCable {
public:
    EmulatedCable();
    std::string Name() const override { return "emulated driver"; }
    FtDriver& Driver() override { return driver_; }
    ImageBytes Eeprom() override;
    FirmwareBytes Firmware() override;

private:
    sim::EmulatedDriver driver_;
};

class UsbCable final : public BenchCable {
public:
    // Plugs the module's FT232R into the emulated bus.
    UsbCable();
    ~UsbCable() override;
    std::string Name() const override { return "libftdi1, emulated FT232R"; }
    FtDriver& Driver() override { return driver_; }
    ImageBytes Eeprom() override;
    FirmwareBytes Firmware() override;

private:
    int device_;
    FtdiDriver driver_;
};

} // namespace korva::bench
