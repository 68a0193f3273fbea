#pragma once
// The parts of the libftdi1 driver that need no hardware: the driver-side receive buffer
// (libftdi1 has no receive-queue count), the device list's order and nodes, and the
// translations between D2XX values and the chip's.

#include "link/ft_driver.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace korva {

inline constexpr std::uint16_t kFtdiVendorId = 0x0403;
// FT232R/FT245R, FT2232, FT4232H, FT232H, FT-X.
inline constexpr std::array<std::uint16_t, 5> kFtdiProductIds = {0x6001, 0x6010, 0x6011, 0x6014,
                                                                 0x6015};

// Where the kernel publishes the USB devices' descriptors, readable without device access.
inline const std::filesystem::path kSysfsUsbDevices = "/sys/bus/usb/devices";

// One FTDI device found on the bus.
struct UsbDeviceEntry {
    std::uint8_t Bus = 0;
    std::uint8_t Address = 0;
    std::uint16_t ProductId = 0;
    std::string Description; // USB product string; empty when it could not be read
    std::string Serial;
    std::string UsbPath; // the sysfs name: bus, then the port path ("1-2.3")
    // Neither USB nor sysfs gave the product string, and USB refused for lack of permission.
    bool NameUnreadable = false;
    // A program holds the device: sysfs shows its interface bound to usbfs.
    bool Claimed = false;

    bool operator==(const UsbDeviceEntry&) const = default;
};

// The list order: by bus, then by address, so that it does not depend on the enumeration.
void SortDeviceEntries(std::vector<UsbDeviceEntry>& entries);

// The D2XX node of an entry, with the handle it is open under here (kNoHandle: not open);
// flagged open when it is open here or claimed by a program. Texts longer than their field
// are cut, always terminated.
FT_DEVICE_LIST_INFO_NODE MakeNode(const UsbDeviceEntry& entry, FT_HANDLE openHandle);

// The sysfs name of a device from its bus and port path: bus 1, ports {2, 3} give "1-2.3".
std::string SysfsDeviceName(std::uint8_t bus, std::span<const std::uint8_t> ports);

// First line of a descriptor attribute ("product", "serial") in a sysfs device folder;
// empty when it cannot be read.
std::string ReadSysfsAttribute(const std::filesystem::path& deviceFolder,
                               const std::string& attribute);

// Whether a program holds the device in the sysfs folder named usbPath: its first interface
// ("1-2.3:1.0") is bound to usbfs, as while a program has claimed it through libusb, rather
// than to the kernel's serial driver or none. Nothing is opened or claimed to learn it.
bool ClaimedByProgram(const std::filesystem::path& sysfsDevices, const std::string& usbPath);

// The chip's modem status word (modem status byte low, line status byte high) in the D2XX
// layout: CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80 and the line status in bits 8 to 15. The
// chip's reserved low bits are dropped.
DWORD ModemStatusFromChip(std::uint16_t chipStatus);

// Status for a failed libusb call (a libusb_error value).
FT_STATUS StatusForUsbError(int usbError);

// Status for a failed ftdi_usb_open_dev (its documented negative results) on a device that
// libusb could open: its interface could not be claimed (-5) because another program holds
// it, or the open failed in some other step.
FT_STATUS StatusForOpenFailure(int ftdiResult);

// Whether the chip supports these D2XX data characteristics (7 or 8 bits; 1 or 2 stop
// bits; parity none, odd, even, mark or space). Their codes equal libftdi1's.
bool SupportedDataCharacteristics(UCHAR wordLength, UCHAR stopBits, UCHAR parity);

// Bytes taken from the chip and not yet read by the caller; a fixed ring.
class ReceiveBuffer {
public:
    static constexpr std::size_t kCapacity = 4096;

    std::size_t Count() const { return count_; }
    std::size_t Space() const { return kCapacity - count_; }
    // Appends as many bytes as there is space for; returns how many.
    std::size_t Append(std::span<const std::uint8_t> bytes);
    // Moves up to out.size() of the oldest bytes into out; returns how many.
    std::size_t Take(std::span<std::uint8_t> out);
    void Clear() { head_ = count_ = 0; }

private:
    std::array<std::uint8_t, kCapacity> bytes_{};
    std::size_t head_ = 0; // oldest byte
    std::size_t count_ = 0;
};

} // namespace korva
