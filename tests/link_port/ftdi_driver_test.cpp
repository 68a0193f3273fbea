// The libftdi1 driver through the real libftdi1, on the emulated USB bus of FT232R cables
// (sim/usb/), with the emulated module behind the KORVA cable.

#include "link/communication.h"
#include "link/device_session.h"
#include "link/frames.h"
#include "link/ftdi_driver.h"
#include "link/port_setup.h"
#include "sim/usb/emulated_usb_bus.h"
#include "tests/link_worker/module_frames.h"
#include "tests/link_worker/recording_sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <unistd.h>

namespace korva {
namespace {

using sim::EmulatedUsbBus;
using sim::UsbAccess;
using sim::UsbDeviceIdentity;
using test::kTestDeadline;

constexpr std::uint8_t kCtsAndDsr = 0x30;

// The emulated bus is one instance shared by the whole process, so it is cleared before and after
// a test. A derived fixture's destructor runs before this one, which lets it close its handles
// while its devices are still plugged in.
class UsbBusTest : public testing::Test {
protected:
    UsbBusTest() { bus.Clear(); }
    ~UsbBusTest() override {
        bus.Clear();
        std::filesystem::remove_all(sysfs);
    }

    // What the kernel would publish in sysfs for the device at usbPath.
    void PublishInSysfs(const std::string& usbPath, const std::string& product,
                        const std::string& serial) {
        std::filesystem::create_directories(sysfs / usbPath);
        // The line ends with a newline, as sysfs attributes do. The listing has to strip it, since
        // the tests compare with the bare strings.
        std::ofstream(sysfs / usbPath / "product") << product << "\n";
        std::ofstream(sysfs / usbPath / "serial") << serial << "\n";
    }

    // Makes a list and fetches it, checking that both calls agree on the number of devices. With
    // an expected failure the count still has to be written, as the vector is sized from it.
    std::vector<FT_DEVICE_LIST_INFO_NODE> List(FT_STATUS expected = FT_OK) {
        // A wrong value to start with, so that a driver that leaves the count untouched is
        // noticed.
        DWORD count = 99;
        EXPECT_EQ(driver.FT_CreateDeviceInfoList(&count), expected);
        // One node more than needed: data() is then valid for an empty list too, and the driver
        // has to lower filled from the capacity to the number it wrote.
        std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count + 1);
        DWORD filled = static_cast<DWORD>(nodes.size());
        EXPECT_EQ(driver.FT_GetDeviceInfoList(nodes.data(), &filled), FT_OK);
        EXPECT_EQ(filled, count);
        nodes.resize(filled);
        return nodes;
    }

