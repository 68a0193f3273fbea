// The libftdi1 driver on the machine the tests run on, without touching any device.

#include "link/ftdi_driver.h"
#include "link/port_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace korva {
namespace {

// FTDI devices the kernel sees, counted without libusb.
int FtdiDevicesInSysfs() {
    std::error_code error;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSysfsUsbDevices, error)) {
        if (ReadSysfsAttribute(entry.path(), "idVendor") != "0403")
            continue;
        const std::string product = ReadSysfsAttribute(entry.path(), "idProduct");
        count += std::ranges::any_of(kFtdiProductIds, [&](std::uint16_t id) {
            char text[5];
            std::snprintf(text, sizeof text, "%04x", id);
            return product == text;
        });
    }
    return count;
}

TEST(FtdiDriver, MachineWithoutFtdiDevicesListsNone) {
    if (FtdiDevicesInSysfs() > 0)
        GTEST_SKIP() << "FTDI devices are attached to this machine";
    FtdiDriver driver;
    DWORD count = 99;
    driver.FT_CreateDeviceInfoList(&count);
    EXPECT_EQ(count, 0u);

    FT_DEVICE_LIST_INFO_NODE nodes[4];
    count = 4;
    EXPECT_EQ(driver.FT_GetDeviceInfoList(nodes, &count), FT_OK);
    EXPECT_EQ(count, 0u);

    FT_HANDLE handle = 0x55;
    EXPECT_EQ(driver.FT_Open(0, &handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, kNoHandle);
    int position = -1;
    EXPECT_FALSE(FindDevice(driver, position));
}

TEST(FtdiDriver, CallsOnAHandleNotOpenFailCleanly) {
    FtdiDriver driver;
    const FT_HANDLE stranger = 0x1234;
    DWORD value = 0;
    std::uint8_t byte = 0;
    EXPECT_EQ(driver.FT_ResetDevice(stranger), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.FT_SetBaudRate(stranger, 9600), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.FT_GetModemStatus(stranger, &value), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.FT_GetQueueStatus(stranger, &value), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.FT_Read(stranger, &byte, 1, &value), FT_INVALID_HANDLE);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(driver.FT_Write(stranger, &byte, 1, &value), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.WaitForReceive(stranger, std::chrono::milliseconds(1)), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.FT_Close(stranger), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.FT_Close(kNoHandle), FT_INVALID_HANDLE);
}

} // namespace
} // namespace korva
