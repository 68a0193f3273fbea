#pragma once
// What discovery found among the FTDI devices, in words, so that the window's log, korva-cli's
// messages and its device list say it alike. A finding is said as a clause, with neither a
// capital nor a full stop ("no FTDI device is plugged in"): korva-cli joins clauses with "; ",
// the window's log makes a sentence of each.

#include "link/device_list.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

enum class Finding : std::uint8_t {
    NoModule,          // no KORVA module among the devices
    NoFtdiDevice,      // no device at all
    OtherDevices,      // devices whose names say they are no KORVA module
    UnreadableDevices, // devices whose names could not be read
    InUse,             // devices another program holds
    NoPermission,      // the chosen module may not be opened by this user
};

// The clause of a finding about count devices; device names the one device a finding about
// one device is said of ("KORVA KV000001 at 1-2", for InUse).
std::string Say(Finding finding, std::size_t count = 1, const std::string& device = {});
// The words beside such a device in a list of devices: "busy", "cannot be read: no
// permission?"; empty for a finding that is said of no single device.
std::string_view Label(Finding finding);
// A log line of a clause: a capital first, a full stop last.
std::string Sentence(std::string clause);
// Clauses as one message: "no KORVA module found; no FTDI device is plugged in".
std::string Joined(const std::vector<std::string>& clauses);

// "KORVA KV000001 at 1-2.3"; a serial number or path the device lacks is left out.
std::string ModuleName(const ListedDevice& device);

// What the devices are, when none of them is a KORVA module: none at all, how many are
// other devices, how many could not be read.
std::vector<std::string> WhatWasSeen(const std::vector<ListedDevice>& devices);
// What keeps devices from use: the KORVA modules another program holds, the devices that
// could not be read. Empty when nothing does.
std::vector<std::string> WhatStandsInTheWay(const std::vector<ListedDevice>& devices);

} // namespace korva