    EmulatedUsbBus& bus = EmulatedUsbBus::Instance();
    // The process id keeps test processes that run side by side out of each other's folders. This
    // member must stay above driver, which is constructed from it.
    const std::filesystem::path sysfs =
        std::filesystem::path(testing::TempDir()) / ("korva_usb_" + std::to_string(getpid()));
    FtdiDriver driver{sysfs};
};

// ---- discovery ----

using Discovery = UsbBusTest;

// The devices are plugged in out of order, so the expected order can only come from the listing.
// The fourth has a product id outside the FTDI ones and must be missing.
TEST_F(Discovery, ListsTheFtdiDevicesByBusAndAddressWithTheirStringsAndPaths) {
    bus.Plug({2, {1}, 0x6015, "USB Serial", "FT9XYZ"});
    bus.Plug({1, {2, 3}, 0x6001, "KORVA", "KV000123"});
    bus.Plug({1, {4}, 0x6010, "Dual RS232", ""});
    bus.Plug({1, {5}, 0x1234, "Not an FTDI product id", ""});

    const auto nodes = List();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_STREQ(nodes[0].Description, "KORVA");
    EXPECT_STREQ(nodes[0].SerialNumber, "KV000123");
    // Bus 1, then the ports on the way to the device joined by dots: {2, 3} becomes 2.3.
    EXPECT_STREQ(nodes[0].UsbPath, "1-2.3");
    // The vendor id 0x0403 fills the upper 16 bits and the product id 0x6001 the lower.
    EXPECT_EQ(nodes[0].ID, 0x04036001u);
    // The bus number is in the high byte and the device address in the low one: 0x0102 is bus 1,
    // address 2. The address is not the port, as the device on port 4 below has address 3.
    EXPECT_EQ(nodes[0].LocId, 0x0102u);
    EXPECT_STREQ(nodes[1].Description, "Dual RS232");
    EXPECT_STREQ(nodes[1].SerialNumber, "");
    EXPECT_STREQ(nodes[1].UsbPath, "1-4");
    EXPECT_EQ(nodes[1].LocId, 0x0103u);
    EXPECT_STREQ(nodes[2].Description, "USB Serial");
    EXPECT_STREQ(nodes[2].UsbPath, "2-1");
    EXPECT_EQ(nodes[2].ID, 0x04036015u);
    for (const auto& node : nodes)
        EXPECT_EQ(node.Flags, 0u);

    const std::optional<int> found = Choose(ListDevices(driver), DeviceChoice::FirstModule());
    ASSERT_TRUE(found);
    const int position = *found;
    EXPECT_EQ(position, 0);
}

TEST_F(Discovery, AnEmptyBusListsNone) {
    EXPECT_TRUE(List().empty());
    // A junk value to start with, so the check below proves that a failed open resets the handle.
    FT_HANDLE handle = 0x55;
    EXPECT_EQ(driver.FT_Open(0, &handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, kNoHandle);
}

TEST_F(Discovery, StringsThatCannotBeReadOverUsbComeFromSysfs) {
    const int denied = bus.Plug({3, {1, 4}, 0x6001, "KORVA", "KV42"});
    bus.SetAccess(denied, UsbAccess::Denied);
    // The serial differs from the one on the bus, which shows where the listed string came from.
    PublishInSysfs("3-1.4", "KORVA", "KV42-sysfs");

    const auto nodes = List();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_STREQ(nodes[0].Description, "KORVA");
    EXPECT_STREQ(nodes[0].SerialNumber, "KV42-sysfs");
    EXPECT_STREQ(nodes[0].UsbPath, "3-1.4");
}

// What the system publishes in sysfs: nothing (a container, a sandbox), which driver each
// interface is bound to but no strings (a kernel without them), or both.
enum class Sysfs : std::uint8_t { Absent, DriversOnly, DriversAndStrings };

// Two independent conditions, how far the device can be opened and what sysfs tells about it, with
// the listing and the open result they should lead to.
struct SeenCase {
    const char* Name;
    UsbAccess Access;
    Sysfs Published;
    const char* Description; // as listed
    DWORD Flags;
    FT_STATUS Open;
};

void PrintTo(const SeenCase& c, std::ostream* os) {
    *os << c.Name;
}

class DeviceSeen : public UsbBusTest, public testing::WithParamInterface<SeenCase> {};

TEST_P(DeviceSeen, IsListedAsFarAsItCanBeSeenAndNeitherClaimedNorDetached) {
    const SeenCase& c = GetParam();
    const int device = bus.Plug({1, {2}, 0x6001, "KORVA", "KV7"});
    // A second, freely accessible device shows that trouble with the first does not spill over
    // into its neighbour's entry.
    const int neighbour = bus.Plug({1, {3}, 0x6001, "USB Serial", "FT1"});
    if (c.Published != Sysfs::Absent)
        bus.PublishDrivers(sysfs);
    if (c.Published == Sysfs::DriversAndStrings)
        PublishInSysfs("1-2", "KORVA", "KV7");
    // Access is set after the drivers were published, so in HeldByAnotherProgram the hold has to
    // show in sysfs although it began later.
    bus.SetAccess(device, c.Access);

    const auto nodes = List();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_STREQ(nodes[0].Description, c.Description);
    EXPECT_EQ(nodes[0].Flags, c.Flags);
    EXPECT_STREQ(nodes[1].Description, "USB Serial");
    EXPECT_EQ(nodes[1].Flags, 0u);
    // Listing takes no device from the kernel's serial driver: a terminal program keeps its
    // port.
    for (const int d : {device, neighbour}) {
        const auto state = bus.State(d);
        EXPECT_EQ(state.OpenHandles, 0);
        EXPECT_FALSE(state.Claimed);
        EXPECT_TRUE(state.KernelDriverBound);
    }
    FT_HANDLE handle = kNoHandle;
    EXPECT_EQ(driver.FT_Open(0, &handle), c.Open);
    // Cases that expect an error get no handle and have nothing to close. An open that succeeded
    // must be closed here, since the fixture does not know the handle.
    if (handle != kNoHandle) {
        EXPECT_EQ(driver.FT_Close(handle), FT_OK);
    }
}

// The result of the open follows the access alone, whatever sysfs holds. The flags need both: a
// name is unreadable when access is denied and sysfs has no strings, and a hold is flagged when
// sysfs shows the driver binding.
INSTANTIATE_TEST_SUITE_P(
    Driver, DeviceSeen,
    testing::Values(
        SeenCase{"Free", UsbAccess::Granted, Sysfs::DriversAndStrings, "KORVA", 0, FT_OK},
        SeenCase{"FreeWithoutSysfs", UsbAccess::Granted, Sysfs::Absent, "KORVA", 0, FT_OK},
        SeenCase{"DeniedNamedBySysfs", UsbAccess::Denied, Sysfs::DriversAndStrings, "KORVA", 0,
                 FT_ACCESS_DENIED},
        SeenCase{"DeniedWithoutSysfs", UsbAccess::Denied, Sysfs::Absent, "",
                 FT_FLAGS_NAME_UNREADABLE, FT_ACCESS_DENIED},
        SeenCase{"DeniedWithoutSysfsStrings", UsbAccess::Denied, Sysfs::DriversOnly, "",
                 FT_FLAGS_NAME_UNREADABLE, FT_ACCESS_DENIED},
        SeenCase{"HeldByAnotherProgram", UsbAccess::Busy, Sysfs::DriversOnly, "KORVA",
                 FT_FLAGS_OPENED, FT_DEVICE_BUSY},
        // Without sysfs a hold cannot be seen before the open.
        SeenCase{"HeldWithoutSysfs", UsbAccess::Busy, Sysfs::Absent, "KORVA", 0, FT_DEVICE_BUSY}),
    [](const auto& info) { return std::string(info.param.Name); });

// An empty description is not enough to call a device unreadable. This one was opened and simply
// has no product string, so no flag may be set and no permission advice would follow.
TEST_F(Discovery, ADeviceWithoutAProductStringIsReadableAndNameless) {
    bus.Plug({1, {2}, 0x6001, "", "FT1"});
    const auto nodes = List();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_STREQ(nodes[0].Description, "");
    EXPECT_EQ(nodes[0].Flags, 0u);
}

// The driver searches once per product id. With one failure the 0x6001 search is lost and the
// 0x6015 device is still listed.
TEST_F(Discovery, AFailedSearchHidesOnlyItsOwnProductId) {
    bus.Plug({1, {1}, 0x6001, "USB Serial", ""}); // searched first
    bus.Plug({1, {2}, 0x6015, "KORVA", ""});
    bus.FailDeviceLists(1);
    const auto nodes = List();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_STREQ(nodes[0].Description, "KORVA");

    // Now as many failures as there are product ids, so no search succeeds. That is an error and
    // not an empty bus, and the count must still come back as 0.
    bus.FailDeviceLists(static_cast<int>(kFtdiProductIds.size()));
    EXPECT_TRUE(List(FT_OTHER_ERROR).empty());
}

TEST_F(Discovery, AnOpenDeviceIsFlaggedWithItsHandle) {
    bus.Plug({});
    bus.Plug({1, {2}, 0x6001, "KORVA", ""});
    bus.PublishDrivers(sysfs); // our own claim shows there too, and goes with the close
    // FT_Open takes a position in a list, so one has to be made first.
    List();
    FT_HANDLE handle = kNoHandle;
    ASSERT_EQ(driver.FT_Open(1, &handle), FT_OK);
    const auto nodes = List();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].Flags, 0u);
    EXPECT_EQ(nodes[1].Flags, FT_FLAGS_OPENED);
    EXPECT_EQ(nodes[1].ftHandle, handle);
    EXPECT_EQ(driver.FT_Close(handle), FT_OK);
    EXPECT_EQ(List()[1].Flags, 0u);
}

