/*
 * Checks the helpers that let a libusb-based link answer in D2XX terms: a bounded receive ring,
 * the translation of modem words and error codes, the nodes of the device list, and lookups in
 * sysfs. The helpers are called directly, so no device has to be plugged in. The sysfs tests build
 * small folder trees below gtest's temporary directory, with the process id in the folder name to
 * keep parallel runs apart. Each test makes its own state, so they may run in any order.
 */
#include "link/ftdi_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <libusb.h>
#include <unistd.h>
#include <vector>

namespace korva {
namespace {

// ---- receive buffer ----

TEST(ReceiveBuffer, KeepsTheOrderAcrossTheRingsEnd) {
    ReceiveBuffer buffer;
    // Both counters wrap from 255 to 0 in the same way, so the comparison stays valid over far
    // more than 256 bytes.
    std::uint8_t next = 0;     // next byte value appended
    std::uint8_t expected = 0; // next byte value taken
    // Uneven append and take sizes carry the ring's start around its end many times.
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> in(ReceiveBuffer::kCapacity / 3 + 7);
        for (auto& b : in)
            b = next++;
        // The whole block has to be accepted, so bytes left from earlier rounds must never exceed
        // the capacity less one block.
        ASSERT_EQ(buffer.Append(in), in.size());
        std::vector<std::uint8_t> out(in.size() + (round % 2 == 0 ? 5 : 0));
        // A take may return fewer bytes than asked for. What stays behind is not lost to the
        // check, because expected only advances by the bytes really taken and the next round
        // continues from there.
        const std::size_t taken = buffer.Take(out);
        ASSERT_LE(taken, out.size());
        for (std::size_t i = 0; i < taken; ++i)
            ASSERT_EQ(out[i], expected++) << "round " << round << " byte " << i;
    }
    // A take sized by Count must deliver everything in one call, also when the remaining bytes lie
    // on both sides of the ring's end.
    std::vector<std::uint8_t> rest(buffer.Count());
    EXPECT_EQ(buffer.Take(rest), rest.size());
    for (std::uint8_t b : rest)
        EXPECT_EQ(b, expected++);
    EXPECT_EQ(buffer.Count(), 0u);
}

TEST(ReceiveBuffer, TakesNoMoreThanItHasRoomFor) {
    ReceiveBuffer buffer;
    std::vector<std::uint8_t> in(ReceiveBuffer::kCapacity + 10, 0x42);
    // Append stores what fits and returns that number, so the last 10 bytes remain the caller's to
    // keep. On a full ring it returns 0.
    EXPECT_EQ(buffer.Append(in), ReceiveBuffer::kCapacity);
    EXPECT_EQ(buffer.Space(), 0u);
    EXPECT_EQ(buffer.Append(in), 0u);

    std::vector<std::uint8_t> out(3);
    EXPECT_EQ(buffer.Take(out), 3u);
    // Taking 3 bytes frees exactly 3 places, so of the capacity plus 10 bytes offered only 3 go
    // in.
    EXPECT_EQ(buffer.Append(in), 3u);
    EXPECT_EQ(buffer.Count(), ReceiveBuffer::kCapacity);

    buffer.Clear();
    EXPECT_EQ(buffer.Count(), 0u);
    // Taking from an empty ring returns 0, whatever the size of the output.
    EXPECT_EQ(buffer.Take(out), 0u);
}

// ---- translations ----

struct ModemCase {
    std::uint16_t chip;
    DWORD d2xx;
};

void PrintTo(const ModemCase& c, std::ostream* os) {
    *os << "chip 0x" << std::hex << c.chip;
}

class ModemStatus : public testing::TestWithParam<ModemCase> {};

// The low four bits are cleared and the other twelve keep their places: 0x600F becomes 0x6000 and
// 0xFFFF becomes 0xFFF0.
TEST_P(ModemStatus, KeepsTheLineBitsAndDropsTheReservedOnes) {
    EXPECT_EQ(ModemStatusFromChip(GetParam().chip), GetParam().d2xx);
}

INSTANTIATE_TEST_SUITE_P(Words, ModemStatus,
                         testing::Values(ModemCase{0x0001, 0x00}, ModemCase{0x0011, 0x10},
                                         ModemCase{0x0021, 0x20}, ModemCase{0x00F1, 0xF0},
                                         ModemCase{0x600F, 0x6000}, ModemCase{0xFFFF, 0xFFF0}));

TEST(UsbErrors, PermissionNoDeviceAndBusyAreTold) {
    EXPECT_EQ(StatusForUsbError(LIBUSB_ERROR_ACCESS), FT_ACCESS_DENIED);
    EXPECT_EQ(StatusForUsbError(LIBUSB_ERROR_NO_DEVICE), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(StatusForUsbError(LIBUSB_ERROR_NOT_FOUND), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(StatusForUsbError(LIBUSB_ERROR_BUSY), FT_DEVICE_BUSY);
    // A timeout and a transfer error share one status, so a caller cannot tell them apart by it.
    EXPECT_EQ(StatusForUsbError(LIBUSB_ERROR_IO), FT_IO_ERROR);
    EXPECT_EQ(StatusForUsbError(LIBUSB_ERROR_TIMEOUT), FT_IO_ERROR);
}

TEST(UsbErrors, AnUnclaimableInterfaceIsABusyDevice) {
    EXPECT_EQ(StatusForOpenFailure(-5), FT_DEVICE_BUSY);
    EXPECT_EQ(StatusForOpenFailure(-3), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(StatusForOpenFailure(-6), FT_DEVICE_NOT_OPENED);
}

// Word lengths 7 and 8 pass while their neighbours 6 and 9 fail. Stop bits are given as D2XX
// constants, where two stop bits are 2, so a plain 1 matches neither constant. Parity runs up to
// 4.
TEST(DataCharacteristics, AcceptsWhatTheChipSupports) {
    EXPECT_TRUE(SupportedDataCharacteristics(8, FT_STOP_BITS_1, FT_PARITY_NONE));
    EXPECT_TRUE(SupportedDataCharacteristics(7, FT_STOP_BITS_2, 4));
    EXPECT_FALSE(SupportedDataCharacteristics(9, FT_STOP_BITS_1, FT_PARITY_NONE));
    EXPECT_FALSE(SupportedDataCharacteristics(6, FT_STOP_BITS_1, FT_PARITY_NONE));
    EXPECT_FALSE(SupportedDataCharacteristics(8, 1, FT_PARITY_NONE));
    EXPECT_FALSE(SupportedDataCharacteristics(8, FT_STOP_BITS_1, 5));
}

// ---- the device list ----

TEST(DeviceList, OrderedByBusThenAddress) {
    // The entry with the lowest address is on bus 2 and must still come last. On bus 1, address 3
    // goes before 9.
    std::vector<UsbDeviceEntry> entries = {
        {2, 1, 0x6001, "b", "", ""}, {1, 9, 0x6010, "c", "", ""}, {1, 3, 0x6001, "a", "", ""}};
    SortDeviceEntries(entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Description, "a");
    EXPECT_EQ(entries[1].Description, "c");
    EXPECT_EQ(entries[2].Description, "b");
}

TEST(DeviceList, NodeCarriesTheDescriptionTerminatedAtByte32) {
    const UsbDeviceEntry entry{3, 17, 0x6015, "KORVA", "A1B2C3", "3-1.4"};
    const FT_DEVICE_LIST_INFO_NODE node = MakeNode(entry, kNoHandle);
    // The description is read at a raw byte offset, not through its member, so that a change of
    // the node's layout fails here.
    const auto* bytes = reinterpret_cast<const char*>(&node);
    EXPECT_STREQ(bytes + 32, "KORVA");
    EXPECT_STREQ(node.SerialNumber, "A1B2C3");
    EXPECT_STREQ(node.UsbPath, "3-1.4");
    // The vendor id 0x0403 fills the upper half and the product id the lower. LocId is built
    // likewise from bus and address: 3 in the high byte and 17, which is 0x11, in the low one give
    // 0x0311.
    EXPECT_EQ(node.ID, 0x04036015u);
    EXPECT_EQ(node.LocId, 0x0311u);
    EXPECT_EQ(node.Flags, 0u);
    EXPECT_EQ(node.ftHandle, kNoHandle);
}

TEST(DeviceList, NodeOfAnOpenDeviceIsFlaggedWithItsHandle) {
    const FT_DEVICE_LIST_INFO_NODE node = MakeNode({1, 2, 0x6001, "KORVA", "", "1-1"}, 7);
    EXPECT_EQ(node.Flags, FT_FLAGS_OPENED);
    EXPECT_EQ(node.ftHandle, 7u);
}

TEST(DeviceList, NodeFlagsAClaimedDeviceOpenAndAnUnreadableNameAsSuch) {
    UsbDeviceEntry entry{1, 2, 0x6001, "", "", "1-1"};
    entry.NameUnreadable = true;
    EXPECT_EQ(MakeNode(entry, kNoHandle).Flags, FT_FLAGS_NAME_UNREADABLE);
    entry.NameUnreadable = false;
    entry.Claimed = true;
    EXPECT_EQ(MakeNode(entry, kNoHandle).Flags, FT_FLAGS_OPENED);
    // A claimed device is flagged open without a handle, so the flag alone does not mean that
    // there is a handle to use.
    EXPECT_EQ(MakeNode(entry, kNoHandle).ftHandle, kNoHandle);
}

TEST(DeviceList, OverlongTextsAreCutAndTerminated) {
    const UsbDeviceEntry entry{
        1, 1, 0x6001, std::string(100, 'd'), std::string(40, 's'), std::string(40, 'p')};
    const FT_DEVICE_LIST_INFO_NODE node = MakeNode(entry, kNoHandle);
    // One byte of each array is kept for the terminator, hence the sizes less one.
    EXPECT_EQ(std::string(node.Description), std::string(kDescriptionSize - 1, 'd'));
    EXPECT_EQ(std::string(node.SerialNumber), std::string(sizeof node.SerialNumber - 1, 's'));
    EXPECT_EQ(std::string(node.UsbPath), std::string(kUsbPathSize - 1, 'p'));
}

TEST(Sysfs, DeviceNameFromBusAndPortPath) {
    const std::uint8_t oneHub[] = {2};
    const std::uint8_t deeper[] = {2, 3, 14};
    EXPECT_EQ(SysfsDeviceName(1, oneHub), "1-2");
    EXPECT_EQ(SysfsDeviceName(12, deeper), "12-2.3.14");
}

// The kernel links an interface's "driver" to the driver's folder, relatively.
TEST(Sysfs, ADeviceIsClaimedWhileItsFirstInterfaceIsBoundToUsbfs) {
    const std::filesystem::path sysfs =
        std::filesystem::path(testing::TempDir()) / ("korva_claims_" + std::to_string(getpid()));
    const auto bind = [&](const std::string& interface, const std::string& driver) {
        std::filesystem::create_directories(sysfs / interface);
        // The link's target does not exist in this tree, so the check has to read the link itself.
        // One that followed it would find nothing.
        std::filesystem::create_symlink("../../../bus/usb/drivers/" + driver,
                                        sysfs / interface / "driver");
    };
    bind("1-2:1.0", "usbfs");
    bind("1-3:1.0", "ftdi_sio");
    bind("1-4:1.1", "usbfs"); // a second interface of a device whose first is free
    std::filesystem::create_directories(sysfs / "1-4:1.0");
    std::filesystem::create_directories(sysfs / "1-5:1.0"); // bound to no driver
    // The driver's name must match as a whole, not just at its start.
    bind("1-6:1.0", "usbfs-not");

    EXPECT_TRUE(ClaimedByProgram(sysfs, "1-2"));
    // 1-7 has no folder at all, and the empty name stands for a device without a known path. Both
    // count as free.
    for (const char* free : {"1-3", "1-4", "1-5", "1-6", "1-7", ""})
        EXPECT_FALSE(ClaimedByProgram(sysfs, free)) << free;
    EXPECT_FALSE(ClaimedByProgram(sysfs / "missing", "1-2"));
    std::filesystem::remove_all(sysfs);
}

TEST(Sysfs, AttributeIsItsFirstLineOrEmpty) {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("korva_sysfs_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // it is read back. The line end is not part of the value.
    std::ofstream(folder / "product") << "KORVA\n";
    EXPECT_EQ(ReadSysfsAttribute(folder, "product"), "KORVA");
    EXPECT_EQ(ReadSysfsAttribute(folder, "serial"), "");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace korva
