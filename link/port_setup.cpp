#include "link/port_setup.h"

#include "link/device_list.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace korva {
namespace {

// The line always runs at this rate; PortSettings::BaudIndex is not consulted.
constexpr DWORD kBaudRate = 9600;
// PortSettings::DataBitsIndex holds the word length minus this.
constexpr UCHAR kWordLengthBase = 7;
// PortSettings::StopBitsIndex selecting two stop bits; every other value gives one.
constexpr std::int32_t kTwoStopBitsIndex = 1;

// Driver flow-control mode for each PortSettings::FlowControl selector; any other selector
// gives no flow control.
constexpr USHORT kFlowModes[] = {FT_FLOW_NONE, FT_FLOW_RTS_CTS, FT_FLOW_DTR_DSR, FT_FLOW_XON_XOFF};

// The settings written into the record when the device is opened.
PortSettings SettingsAtOpen() {
    PortSettings s;
    s.BaudIndex = 5;
    s.DataBitsIndex = 1; // 8 data bits
    s.StopBitsIndex = 0; // one stop bit
    s.Parity = 0;        // none
    s.FlowControl = 0;   // none
    s.XonChar = 0x11;
    s.XoffChar = 0x13;
    s.EventChar = 0;
    s.ErrorChar = 0;
    s.EventCharEnabled = 0;
    s.ErrorCharEnabled = 0;
    s.Rts = 1;
    s.Dtr = 1;
    s.Cts = 0;
    s.Dsr = 0;
    s.Reserved1 = 0;
    s.Reserved2 = 0;
    s.ReadTimeout = 300;
    s.WriteTimeout = 300;
    s.EventMask = 0;
    return s;
}

UCHAR LowByte(std::int32_t value) {
    return static_cast<UCHAR>(value & 0xFF);
}

UCHAR Flag(std::int32_t value) {
    return value != 0 ? 1 : 0;
}

USHORT FlowMode(std::int32_t selector) {
    if (selector < 0 || selector >= static_cast<std::int32_t>(std::size(kFlowModes)))
        return FT_FLOW_NONE;
    return kFlowModes[selector];
}

// A position that cannot be opened: the driver is not asked.
bool Refuse(FT_STATUS* openStatus) {
    if (openStatus)
        *openStatus = FT_INVALID_PARAMETER;
    return false;
}

} // namespace

bool ApplyPortSettings(FtDriver& driver, FT_HANDLE handle, const PortSettings& s) {
    if (driver.FT_ResetDevice(handle) != FT_OK)
        return false;
    if (driver.FT_SetBaudRate(handle, kBaudRate) != FT_OK)
        return false;

    const UCHAR wordLength = static_cast<UCHAR>(LowByte(s.DataBitsIndex) + kWordLengthBase);
    const UCHAR stopBits = s.StopBitsIndex == kTwoStopBitsIndex ? FT_STOP_BITS_2 : FT_STOP_BITS_1;
    if (driver.FT_SetDataCharacteristics(handle, wordLength, stopBits, LowByte(s.Parity)) != FT_OK)
        return false;

    const USHORT mode = FlowMode(s.FlowControl);
    const bool xonXoff = mode == FT_FLOW_XON_XOFF;
    if (driver.FT_SetFlowControl(handle, mode, xonXoff ? s.XonChar : 0, xonXoff ? s.XoffChar : 0) !=
        FT_OK)
        return false;

    if (driver.FT_SetChars(handle, s.EventChar, Flag(s.EventCharEnabled), s.ErrorChar,
                           Flag(s.ErrorCharEnabled)) != FT_OK)
        return false;

    // The remaining steps do not decide the outcome: a driver that cannot do one of them
    // still carries the line.
    driver.FT_SetEventNotification(handle, static_cast<DWORD>(s.EventMask), nullptr);
    if (s.Dtr != 0)
        driver.FT_SetDtr(handle);
    else
        driver.FT_ClrDtr(handle);
    if (s.Rts != 0)
        driver.FT_SetRts(handle);
    else
        driver.FT_ClrRts(handle);
    driver.FT_SetTimeouts(handle, static_cast<DWORD>(s.ReadTimeout),
                          static_cast<DWORD>(s.WriteTimeout));
    driver.FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX);
    return true;
}

bool OpenDevice(FtDriver& driver, PortSettings& record, int position, FT_STATUS* openStatus) {
    if (position < 0)
        return Refuse(openStatus);

    FT_HANDLE handle = kNoHandle;
    const FT_STATUS status = driver.FT_Open(position, &handle);
    if (openStatus)
        *openStatus = status;
    if (status != FT_OK)
        return false;

    const FT_HANDLE earlierHandle = record.Handle;
    record = SettingsAtOpen();
    record.Handle = earlierHandle;

    DWORD modemStatus = 0;
    if (!ApplyPortSettings(driver, handle, record) ||
        driver.FT_GetModemStatus(handle, &modemStatus) != FT_OK) {
        driver.FT_Close(handle);
        return false;
    }
    record.Cts = (modemStatus & kModemStatusCts) != 0 ? 1 : 0;
    record.Dsr = (modemStatus & kModemStatusDsr) != 0 ? 1 : 0;
    record.Handle = handle;
    return true;
}

bool OpenDevice(FtDriver& driver, DeviceTable& table, int position, FT_STATUS* openStatus) {
    if (position < 0 || position >= kDeviceTableSize)
        return Refuse(openStatus);
    return OpenDevice(driver, table[static_cast<std::size_t>(position)], position, openStatus);
}

} // namespace korva