// ---- open ----

struct OpenFailure {
    const char* Name;
    std::function<void(EmulatedUsbBus&, int device)> Cause; // after the list was made
    FT_STATUS Expected;
};

class OpenFails : public UsbBusTest, public testing::WithParamInterface<OpenFailure> {};

// Position comes from a list made while the device was free. The open must then report the present
// state, leave the table record without a handle, and leave the kernel's serial driver bound as if
// nothing had been tried.
TEST_P(OpenFails, WithTheReasonAndLeavesTheDeviceAlone) {
    const int device = bus.Plug({1, {2}, 0x6001, "KORVA", "KV1"});
    PublishInSysfs("1-2", "KORVA", "KV1");
    const std::optional<int> found = Choose(ListDevices(driver), DeviceChoice::FirstModule());
    ASSERT_TRUE(found);
    const int position = *found;
    GetParam().Cause(bus, device);

    DeviceTable table{};
    FT_STATUS status = FT_OK;
    EXPECT_FALSE(OpenDevice(driver, table, position, &status));
    EXPECT_EQ(status, GetParam().Expected);
    EXPECT_EQ(table[0].Handle, kNoHandle);
    const auto state = bus.State(device);
    EXPECT_EQ(state.OpenHandles, 0);
    EXPECT_FALSE(state.Claimed);
    EXPECT_TRUE(state.KernelDriverBound);
}

