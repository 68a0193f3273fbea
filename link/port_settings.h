#pragma once
// One device's serial settings, line states and driver handle, and the window's table of them
// indexed by device-list position. A session without such a table keeps its one record itself.

#include "link/ft_driver.h"

#include <array>
#include <cstdint>

namespace korva {

struct PortSettings {
    std::int32_t BaudIndex = 0;     // not consulted: the line always runs at 9600 baud
    std::int32_t DataBitsIndex = 0; // word length = low byte + 7
    std::int32_t StopBitsIndex = 0; // 1: two stop bits; otherwise one
    std::int32_t Parity = 0;        // low byte goes to the driver as the parity code
    std::int32_t FlowControl = 0;   // 0 none, 1 RTS/CTS, 2 DTR/DSR, 3 XON/XOFF
    std::uint8_t XonChar = 0;
    std::uint8_t XoffChar = 0;
    std::uint8_t EventChar = 0;
    std::uint8_t ErrorChar = 0;
    std::int32_t EventCharEnabled = 0;
    std::int32_t ErrorCharEnabled = 0;
    std::int32_t Rts = 0;
    std::int32_t Dtr = 0;
    std::int32_t Cts = 0; // read after set-up, information only
    std::int32_t Dsr = 0;
    std::int32_t Reserved1 = 0;
    std::int32_t Reserved2 = 0;
    std::int32_t ReadTimeout = 0;  // ms
    std::int32_t WriteTimeout = 0; // ms
    std::int32_t EventMask = 0;
    FT_HANDLE Handle = kNoHandle;
};

inline constexpr int kDeviceTableSize = 16;
using DeviceTable = std::array<PortSettings, kDeviceTableSize>;

} // namespace korva
