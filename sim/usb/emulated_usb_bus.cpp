/*
 * Keeps a table of emulated USB devices and answers USB calls on them with libusb's error codes.
 * Tests change the table through Plug, Unplug and SetAccess, while Open, Claim, the transfers and
 * Release act on the same entries under one mutex. A device's id is its index in the table, so it
 * stays valid after an unplug. BulkIn sleeps on the condition variable between looks at the chip;
 * calls such as BulkOut, Control and Unplug wake it early.
 */
#include "sim/usb/emulated_usb_bus.h"

#include "sim/module_frames.h"

#include <algorithm>
#include <libusb.h>
#include <stdexcept>

namespace korva::sim {
namespace {

// Address 1 is the root hub's.
constexpr std::uint8_t kFirstDeviceAddress = 2;

// The kernel's names in sysfs: a device's first interface ("1-2.3:1.0"), and where a driver
// link points, relative to the interface's folder as the kernel makes it.
constexpr const char* kFirstInterface = ":1.0";
constexpr const char* kDriversFolder = "../../../bus/usb/drivers/";
constexpr const char* kProgramsDriver = "usbfs";
constexpr const char* kSerialDriver = "ftdi_sio";

std::string InterfaceFolder(const UsbDeviceIdentity& identity) {
    std::string name = std::to_string(identity.Bus) + "-";
    // Bus 3 with ports 1 and 4 gives 3-1.4:1.0; to_string prints the byte values as decimal
    // numbers.
    for (std::size_t i = 0; i < identity.Ports.size(); ++i)
        name += (i > 0 ? "." : "") + std::to_string(identity.Ports[i]);
    return name + kFirstInterface;
}

} // namespace

EmulatedUsbBus& EmulatedUsbBus::Instance() {
    static EmulatedUsbBus bus;
    return bus;
}

EmulatedUsbBus::Device& EmulatedUsbBus::At(int device) {
    // An id that was not handed out throws std::out_of_range; a negative one wraps to a huge index
    // and throws too. The caller must hold mutex_.
    return *devices_.at(static_cast<std::size_t>(device));
}

EmulatedUsbBus::Device* EmulatedUsbBus::Present(int device) {
    Device& d = At(device);
    return d.Plugged ? &d : nullptr;
}

void EmulatedUsbBus::PublishDriver(const Device& device) {
    if (drivers_.empty())
        return;
    const std::filesystem::path folder = drivers_ / InterfaceFolder(device.Identity);
    std::error_code ignored; // a test that needs the link finds it missing
    // The old link goes first, since a symlink cannot be created over an existing name; it also
    // goes when no driver is left to show.
    std::filesystem::remove(folder / "driver", ignored);
    const bool claimed = device.Access == UsbAccess::Busy || device.Holds.Claimed;
    // A claim wins over the kernel driver, so a Busy device shows usbfs even while
    // KernelDriverBound is still true.
    const char* driver = claimed                          ? kProgramsDriver
                         : device.Holds.KernelDriverBound ? kSerialDriver
                                                          : nullptr;
    if (!device.Plugged || !driver)
        return;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::create_directory_symlink(std::string(kDriversFolder) + driver,
                                              folder / "driver", ignored);
}

void EmulatedUsbBus::Clear() {
    {
        std::lock_guard lock(mutex_);
        for (auto& device : devices_) {
            // Entries stay in the table, so ids handed out earlier still resolve and new devices
            // get higher ones.
            device->Plugged = false;
            PublishDriver(*device);
        }
        nextAddress_.clear();
        failingLists_ = 0;
        // Cleared only after the loop, because PublishDriver needs the folder to remove the links.
        drivers_.clear();
    }
    changed_.notify_all();
}

int EmulatedUsbBus::Plug(const UsbDeviceIdentity& identity) {
    std::lock_guard lock(mutex_);
    // Keeps the bus's counter if it has one: the first device on a bus gets address 2, the next 3.
    const auto [slot, added] = nextAddress_.try_emplace(identity.Bus, kFirstDeviceAddress);
    const std::uint8_t address = slot->second++;
    devices_.push_back(std::unique_ptr<Device>(
        new Device{identity, address, Ft232r(identity.Product == kModuleProduct)}));
    PublishDriver(*devices_.back());
    return static_cast<int>(devices_.size() - 1);
}

void EmulatedUsbBus::Unplug(int device) {
    {
        std::lock_guard lock(mutex_);
        At(device).Plugged = false;
        PublishDriver(At(device));
    }
    changed_.notify_all();
}

void EmulatedUsbBus::SetAccess(int device, UsbAccess access) {
    std::lock_guard lock(mutex_);
    At(device).Access = access;
    PublishDriver(At(device));
}

void EmulatedUsbBus::PublishDrivers(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    drivers_ = std::move(folder);
    // Devices plugged in earlier get their links at once; later ones get theirs from Plug.
    for (const auto& device : devices_)
        PublishDriver(*device);
}

void EmulatedUsbBus::SetModemLines(int device, std::uint8_t lines) {
    std::lock_guard lock(mutex_);
    At(device).Chip.SetModemLines(lines);
}

void EmulatedUsbBus::FailDeviceLists(int count) {
    std::lock_guard lock(mutex_);
    failingLists_ = count;
}

UsbDeviceState EmulatedUsbBus::State(int device) {
    std::lock_guard lock(mutex_);
    const Device& d = At(device);
    return {d.Holds, d.Chip.Settings()};
}

// use runs with the bus lock held, so it must not call back into the bus: the mutex is not
// recursive and the call would deadlock.
void EmulatedUsbBus::WithModule(int device, const std::function<void(EmulatedModule&)>& use) {
    std::lock_guard lock(mutex_);
    EmulatedModule* module = At(device).Chip.Module(Clock::now());
    if (!module)
        throw std::invalid_argument("no module behind device " + std::to_string(device));
    use(*module);
}

EepromBytes EmulatedUsbBus::Eeprom(int device) {
    EepromBytes eeprom{};
    WithModule(device, [&](EmulatedModule& module) { eeprom = module.Eeprom(); });
    return eeprom;
}

void EmulatedUsbBus::SetEeprom(int device, const EepromBytes& image) {
    WithModule(device, [&](EmulatedModule& module) { module.Eeprom() = image; });
}

FirmwareStore EmulatedUsbBus::Firmware(int device) {
    FirmwareStore firmware{};
    WithModule(device, [&](EmulatedModule& module) { firmware = module.Firmware(); });
    return firmware;
}

std::size_t EmulatedUsbBus::ReleaseHeldAnswers(int device) {
    std::size_t released = 0;
    {
        std::lock_guard lock(mutex_);
        released = At(device).Chip.ReleaseHeldAnswers(Clock::now());
    }
    // A waiting IN transfer may now have bytes coming.
    changed_.notify_all();
    return released;
}

std::optional<std::vector<int>> EmulatedUsbBus::List() {
    std::lock_guard lock(mutex_);
    // After FailDeviceLists(2) the next two calls return nothing and the third lists the devices
    // again.
    if (failingLists_ > 0) {
        --failingLists_;
        return std::nullopt;
    }
    std::vector<int> plugged;
    for (std::size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i]->Plugged)
            plugged.push_back(static_cast<int>(i));
    return plugged;
}