INSTANTIATE_TEST_SUITE_P(
    Driver, OpenFails,
    testing::Values(
        OpenFailure{"PermissionDenied",
                    [](EmulatedUsbBus& bus, int d) { bus.SetAccess(d, UsbAccess::Denied); },
                    FT_ACCESS_DENIED},
        OpenFailure{"HeldByAnotherProgram",
                    [](EmulatedUsbBus& bus, int d) { bus.SetAccess(d, UsbAccess::Busy); },
                    FT_DEVICE_BUSY},
        OpenFailure{"UnpluggedSinceListed", [](EmulatedUsbBus& bus, int d) { bus.Unplug(d); },
                    FT_DEVICE_NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.Name); });

// The second open comes from the same driver object and is refused like one from another program.
// The first handle must stay usable, which the FT_Close at the end checks.
TEST_F(UsbBusTest, ASecondOpenOfTheSameDeviceIsBusy) {
    bus.Plug({});
    List();
    FT_HANDLE first = kNoHandle;
    FT_HANDLE second = kNoHandle;
    ASSERT_EQ(driver.FT_Open(0, &first), FT_OK);
    EXPECT_EQ(driver.FT_Open(0, &second), FT_DEVICE_BUSY);
    EXPECT_EQ(second, kNoHandle);
    EXPECT_EQ(driver.FT_Close(first), FT_OK);
}

