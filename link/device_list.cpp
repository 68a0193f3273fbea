/*
 * Turns the driver's raw device nodes into ListedDevice records and picks one of them by module
 * name, position, serial or path. The count query comes first because the list query's buffer is
 * sized from it. A record's position is its node's index, and that is the number Choose hands back
 * for opening. TryListDevices keeps a failed query apart from an empty list; ListDevices folds
 * both into an empty one.
 */
#include "link/device_list.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace korva {
namespace {

// A node's text field, which need not be terminated within its size.
template <std::size_t N> std::string Text(const char (&field)[N]) {
    // strnlen stops at N, so a field filled to its last byte, such as 16 serial characters with no
    // zero, is not read past its end.
    return std::string(field, strnlen(field, N));
}

} // namespace

std::optional<std::vector<ListedDevice>> TryListDevices(FtDriver& driver) {
    DWORD count = 0;
    if (driver.FT_CreateDeviceInfoList(&count) != FT_OK)
        return std::nullopt;
    if (count == 0)
        return std::vector<ListedDevice>{};
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
    // count goes in as the room in nodes and comes back as the number filled: with room for 3 and
    // 2 filled, the list is cut to 2 below, so no zeroed node is listed as a device.
    if (driver.FT_GetDeviceInfoList(nodes.data(), &count) != FT_OK)
        return std::nullopt;
    // The driver reports how many nodes it filled; never more than there is room for.
    nodes.resize(std::min<std::size_t>(count, nodes.size()));

    std::vector<ListedDevice> devices;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const FT_DEVICE_LIST_INFO_NODE& node = nodes[i];
        ListedDevice device;
        device.Position = static_cast<int>(i);
        device.Path = Text(node.UsbPath);
        device.Serial = Text(node.SerialNumber);
        device.Description = Text(node.Description);
        device.IsModule = device.Description == kModuleDescription;
        device.Busy = (node.Flags & FT_FLAGS_OPENED) != 0;
        device.Readable = (node.Flags & FT_FLAGS_NAME_UNREADABLE) == 0;
        devices.push_back(std::move(device));
    }
    return devices;
}

std::vector<ListedDevice> ListDevices(FtDriver& driver) {
    return TryListDevices(driver).value_or(std::vector<ListedDevice>{});
}

std::optional<int> Choose(const std::vector<ListedDevice>& devices, const DeviceChoice& choice) {
    // The first match in list order wins, so of two modules the one at the lower position is
    // chosen.
    const auto chosen = std::ranges::find_if(devices, [&](const ListedDevice& device) {
        switch (choice.Kind) {
        case DeviceChoice::By::FirstModule:
            return device.IsModule;
        case DeviceChoice::By::Position:
            return device.Position == choice.Position;
        case DeviceChoice::By::Serial:
            // An empty text matches nothing; otherwise it would pick the first device whose serial
            // is blank.
            return !choice.Text.empty() && device.Serial == choice.Text;
        case DeviceChoice::By::Path:
            return !choice.Text.empty() && device.Path == choice.Text;
        }
        return false;
    });
    if (chosen == devices.end())
        return std::nullopt;
    return chosen->Position;
}

} // namespace korva
