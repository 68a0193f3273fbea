#pragma once
// A USB bus of emulated FTDI FT232R cables, for the libusb functions of
// sim/usb/libusb_emulation.cpp: each device has its descriptors, its place on the bus and an
// Ft232r (sim/usb/ft232r.h) behind it, with a KORVA module at the end of the line when its
// product string is "KORVA". A program linked with the emulation in front of libusb-1.0
// (the libftdi1 driver's tests and the benchmark) finds and drives these devices through the
// real libftdi1; tests plug and unplug them and decide how an open fares.
//
// Thread-safe: one lock for the whole bus; a bulk IN transfer waits without holding it.

#include "sim/usb/ft232r.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korva::sim {

inline constexpr std::uint16_t kFt232rProductId = 0x6001;

struct UsbDeviceIdentity {
    std::uint8_t Bus = 1;
    std::vector<std::uint8_t> Ports = {1}; // the port path from the root hub
    std::uint16_t ProductId = kFt232rProductId;
    std::string Product{kModuleProduct};
    std::string Serial; // empty: the device has no serial number string
};

// How an open of the device by this program fares.
enum class UsbAccess : std::uint8_t {
    Granted,
    Denied, // no permission on its device node: the open fails
    Busy,   // another program has claimed its interface: the claim fails
};

// Who holds the device: this program's handles and its claim of the interface, and the
// kernel's serial driver.
struct UsbDeviceHolds {
    int OpenHandles = 0;
    bool Claimed = false;
    bool KernelDriverBound = true;
};

struct UsbDeviceState : UsbDeviceHolds {
    ChipSettings Chip;
};

class EmulatedUsbBus {
public:
    using Clock = std::chrono::steady_clock;

    static EmulatedUsbBus& Instance();

    // ---- for tests and the benchmark ----

    // Unplugs every device and starts the addresses over.
    void Clear();
    // Returns the new device's id. Each bus gives addresses from 2 up, as the kernel does.
    int Plug(const UsbDeviceIdentity& identity);
    // The device leaves the bus; every later call on it fails with LIBUSB_ERROR_NO_DEVICE.
    void Unplug(int device);
    void SetAccess(int device, UsbAccess access);
    // CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80.
    void SetModemLines(int device, std::uint8_t lines);
    // From now on, until Clear, the bus shows in folder, a fake of the kernel's sysfs device
    // folder, which driver each device's interface is bound to, as the kernel does:
    // "<bus>-<port path>:1.0/driver" links to the folder of usbfs while a program has claimed
    // the interface (this one, or another: UsbAccess::Busy), of ftdi_sio while the kernel's
    // serial driver has it, and is missing while neither has it or the device is unplugged.
    void PublishDrivers(std::filesystem::path folder);
    // The next count device-list requests fail with LIBUSB_ERROR_NO_MEM.
    void FailDeviceLists(int count);
    UsbDeviceState State(int device);
    // Runs use on the module behind the device (brought up to now), under the bus lock.
    // Throws std::invalid_argument when the device has none, as the module accessors below do.
    void WithModule(int device, const std::function<void(EmulatedModule&)>& use);
    EepromBytes Eeprom(int device);
    void SetEeprom(int device, const EepromBytes& image);
    FirmwareStore Firmware(int device);
    // The answers a HoldAnswer fault kept back go on the line toward the host now, in order.
    // Returns how many were held.
    std::size_t ReleaseHeldAnswers(int device);

    // ---- for the libusb functions; a device is named by its id ----

    // The devices plugged in, in the order plugged; nothing when the request is made to fail.
    std::optional<std::vector<int>> List();
    UsbDeviceIdentity Identity(int device);
    std::uint8_t Address(int device);
    // Each returns 0 or a libusb_error.
    int Open(int device);
    void Close(int device);
    int Claim(int device, bool autoDetach);
    int Release(int device, bool reattach);
    int DetachKernelDriver(int device);
    // Returns the bytes of the data stage transferred, or a libusb_error.
    int Control(int device, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                std::uint16_t index, std::span<std::uint8_t> data);
    int BulkOut(int device, std::span<const std::uint8_t> data, int* transferred);
    // Waits for the chip's packets as a host controller does; timeout 0 waits without limit.
    int BulkIn(int device, std::span<std::uint8_t> data, int* transferred,
               std::chrono::milliseconds timeout);

private:
    struct Device {
        UsbDeviceIdentity Identity;
        std::uint8_t Address;
        Ft232r Chip;
        bool Plugged = true;
        UsbAccess Access = UsbAccess::Granted;
        UsbDeviceHolds Holds{};
    };

    Device& At(int device);
    // Shows the driver the device's interface is bound to now, when the bus publishes them.
    void PublishDriver(const Device& device);
    // The device if it is still plugged in, else null.
    Device* Present(int device);

    std::mutex mutex_;
    std::condition_variable changed_;
    // Devices are never removed: a program may still hold one that was unplugged.
    std::vector<std::unique_ptr<Device>> devices_;
    std::map<std::uint8_t, std::uint8_t> nextAddress_;
    std::filesystem::path drivers_; // empty: drivers are not published
    int failingLists_ = 0;
};

} // namespace korva::sim