TEST_F(UsbBusTest, OpenSetsThePortUpAndCloseGivesTheKernelItsDriverBack) {
    // The default identity counts as a module, since FirstModule finds it below.
    const int device = bus.Plug({});
    // Both lines are raised before the open, so the 1s expected in Cts and Dsr show that
    // OpenDevice read the modem status into the table record.
    bus.SetModemLines(device, kCtsAndDsr);
    const std::optional<int> found = Choose(ListDevices(driver), DeviceChoice::FirstModule());
    ASSERT_TRUE(found);
    const int position = *found;
    DeviceTable table{};
    ASSERT_TRUE(OpenDevice(driver, table, position));

    const auto open = bus.State(device);
    EXPECT_TRUE(open.Claimed);
    EXPECT_FALSE(open.KernelDriverBound);
    EXPECT_EQ(open.OpenHandles, 1);
    const sim::ChipSettings& chip = open.Chip;
    // 9600 baud, 8 data bits and no parity. StopBits 0 is the chip's code for one stop bit, not
    // for none.
    EXPECT_EQ(chip.BaudRate, 9600u);
    EXPECT_EQ(chip.DataBits, 8);
    EXPECT_EQ(chip.Parity, 0);
    EXPECT_EQ(chip.StopBits, 0);
    EXPECT_EQ(chip.FlowControl, 0);
    EXPECT_FALSE(chip.EventCharEnabled);
    EXPECT_FALSE(chip.ErrorCharEnabled);
    EXPECT_TRUE(chip.Dtr);
    EXPECT_TRUE(chip.Rts);
    EXPECT_EQ(chip.LatencyMs, 2);
    // libftdi1 resets the chip in its own open as well, so there is a lower bound only. The purges
    // are counted exactly, one per direction.
    EXPECT_GE(chip.Resets, 1);
    EXPECT_EQ(chip.RxPurges, 1);
    EXPECT_EQ(chip.TxPurges, 1);
    EXPECT_EQ(table[position].Cts, 1);
    EXPECT_EQ(table[position].Dsr, 1);

    EXPECT_EQ(driver.FT_Close(table[position].Handle), FT_OK);
    const auto closed = bus.State(device);
    EXPECT_FALSE(closed.Claimed);
    EXPECT_TRUE(closed.KernelDriverBound);
    EXPECT_EQ(closed.OpenHandles, 0);
}

// ---- transfers ----

// The module connected as Connect connects it, with the worker running.
class Transfers : public UsbBusTest {
protected:
    // An ASSERT cannot be used in a constructor because it returns a value, hence the exception.
    // If it is thrown, the destructor of Transfers does not run, but the one of UsbBusTest does
    // and clears the bus.
    Transfers() {
        module = bus.Plug({1, {3}, 0x6001, "KORVA", "KV9"});
        const std::optional<int> found = Choose(ListDevices(driver), DeviceChoice::FirstModule());
        if (!found || !OpenDevice(driver, table, position = *found))
            throw std::runtime_error("the module could not be connected");
    }
    // The worker goes first, because its thread uses the handle that is closed next.
    ~Transfers() override {
        worker.reset();
        driver.FT_Close(table[position].Handle);
    }

    // Left to the test, so that commands and images can be on the board before the thread looks
    // for them. Call it once per test: ended is a promise, and setting it a second time would
    // throw.
    void StartWorker() {
        worker = std::make_unique<TCommThread>(driver, table[position], board, host,
                                               [this] { ended.set_value(); });
        worker->Start();
    }

    ImageBytes Eeprom() { return bus.Eeprom(module); }

    int module = -1;
    int position = -1;
    DeviceTable table{};
    CommandBoard board;
    test::RecordingSink host;
    std::promise<void> ended;
    // Declared last, so it is destroyed before the board, the sink and the promise that the thread
    // refers to.
    std::unique_ptr<TCommThread> worker;
};

