#pragma once
// The FTDI devices the driver lists, and choosing one: the first module, or one by its list
// position, its FTDI serial number or its USB bus-port path.

#include "link/ft_driver.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

// The module's USB product string; matched as a whole, with case.
inline constexpr std::string_view kModuleDescription = "KORVA";

struct ListedDevice {
    int Position = 0;
    std::string Path;   // USB bus-port path, "1-2.3"
    std::string Serial; // FTDI serial number
    std::string Description;
    bool IsModule = false; // described exactly "KORVA"
    bool Busy = false;     // held open, by this program or another
    bool Readable = true;  // false: its name could not be read, most likely for lack of access
};

// The driver's list; nothing when the count or the list query fails.
std::optional<std::vector<ListedDevice>> TryListDevices(FtDriver& driver);
// The driver's list; empty when the count or the list query fails or finds nothing.
std::vector<ListedDevice> ListDevices(FtDriver& driver);

struct DeviceChoice {
    enum class By : std::uint8_t { FirstModule, Position, Serial, Path };
    By Kind = By::FirstModule;
    int Position = 0;
    std::string Text; // the serial number or path

    static DeviceChoice FirstModule() { return {}; }
    static DeviceChoice AtPosition(int position) { return {By::Position, position, {}}; }
    static DeviceChoice WithSerial(std::string serial) {
        return {By::Serial, 0, std::move(serial)};
    }
    static DeviceChoice AtPath(std::string path) { return {By::Path, 0, std::move(path)}; }
};

// The list position of the chosen device, or nothing when it is not listed.
std::optional<int> Choose(const std::vector<ListedDevice>& devices, const DeviceChoice& choice);

} // namespace korva
