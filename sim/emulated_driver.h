#pragma once
// A driver with emulated FTDI devices behind it: each device described "KORVA" has an
// emulated module at the end of its cable. Used by tests and by the demo build.
//
// Devices are named by their index in the list given at construction ("device"), which
// stays the same when others are unplugged; the driver's list positions count the plugged
// devices only.
//
// Every device is listed with a serial number and a USB bus-port path, so that a module can
// be chosen by either, as on real hardware.
//
// Thread-safe: any number of threads may call at once, e.g. one worker per device while
// another sets faults, inspects the modules or waits for their counters. One lock guards
// all devices; a wait wakes on any device's change and then checks its own device again.

#include "link/ft_driver.h"
#include "sim/emulated_module.h"
#include "sim/module_line.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korva::sim {

// One emulated FTDI device as the device list reports it: USB product string, serial number
// and bus-port path ("1-2.3"), each cut to its field in the list node.
struct EmulatedDevice {
    std::string Description;
    std::string Serial;
    std::string Path;

    bool operator==(const EmulatedDevice&) const = default;
};

// The device at index of a descriptions-only list: serial "KV" and index + 1 in at least six
// digits ("KV000001" for index 0; 15 characters fit an FTDI serial), path port index + 1 on
// bus 1 ("1-1"). Distinct indexes give distinct serials and paths.
EmulatedDevice NumberedDevice(std::string description, int index);

// What the system lets this program do with a device.
enum class DeviceAccess : std::uint8_t {
    Granted,
    // No permission on its device node, but its name comes from sysfs: it is listed as it is
    // and its open fails with FT_ACCESS_DENIED.
    Denied,
    // No permission, and no name from sysfs either (a container, a sandbox): it is listed
    // without description and serial number, flagged FT_FLAGS_NAME_UNREADABLE, and its open
    // fails with FT_ACCESS_DENIED.
    Unreadable,
    // Another program holds it: it is listed as open (FT_FLAGS_OPENED) and its open fails
    // with FT_DEVICE_BUSY.
    HeldElsewhere,
};

// Immediate: a written frame is answered at once. Wire9600: every byte takes its 9600 baud
// 8N1 time (10 bits) on the line in each direction, as with the real cable.
enum class LineTiming : std::uint8_t { Immediate, Wire9600 };

// The driver's operations, for failing one of them and for the log of calls.
enum class DriverCall : std::uint8_t {
    CreateDeviceInfoList,
    GetDeviceInfoList,
    Open,
    Close,
    ResetDevice,
    SetBaudRate,
    SetDataCharacteristics,
    SetFlowControl,
    SetChars,
    SetEventNotification,
    SetDtr,
    ClrDtr,
    SetRts,
    ClrRts,
    SetTimeouts,
    Purge,
    GetModemStatus,
    GetQueueStatus,
    Read,
    Write,
    WaitForReceive,
};
inline constexpr std::size_t kDriverCallCount = 21;
static_assert(static_cast<std::size_t>(DriverCall::WaitForReceive) + 1 == kDriverCallCount);

// What the device was told since it was last opened; an empty optional: never set.
struct LineSettings {
    std::optional<DWORD> BaudRate;
    std::optional<UCHAR> WordLength;
    std::optional<UCHAR> StopBits;
    std::optional<UCHAR> Parity;
    std::optional<USHORT> FlowMode;
    std::optional<UCHAR> Xon;
    std::optional<UCHAR> Xoff;
    std::optional<UCHAR> EventChar;
    std::optional<UCHAR> EventCharEnabled;
    std::optional<UCHAR> ErrorChar;
    std::optional<UCHAR> ErrorCharEnabled;
    std::optional<DWORD> EventMask;
    std::optional<bool> Dtr;
    std::optional<bool> Rts;
    std::optional<DWORD> ReadTimeoutMs;
    std::optional<DWORD> WriteTimeoutMs;
    std::optional<DWORD> PurgeMask; // of the last purge
    int ResetCount = 0;
    // Every call on the device since the open, in order, the open included; failed calls
    // too. The worker's repeated calls (queue status, read, write, wait) are left out.
    std::vector<DriverCall> Calls;
};

class EmulatedDriver final : public FtDriver {
public:
    // Device i is NumberedDevice(descriptions[i], i).
    explicit EmulatedDriver(std::vector<std::string> descriptions,
                            LineTiming timing = LineTiming::Immediate);
    // Takes a span rather than a vector so that a braced list of descriptions still picks the
    // constructor above. A path names one socket: devices sharing it are modules that take
    // turns there, the first plugged in at start, the others unplugged. Serials may repeat, as
    // they do on cloned chips.
    explicit EmulatedDriver(std::span<const EmulatedDevice> devices,
                            LineTiming timing = LineTiming::Immediate);