TEST_F(Transfers, ConfigurationWriteStoresEveryPage) {
    const ImageBytes image = test::PatternImage(5);
    {
        // The worker shares these fields, so they are filled under their mutex, and before the
        // command that makes the worker use them is posted.
        std::lock_guard lock(board.PreparedMutex);
        board.ConfigImage = image;
    }
    board.Post(Command::ConfigWrite);
    StartWorker();
    ASSERT_TRUE(host.WaitFor("Send finished."));
    // Counted after the closing line has arrived, when no further page can be acknowledged.
    EXPECT_EQ(host.CountOf("Page receive ack."), kImagePageCount);
    EXPECT_EQ(Eeprom(), image);
}

TEST_F(Transfers, ConfigurationReadBringsTheEepromBack) {
    const ImageBytes stored = test::PatternImage(9);
    // The image is put straight into the emulated module, so the read is tested without relying on
    // a write.
    bus.WithModule(module, [&](sim::EmulatedModule& m) { m.Eeprom() = stored; });
    board.Post(Command::ConfigRead);
    StartWorker();
    ASSERT_TRUE(host.WaitFor("<decode>"));
    EXPECT_EQ(host.CountOf("Eeprom page received."), kImagePageCount);
    // Exactly one image is expected, so it must be handed over once, when the pages are complete,
    // and not page by page.
    EXPECT_EQ(host.Decoded(), std::vector<ImageBytes>{stored});
}

TEST_F(Transfers, FirmwareUploadStoresEveryPage) {
    constexpr std::uint32_t kPages = 4;
    FirmwareBytes firmware{};
    // i * 13 alone would repeat every 256 bytes. Adding i / 256 makes the blocks differ: byte 0 is
    // 0, while byte 256 is 3329 & 0xFF = 1. A block stored in the wrong place is then noticed.
    for (std::size_t i = 0; i < firmware.size(); ++i)
        firmware[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    {
        std::lock_guard lock(board.PreparedMutex);
        board.FirmwareImage = firmware;
        board.FirmwarePageCount = kPages;
    }
    board.Post(Command::FirmwareUpload);
    StartWorker();
    ASSERT_TRUE(host.WaitFor("Send finished."));
    EXPECT_EQ(host.CountOf("Page receive ack."), kPages);
    bus.WithModule(module, [&](sim::EmulatedModule& m) {
        // The buffer is filled beyond the pages to be sent, so the comparison stops after
        // FirmwarePageCount pages.
        const auto sent = std::span(firmware).first(kPages * kFirmwarePageSize);
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), m.Firmware().begin()));
    });
}

// Talks to the driver directly and starts no worker, whose reads would otherwise take part of the
// answer.
TEST_F(Transfers, ReadsTheAnswerThroughTheDriverCalls) {
    const FT_HANDLE handle = table[position].Handle;
    DevicePort port(driver, handle);
    ASSERT_EQ(SendEepromReadRequest(port, 3), FT_OK);
    constexpr DWORD kAnswer = kFrameSize + kImagePageSize;
    DWORD waiting = 0;
    const auto deadline = std::chrono::steady_clock::now() + kTestDeadline;
    // A wait that ends without data is FT_OK too, so the queue is asked after each wait, and the
    // deadline keeps a silent module from hanging the test.
    while (waiting == 0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(driver.WaitForReceive(handle, kIdleWait), FT_OK);
        ASSERT_EQ(driver.FT_GetQueueStatus(handle, &waiting), FT_OK);
    }
    ASSERT_GT(waiting, 0u);
    ASSERT_LT(waiting, kAnswer); // the chip hands the answer over as it arrives

    // The read waits for the rest, within its timeout.
    std::vector<std::uint8_t> answer(kAnswer);
    DWORD read = 0;
    ASSERT_EQ(driver.FT_Read(handle, answer.data(), kAnswer, &read), FT_OK);
    ASSERT_EQ(read, kAnswer);
    const ImageBytes eeprom = Eeprom();
    const auto page = ImagePage(eeprom, 3);
    EXPECT_EQ(answer, test::PageDataFrame(3, page));
}