UsbDeviceIdentity EmulatedUsbBus::Identity(int device) {
    std::lock_guard lock(mutex_);
    return At(device).Identity;
}

std::uint8_t EmulatedUsbBus::Address(int device) {
    std::lock_guard lock(mutex_);
    return At(device).Address;
}

int EmulatedUsbBus::Open(int device) {
    std::lock_guard lock(mutex_);
    Device* d = Present(device);
    if (!d)
        return LIBUSB_ERROR_NO_DEVICE;
    if (d->Access == UsbAccess::Denied)
        return LIBUSB_ERROR_ACCESS;
    // A Busy device still opens; it is Claim that turns the program away.
    ++d->Holds.OpenHandles;
    return LIBUSB_SUCCESS;
}

void EmulatedUsbBus::Close(int device) {
    std::lock_guard lock(mutex_);
    // Uses At rather than Present so that a handle can be closed after its device was unplugged.
    --At(device).Holds.OpenHandles;
}

int EmulatedUsbBus::Claim(int device, bool autoDetach) {
    std::lock_guard lock(mutex_);
    Device* d = Present(device);
    if (!d)
        return LIBUSB_ERROR_NO_DEVICE;
    // A bound kernel driver blocks the claim unless autoDetach is set, in which case the claim
    // unbinds it.
    if (d->Access == UsbAccess::Busy || (d->Holds.KernelDriverBound && !autoDetach))
        return LIBUSB_ERROR_BUSY;
    d->Holds.KernelDriverBound = false;
    d->Holds.Claimed = true;
    PublishDriver(*d);
    return LIBUSB_SUCCESS;
}

