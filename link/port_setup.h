#pragma once
// Finding the KORVA module among the FTDI devices, opening it and applying the fixed line
// settings. Runs on the GUI thread during Connect; the driver is passed in.

#include "link/ft_driver.h"
#include "link/port_settings.h"

namespace korva {

// Opens the device at position, any position of the driver's list, writes the settings used
// at open into record (every field but Handle), applies them, reads the modem lines and stores
// the handle last. False when the open, a tested set-up step or the modem status read fails;
// a handle that was opened is closed again. A negative position is refused without calling
// the driver. openStatus, when given, receives the status of the open call (FT_OK once the
// device was opened, even if its set-up failed afterwards); FT_INVALID_PARAMETER for a refused
// position. The caller uses it to tell a permission failure (FT_ACCESS_DENIED) from others.
bool OpenDevice(FtDriver& driver, PortSettings& record, int position,
                FT_STATUS* openStatus = nullptr);
// The same into table[position], the window's device table: a position outside it (16 and
// above) is refused as a negative one is, so nothing is written outside the table.
bool OpenDevice(FtDriver& driver, DeviceTable& table, int position,
                FT_STATUS* openStatus = nullptr);

// Applies settings to the open handle in ten steps; true when the first five (reset, baud
// rate, data characteristics, flow control, special characters) succeed. The results of
// the last five (event notification, DTR, RTS, timeouts, purge) are not examined.
bool ApplyPortSettings(FtDriver& driver, FT_HANDLE handle, const PortSettings& settings);

} // namespace korva