    // FtDriver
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
    FT_STATUS FT_SetEventNotification(FT_HANDLE handle, DWORD eventMask, void* param) override;
    FT_STATUS FT_SetDtr(FT_HANDLE handle) override;
    FT_STATUS FT_ClrDtr(FT_HANDLE handle) override;
    FT_STATUS FT_SetRts(FT_HANDLE handle) override;
    FT_STATUS FT_ClrRts(FT_HANDLE handle) override;
    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeoutMs, DWORD writeTimeoutMs) override;
    FT_STATUS FT_Purge(FT_HANDLE handle, DWORD mask) override;
    FT_STATUS FT_GetModemStatus(FT_HANDLE handle, DWORD* modemStatus) override;
    FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* bytesWaiting) override;
    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesRead) override;
    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD bytesToWrite,
                       DWORD* bytesWritten) override;
    FT_STATUS WaitForReceive(FT_HANDLE handle, std::chrono::milliseconds limit) override;

    // Faults of the driver. From now on every call of this kind returns status (FT_OK
    // clears it). A failing call changes nothing, but a query (device count, device list,
    // modem status, queue status) still writes its result, so a caller that ignored the
    // status would be caught; a failing open gives no handle.
    void FailCall(DriverCall call, FT_STATUS status);

    // Faults of a device's module; see ModuleFault. count: the next count answers that the
    // fault can affect, or kUntilCleared, once the first `after` of them have passed.
    void SetModuleFault(int device, ModuleFault fault, int count = kUntilCleared, int after = 0);
    void ClearModuleFaults(int device);
    // The answers a HoldAnswer fault kept back go on the line toward the PC now, in order,
    // to whichever handle has the device open by then. Returns how many were held.
    std::size_t ReleaseHeldAnswers(int device);
    // How many answers a HoldAnswer fault keeps back now.
    std::size_t HeldAnswers(int device);
    // Answer bytes on their way to the PC or waiting in the driver, not yet read.
    std::size_t TowardPc(int device);

    // Unplug: the device leaves the list, and every later call on a handle to it returns
    // FT_DEVICE_NOT_FOUND (Close releases the handle). Replug: it is listed and can be
    // opened again, with a new handle; the module keeps its EEPROM and firmware store. Replug
    // throws std::logic_error while another device is plugged in at its path.
    void Unplug(int device);
    void Replug(int device);

    // Granted at start.
    void SetAccess(int device, DeviceAccess access);
    // The device's opens fail with status for duration from the first open tried from now on:
    // FT_ACCESS_DENIED as for a fresh plug-in before udev has given the user access to it,
    // FT_DEVICE_BUSY as for one that another program holds for a while.
    void RefuseOpens(int device, FT_STATUS status, std::chrono::milliseconds duration);
    // How many opens of the device RefuseOpens has refused.
    int RefusedOpens(int device);

    // The modem status that FT_GetModemStatus reports (CTS 0x10, DSR 0x20); 0 at start.
    void SetModemStatus(int device, DWORD status);

    // The devices described "KORVA", which have a module behind them, in index order.
    std::vector<int> ModuleDevices() const;

    // Inspection, of the state reached by now (with Wire9600, bytes still on the line have
    // not arrived). The module accessors require a device described "KORVA" and throw
    // std::invalid_argument otherwise; an unknown device index throws std::out_of_range.
    LineSettings Line(int device);
    bool IsOpen(int device);
    EepromBytes Eeprom(int device);
    void SetEeprom(int device, const EepromBytes& image);
    FirmwareStore Firmware(int device);
    ModuleCounters Counters(int device);
    std::vector<ReceivedFrame> Frames(int device);

    // Waits until condition holds for the module's counters, at most limit; returns whether
    // it holds. condition runs under the driver's lock and must not call the driver.
    bool WaitForCounters(int device, const std::function<bool(const ModuleCounters&)>& condition,
                         std::chrono::milliseconds limit);

private:
    using Clock = ModuleLine::Clock;

    struct OpenRefusal {
        FT_STATUS Status;
        Clock::duration Duration;
        std::optional<Clock::time_point> Until; // set by the first open refused
    };

    struct Device {
        // With a module at the end of its line when described "KORVA".
        Device(const EmulatedDevice& identity, Clock::duration byteTime)
            : Identity(identity), Wire(identity.Description == kModuleProduct, byteTime) {}

        EmulatedDevice Identity;
        ModuleLine Wire;
        bool Plugged = true;
        DeviceAccess Access = DeviceAccess::Granted;
        FT_HANDLE OpenHandle = kNoHandle;
        DWORD ModemStatus = 0;
        LineSettings Line;
        std::optional<OpenRefusal> Refusal;
        int RefusedOpens = 0;
    };

    struct OpenPort {
        int DeviceIndex;
        bool Dead; // its device was unplugged
    };

    // Each runs under mutex_.
    void Advance(Clock::time_point now);
    std::size_t Readable(const Device& device, Clock::time_point now) const;
    std::vector<int> DevicesWhere(bool (*test)(const Device&)) const;
    std::vector<int> Listed() const;
    Device& At(int device);
    EmulatedModule& ModuleOf(int device);
    FT_STATUS Lookup(FT_HANDLE handle, Device*& device);
    FT_STATUS Failure(DriverCall call) const;

    // Looks the handle up, logs the call and runs effect, unless the call is made to fail;
    // a failing query still runs effect.
    template <typename Effect> FT_STATUS OnDevice(FT_HANDLE handle, DriverCall call, Effect effect);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Device> devices_;
    std::map<FT_HANDLE, OpenPort> handles_;
    FT_HANDLE nextHandle_;
    std::array<FT_STATUS, kDriverCallCount> failures_{};
};

} // namespace korva::sim
