#pragma once
// The driver operations on libftdi1, for the production binary.
//
// The device list holds the FTDI devices on the USB bus (vendor 0x0403 with the common
// product ids), ordered by bus and address, described by their USB product strings and serial
// numbers, with their bus-port paths. A device whose strings cannot be read over USB (no
// permission on its device node) is described by the strings the kernel publishes in sysfs,
// so that a module the user may not open is still found, and its open then fails with
// FT_ACCESS_DENIED; where sysfs has no strings either, the device is flagged
// FT_FLAGS_NAME_UNREADABLE. A device that another program (or another session of this one)
// holds is flagged FT_FLAGS_OPENED, learnt from sysfs (its interface bound to usbfs) without
// claiming it, and fails to open with FT_DEVICE_BUSY. A device of several interfaces
// (FT2232, FT4232H) is listed once and opened on its first interface.
//
// libftdi1 keeps no receive-queue count: the driver reads whatever the chip holds into a
// buffer of its own and counts there. The chip's latency timer is set to 2 ms at open, so
// that the module's short answers do not wait in the chip. An unplugged device makes every
// later call on its handle return FT_DEVICE_NOT_FOUND.
//
// Thread-safe; the calls on one handle are serialised.

#include "link/ft_driver.h"
#include "link/ftdi_support.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korva {

class FtdiDriver final : public FtDriver {
public:
    // sysfsDevices: where the kernel publishes the USB devices' strings and drivers.
    explicit FtdiDriver(std::filesystem::path sysfsDevices = kSysfsUsbDevices);
    ~FtdiDriver() override; // closes the devices still open
    FtdiDriver(const FtdiDriver&) = delete;
    FtdiDriver& operator=(const FtdiDriver&) = delete;

    // Enumerates the bus; the list stays until the next call, FT_Open's positions refer to it.
    FT_STATUS FT_CreateDeviceInfoList(DWORD* count) override;
    FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* count) override;
    FT_STATUS FT_Open(int position, FT_HANDLE* handle) override;
    FT_STATUS FT_Close(FT_HANDLE handle) override;
    FT_STATUS FT_ResetDevice(FT_HANDLE handle) override;
    FT_STATUS FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate) override;
    FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                        UCHAR parity) override;
    FT_STATUS FT_SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) override;
    FT_STATUS FT_SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventCharEnabled,
                          UCHAR errorChar, UCHAR errorCharEnabled) override;
    // libftdi1 has no event notification; WaitForReceive serves the waiting. Accepted as is.
    FT_STATUS FT_SetEventNotification(FT_HANDLE handle, DWORD eventMask, void* param) override;
    FT_STATUS FT_SetDtr(FT_HANDLE handle) override;
    FT_STATUS FT_ClrDtr(FT_HANDLE handle) override;
    FT_STATUS FT_SetRts(FT_HANDLE handle) override;
    FT_STATUS FT_ClrRts(FT_HANDLE handle) override;
    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeoutMs, DWORD writeTimeoutMs) override;
    FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) override;
    FT_STATUS FT_GetModemStatus(FT_HANDLE handle, DWORD* modemStatus) override;
    // Reports the count of the driver's buffer; when it is empty, takes what the chip has sent
    // into it first.
    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* bytesWaiting) override;
    // Blocks until bytesToRead bytes were read or the read timeout has passed.
    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesRead) override;
    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD bytesToWrite,
                       DWORD* bytesWritten) override;
    // While an answer may be on its way (shortly after a write), polls the chip once, which
    // takes up to one latency period, and returns; otherwise sleeps out the limit and leaves
    // the chip alone.
    FT_STATUS WaitForReceive(FT_HANDLE handle, std::chrono::milliseconds limit) override;

private:
    struct Device;

    std::shared_ptr<Device> Find(FT_HANDLE handle);
    // The handle the listed device is open under here, or kNoHandle; under mutex_.
    FT_HANDLE OpenHandle(const UsbDeviceEntry& entry) const;
    // Runs operation on the open device under its lock.
    template <typename Operation> FT_STATUS WithDevice(FT_HANDLE handle, Operation operation);

    const std::filesystem::path sysfsDevices_;
    std::mutex mutex_;
    std::vector<UsbDeviceEntry> list_;
    std::map<FT_HANDLE, std::shared_ptr<Device>> open_;
    FT_HANDLE nextHandle_;
};

// The version of the libftdi1 library linked in, "1.5".
std::string FtdiLibraryVersion();

} // namespace korva