// No command is posted, so an idle worker has to notice the unplugging by itself, report it in a
// single line and call its end callback.
TEST_F(Transfers, UnplugEndsTheWorkerAndEveryCallSaysTheDeviceIsGone) {
    StartWorker();
    bus.Unplug(module);
    ASSERT_EQ(ended.get_future().wait_for(kTestDeadline), std::future_status::ready);
    EXPECT_EQ(host.Lines(), std::vector<std::string>{"Connection to KORVA lost."});

    const FT_HANDLE handle = table[position].Handle;
    DWORD value = 0;
    std::uint8_t byte = 0;
    // The handle has not been closed yet, so the answer is that the device is gone and not that
    // the handle is invalid. The fixture closes it afterwards.
    EXPECT_EQ(driver.FT_GetQueueStatus(handle, &value), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(driver.FT_GetModemStatus(handle, &value), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(driver.FT_Write(handle, &byte, 1, &value), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(driver.FT_SetBaudRate(handle, 9600), FT_DEVICE_NOT_FOUND);
}

// A bench of more cables than the window's device table has records: a session reaches the
// module behind all of them and writes it, verified, through the real libftdi1.
TEST_F(UsbBusTest, ASessionOpensAModuleListedBeyondTheSixteenthAndWritesIt) {
    // Sixteen ordinary cables on ports 1 to 16, the module's on port 17.
    for (int port = 1; port <= kDeviceTableSize; ++port) {
        const auto at = static_cast<std::uint8_t>(port);
        bus.Plug({1, {at}, 0x6001, "FT232R USB UART", "FT" + std::to_string(port)});
    }
    const auto last = static_cast<std::uint8_t>(kDeviceTableSize + 1);
    const int module = bus.Plug({1, {last}, 0x6001, "KORVA", "KV17"});
    test::RecordingSink host;
    DeviceSession session(driver, host, nullptr);
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    // Positions count from 0: the table's records are 0 to 15, and the seventeenth device is at
    // 16, one past the last. The session therefore cannot depend on that table.
    EXPECT_EQ(session.OpenPosition(), kDeviceTableSize);
    const ImageBytes image = test::PatternImage(17);
    session.WriteConfiguration(image, true);
    // 3.2 s of wire time, with room for a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the outcome of the verification and not just for the end of the write, since the
    // result is what the next line reads.
    ASSERT_TRUE(session.ServeUntil([&] { return !host.Verifies().empty(); }, deadline));
    EXPECT_EQ(host.Verifies().front().Result, VerifyResult::Holds);
    EXPECT_EQ(bus.Eeprom(module), image);
    session.Close();
    EXPECT_EQ(bus.State(module).OpenHandles, 0);
}

// ---- handles ----

TEST(FtdiDriver, CallsOnAHandleNotOpenFailCleanly) {
    // No device or bus set-up is needed, because the handle has to be refused before any USB
    // access.
    FtdiDriver driver;
    const FT_HANDLE stranger = 0x1234;
    DWORD value = 0;
    std::uint8_t byte = 0;
    EXPECT_EQ(driver.FT_ResetDevice(stranger), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.FT_SetBaudRate(stranger, 9600), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.FT_GetModemStatus(stranger, &value), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.FT_GetQueueStatus(stranger, &value), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.FT_Read(stranger, &byte, 1, &value), FT_INVALID_HANDLE);
    // A refused read must report 0 bytes, so that a caller who looks only at the count takes
    // nothing from the buffer.
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(driver.FT_Write(stranger, &byte, 1, &value), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.WaitForReceive(stranger, std::chrono::milliseconds(1)), FT_INVALID_HANDLE);
    EXPECT_EQ(driver.FT_Close(stranger), FT_INVALID_HANDLE);
    // The value that means no handle is refused like a foreign one, so closing twice through a
    // reset handle gives an error and no crash.
    EXPECT_EQ(driver.FT_Close(kNoHandle), FT_INVALID_HANDLE);
}

} // namespace
} // namespace korva
