#pragma once
// Finding the KORVA module among the FTDI devices, opening it and applying the fixed line
// settings. Runs on the GUI thread during Connect; the driver is passed in.

#include "link/ft_driver.h"
#include "link/port_settings.h"

#include <string_view>

namespace korva {

// The module's USB product string; matched as a whole, with case.
inline constexpr std::string_view kModuleDescription = "KORVA";

// True and the device-list position of the first device described exactly "KORVA".
// A failed or zero count, or a failed list query, means not found. Every position of the
// driver's list is searched, also those beyond the device table (see OpenDevice).
bool FindDevice(FtDriver& driver, int& position);

// Opens the device at position, writes the settings used at open into table[position]
// (every field but Handle), applies them, reads the modem lines and stores the handle last.
// False when the open, a tested set-up step or the modem status read fails; a handle that
// was opened is closed again. A position outside the table (below 0 or 16 and above) is
// refused without calling the driver, so nothing is written outside the table.
// openStatus, when given, receives the status of the open call (FT_OK once the device was
// opened, even if its set-up failed afterwards); FT_INVALID_PARAMETER for a refused position.
// The caller uses it to tell a permission failure (FT_ACCESS_DENIED) from other failures.
bool OpenDevice(FtDriver& driver, DeviceTable& table, int position,
                FT_STATUS* openStatus = nullptr);

// Applies settings to the open handle in ten steps; true when the first five (reset, baud
// rate, data characteristics, flow control, special characters) succeed. The results of
// the last five (event notification, DTR, RTS, timeouts, purge) are not examined.
bool ApplyPortSettings(FtDriver& driver, FT_HANDLE handle, const PortSettings& settings);

} // namespace korva
