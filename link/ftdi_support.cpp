/*
 * Turns what libusb, sysfs and libftdi1 report into D2XX values, and keeps received bytes in a
 * ring. During enumeration the name from SysfsDeviceName leads to the folder that both sysfs
 * lookups read; the finished entries are sorted, and MakeNode converts them when the list is
 * fetched. The free functions keep no state. ReceiveBuffer has no lock of its own: the driver uses
 * it under the device's mutex.
 */
#include "link/ftdi_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <libusb.h>
#include <tuple>

namespace korva {
namespace {

// Bits of the chip's modem status byte that carry line states (CTS, DSR, RI, DCD).
constexpr std::uint16_t kModemLineBits = 0x00F0;
constexpr std::uint16_t kLineStatusBits = 0xFF00;

// ftdi_usb_open_dev: "unable to claim usb device".
constexpr int kFtdiClaimFailed = -5;

// The sysfs suffix of a device's first interface (configuration 1, interface 0), and the
// driver a program's libusb claim binds it to.
constexpr const char* kFirstInterface = ":1.0";
constexpr const char* kUsbfsDriver = "usbfs";

constexpr UCHAR kSevenBits = 7;
constexpr UCHAR kHighestParityCode = 4; // space

// N is deduced from the array, so each field is bounded by its own size. std::string::copy writes
// no terminator; stopping at N - 1 leaves room for it, so a 16-byte field holds at most 15
// characters.
template <std::size_t N> void CopyText(char (&field)[N], const std::string& text) {
    const std::size_t length = text.copy(field, N - 1);
    field[length] = '\0';
}

} // namespace

void SortDeviceEntries(std::vector<UsbDeviceEntry>& entries) {
    // Bus decides first: bus 1, address 9 comes before bus 2, address 3. FT_Open's positions index
    // this order.
    std::ranges::sort(entries, [](const UsbDeviceEntry& a, const UsbDeviceEntry& b) {
        return std::tie(a.Bus, a.Address) < std::tie(b.Bus, b.Address);
    });
}

FT_DEVICE_LIST_INFO_NODE MakeNode(const UsbDeviceEntry& entry, FT_HANDLE openHandle) {
    FT_DEVICE_LIST_INFO_NODE node;
    std::memset(&node, 0, sizeof node);
    node.Flags = (openHandle != kNoHandle || entry.Claimed ? FT_FLAGS_OPENED : 0) |
                 (entry.NameUnreadable ? FT_FLAGS_NAME_UNREADABLE : 0);
    // Vendor in the high half, product in the low: 0x0403 and 0x6001 give 0x04036001.
    node.ID = (DWORD{kFtdiVendorId} << 16) | entry.ProductId;
    node.LocId = (DWORD{entry.Bus} << 8) | entry.Address;
    CopyText(node.SerialNumber, entry.Serial);
    CopyText(node.Description, entry.Description);
    node.ftHandle = openHandle;
    CopyText(node.UsbPath, entry.UsbPath);
    return node;
}

std::string SysfsDeviceName(std::uint8_t bus, std::span<const std::uint8_t> ports) {
    std::string name = std::to_string(bus) + "-";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (i > 0)
            name += '.';
        name += std::to_string(ports[i]);
    }
    return name;
}

std::string ReadSysfsAttribute(const std::filesystem::path& deviceFolder,
                               const std::string& attribute) {
    std::ifstream file(deviceFolder / attribute);
    std::string line;
    // An empty attribute fails in getline and gives the same empty result as a missing one.
    if (!file || !std::getline(file, line))
        return {};
    return line;
}

bool ClaimedByProgram(const std::filesystem::path& sysfsDevices, const std::string& usbPath) {
    if (usbPath.empty())
        return false;
    std::error_code error;
    // The error_code overload does not throw; with no driver bound the link is missing, which
    // counts as not claimed.
    const std::filesystem::path driver =
        std::filesystem::read_symlink(sysfsDevices / (usbPath + kFirstInterface) / "driver", error);
    return !error && driver.filename() == kUsbfsDriver;
}

// For example, 0x6011 becomes 0x6010.
DWORD ModemStatusFromChip(std::uint16_t chipStatus) {
    return chipStatus & (kModemLineBits | kLineStatusBits);
}

FT_STATUS StatusForUsbError(int usbError) {
    switch (usbError) {
    case LIBUSB_ERROR_ACCESS:
        return FT_ACCESS_DENIED;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return FT_DEVICE_NOT_FOUND;
    case LIBUSB_ERROR_BUSY:
        return FT_DEVICE_BUSY;
    case LIBUSB_ERROR_INVALID_PARAM:
        return FT_INVALID_PARAMETER;
    default:
        return FT_IO_ERROR;
    }
}

FT_STATUS StatusForOpenFailure(int ftdiResult) {
    return ftdiResult == kFtdiClaimFailed ? FT_DEVICE_BUSY : FT_DEVICE_NOT_OPENED;
}

bool SupportedDataCharacteristics(UCHAR wordLength, UCHAR stopBits, UCHAR parity) {
    const bool bits = wordLength == kSevenBits || wordLength == FT_BITS_8;
    const bool stops = stopBits == FT_STOP_BITS_1 || stopBits == FT_STOP_BITS_2;
    return bits && stops && parity <= kHighestParityCode;
}

std::size_t ReceiveBuffer::Append(std::span<const std::uint8_t> bytes) {
    const std::size_t taken = std::min(bytes.size(), Space());
    // Writing starts behind the newest byte and wraps: with head_ 4090 and count_ 10, the next
    // byte goes to index 4. When space runs out, the new bytes are left out and the older ones
    // stay.
    for (std::size_t i = 0; i < taken; ++i)
        bytes_[(head_ + count_ + i) % kCapacity] = bytes[i];
    count_ += taken;
    return taken;
}

std::size_t ReceiveBuffer::Take(std::span<std::uint8_t> out) {
    const std::size_t taken = std::min(out.size(), count_);
    for (std::size_t i = 0; i < taken; ++i)
        out[i] = bytes_[(head_ + i) % kCapacity];
    // Advance only after the copy, which indexes from the old head_.
    head_ = (head_ + taken) % kCapacity;
    count_ -= taken;
    return taken;
}

} // namespace korva