int EmulatedUsbBus::Release(int device, bool reattach) {
    std::lock_guard lock(mutex_);
    Device& d = At(device);
    if (!d.Holds.Claimed)
        return LIBUSB_ERROR_NOT_FOUND;
    // The claim ends before the unplug check, so a device that has gone does not stay claimed.
    d.Holds.Claimed = false;
    if (!d.Plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    // Without reattach the driver stays unbound, since Claim cleared the flag.
    d.Holds.KernelDriverBound = d.Holds.KernelDriverBound || reattach;
    PublishDriver(d);
    return LIBUSB_SUCCESS;
}

int EmulatedUsbBus::DetachKernelDriver(int device) {
    std::lock_guard lock(mutex_);
    Device* d = Present(device);
    if (!d)
        return LIBUSB_ERROR_NO_DEVICE;
    if (!d->Holds.KernelDriverBound)
        return LIBUSB_ERROR_NOT_FOUND;
    d->Holds.KernelDriverBound = false;
    PublishDriver(*d);
    return LIBUSB_SUCCESS;
}

int EmulatedUsbBus::Control(int device, std::uint8_t requestType, std::uint8_t request,
                            std::uint16_t value, std::uint16_t index,
                            std::span<std::uint8_t> data) {
    int result = LIBUSB_ERROR_NO_DEVICE;
    {
        std::lock_guard lock(mutex_);
        if (Device* d = Present(device))
            result = d->Chip.Control(requestType, request, value, index, data, Clock::now());
    }
    // A purge or new line settings change what a waiting IN transfer will get.
    changed_.notify_all();
    return result;
}

int EmulatedUsbBus::BulkOut(int device, std::span<const std::uint8_t> data, int* transferred) {
    *transferred = 0;
    {
        std::lock_guard lock(mutex_);
        Device* d = Present(device);
        if (!d)
            return LIBUSB_ERROR_NO_DEVICE;
        if (!d->Holds.Claimed)
            return LIBUSB_ERROR_IO;
        d->Chip.Send(data, Clock::now());
    }
    changed_.notify_all();
    *transferred = static_cast<int>(data.size());
    return LIBUSB_SUCCESS;
}

int EmulatedUsbBus::BulkIn(int device, std::span<std::uint8_t> data, int* transferred,
                           std::chrono::milliseconds timeout) {
    *transferred = 0;
    // A host controller takes whole packets; a smaller buffer could overflow.
    if (data.size() < Ft232r::kPacketSize)
        return LIBUSB_ERROR_INVALID_PARAM;
    std::unique_lock lock(mutex_);
    const Clock::time_point start = Clock::now();
    // Gathers bytes across rounds of the loop, so each wake-up continues the same transfer.
    Ft232r::InTransfer transfer{data.size(), start, {}};
    int result = LIBUSB_SUCCESS;
    for (;;) {
        // Looked up again in each round, because the lock is released during the wait and the
        // device may be unplugged or released meanwhile.
        Device* d = Present(device);
        if (!d) {
            result = LIBUSB_ERROR_NO_DEVICE;
            break;
        }
        if (!d->Holds.Claimed) {
            result = LIBUSB_ERROR_IO;
            break;
        }
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next = d->Chip.Collect(transfer, now);
        if (!next)
            break;
        // Checked after Collect, so bytes due by the deadline are still gathered. With a 100 ms
        // timeout and a next look due at 160 ms, the wait ends at 100 ms.
        if (timeout.count() > 0) {
            if (now >= start + timeout) {
                result = LIBUSB_ERROR_TIMEOUT;
                break;
            }
            next = std::min(*next, start + timeout);
        }
        // The time limits the sleep; a notification or a spurious wake-up only leads to another
        // look.
        changed_.wait_until(lock, *next);
    }
    // Copied on failure too: a timed-out or unplugged transfer still hands over what it gathered.
    std::copy(transfer.Bytes.begin(), transfer.Bytes.end(), data.begin());
    *transferred = static_cast<int>(transfer.Bytes.size());
    return result;
}

} // namespace korva::sim
