#pragma once
// The FTDI driver operations the configurator uses, under their D2XX names.
// Every operation returns a status, FT_OK (0) for success. A handle is opaque; 0 means none.
// Implementations: the libftdi1 driver (link/ftdi_driver.h) and the emulated module (sim/).

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace korva {

using FT_STATUS = std::uint32_t;
using FT_HANDLE = std::uintptr_t;
using DWORD = std::uint32_t;
using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;

enum FtStatusCode : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INVALID_PARAMETER = 6,
    FT_OTHER_ERROR = 18,
    // Not in D2XX: the device exists but this user may not open it (USB device node permissions).
    FT_ACCESS_DENIED = 0x100,
    // Not in D2XX: the device is held open by another program or session.
    FT_DEVICE_BUSY = 0x101,
};

inline constexpr FT_HANDLE kNoHandle = 0;

// FT_SetDataCharacteristics
inline constexpr UCHAR FT_BITS_8 = 8;
inline constexpr UCHAR FT_STOP_BITS_1 = 0;
inline constexpr UCHAR FT_STOP_BITS_2 = 2;
inline constexpr UCHAR FT_PARITY_NONE = 0;
// FT_SetFlowControl
inline constexpr USHORT FT_FLOW_NONE = 0x0000;
inline constexpr USHORT FT_FLOW_RTS_CTS = 0x0100;
inline constexpr USHORT FT_FLOW_DTR_DSR = 0x0200;
inline constexpr USHORT FT_FLOW_XON_XOFF = 0x0400;
// FT_Purge
inline constexpr DWORD FT_PURGE_RX = 1;
inline constexpr DWORD FT_PURGE_TX = 2;
// FT_GetModemStatus
inline constexpr DWORD kModemStatusCts = 0x10;
inline constexpr DWORD kModemStatusDsr = 0x20;

// FT_DEVICE_LIST_INFO_NODE::Flags: the device is open (here or by another program).
inline constexpr DWORD FT_FLAGS_OPENED = 0x1;
// Not in D2XX: the device's product string could not be read, so its Description is empty
// for want of access, not because the device has none.
inline constexpr DWORD FT_FLAGS_NAME_UNREADABLE = 0x100;

inline constexpr std::size_t kDescriptionSize = 64;
inline constexpr std::size_t kUsbPathSize = 32;

// One entry of the device list, laid out as the D2XX node: the description is a
// zero-terminated text of at most 64 bytes at byte 32. UsbPath is not in D2XX: the USB
// bus-port path as sysfs names it ("1-2.3"), so that a module can be chosen by the socket
// its cable is plugged into.
struct FT_DEVICE_LIST_INFO_NODE {
    DWORD Flags;
    DWORD Type;
    DWORD ID;
    DWORD LocId;
    char SerialNumber[16];
    char Description[kDescriptionSize];
    FT_HANDLE ftHandle;
    char UsbPath[kUsbPathSize];
};
static_assert(offsetof(FT_DEVICE_LIST_INFO_NODE, Description) == 32);

class FtDriver {
public:
    virtual ~FtDriver() = default;

    virtual FT_STATUS FT_CreateDeviceInfoList(DWORD* count) = 0;
    // list has room for *count nodes; on return *count is the number filled.
    virtual FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* count) = 0;
    virtual FT_STATUS FT_Open(int position, FT_HANDLE* handle) = 0;
    virtual FT_STATUS FT_Close(FT_HANDLE handle) = 0;
    virtual FT_STATUS FT_ResetDevice(FT_HANDLE handle) = 0;
    virtual FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate) = 0;
    virtual FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                                UCHAR parity) = 0;
    virtual FT_STATUS FT_SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) = 0;
    virtual FT_STATUS FT_SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventCharEnabled,
                                  UCHAR errorChar, UCHAR errorCharEnabled) = 0;
    virtual FT_STATUS FT_SetEventNotification(FT_HANDLE handle, DWORD eventMask, void* param) = 0;
    virtual FT_STATUS FT_SetDtr(FT_HANDLE handle) = 0;
    virtual FT_STATUS FT_ClrDtr(FT_HANDLE handle) = 0;
    virtual FT_STATUS FT_SetRts(FT_HANDLE handle) = 0;
    virtual FT_STATUS FT_ClrRts(FT_HANDLE handle) = 0;
    virtual FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeoutMs,
                                     DWORD writeTimeoutMs) = 0;
    virtual FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) = 0;
    virtual FT_STATUS FT_GetModemStatus(FT_HANDLE handle, DWORD* modemStatus) = 0;
    virtual FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* bytesWaiting) = 0;
    virtual FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead,
                              DWORD* bytesRead) = 0;
    virtual FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD bytesToWrite,
                               DWORD* bytesWritten) = 0;

    // Returns as soon as received bytes wait on handle, or after limit at the latest.
    // Lets the worker sleep while idle without delaying an answer that arrives meanwhile.
    virtual FT_STATUS WaitForReceive(FT_HANDLE handle, std::chrono::milliseconds limit) = 0;
};

} // namespace korva
