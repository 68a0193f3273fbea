/*
 * Tests the emulated FTDI driver through the calls a worker makes: list the devices, open one by
 * position, write request frames, poll the queue and read the answers. The small helpers at the
 * top do these steps, and the tests add what a real bench brings: shared USB paths, slow lines,
 * held answers, refused opens, failing calls and unplugging. Positions given to the driver's
 * control methods are those of the constructor's list and stay the same while devices leave and
 * return, whereas the listed order closes up. Threads appear where a wait has to be ended from
 * outside or two modules work at once.
 */
#include "config/config_image.h"
#include "config/protocol.h"
#include "link/device_list.h"
#include "sim/emulated_driver.h"

#include "tests/sim/emulated_device_print.h"
#include "tests/sim/wire_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace korva::sim {

// Stands outside the unnamed namespace, beside LineTiming, so that argument-dependent lookup finds
// it; the names of the Transfers tests are made from this text.
void PrintTo(LineTiming timing, std::ostream* os) {
    *os << (timing == LineTiming::Immediate ? "Immediate" : "Wire9600");
}

namespace {

using namespace std::chrono_literals;
using test::Bytes;

// Generous limits: reached only when something is broken.
constexpr auto kPatience = 20s;

// A failed open is reported but does not end the test: the caller goes on with the handle the
// driver stored, which is kNoHandle after a refusal.
FT_HANDLE Open(EmulatedDriver& driver, int position) {
    FT_HANDLE handle = kNoHandle;
    EXPECT_EQ(driver.FT_Open(position, &handle), FT_OK);
    return handle;
}

// The ASSERT lines return from this helper alone; the calling test carries on after a failed
// write.
void Write(EmulatedDriver& driver, FT_HANDLE handle, const Bytes& bytes) {
    DWORD written = 0;
    ASSERT_EQ(driver.FT_Write(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written),
              FT_OK);
    ASSERT_EQ(written, bytes.size());
}

// Collects count answer bytes the way the worker does: queue status, then a read of at most
// 64 bytes, waiting in between. Also returns how many reads it took.
Bytes Collect(EmulatedDriver& driver, FT_HANDLE handle, std::size_t count, int* reads = nullptr) {
    // At the deadline the bytes so far are returned, so callers have to compare the size or the
    // content. More than count can come back too, since a read takes what is waiting up to 64
    // bytes; a surplus then shows in the comparison.
    Bytes received;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
        DWORD waiting = 0;
        driver.FT_GetQueueStatus(handle, &waiting);
        if (waiting == 0) {
            // Waits in short slices, so that the loop looks at its deadline again even when
            // nothing arrives.
            driver.WaitForReceive(handle, 20ms);
            continue;
        }
        std::uint8_t buffer[64];
        DWORD got = 0;
        driver.FT_Read(handle, buffer, std::min<DWORD>(waiting, sizeof buffer), &got);
        received.insert(received.end(), buffer, buffer + got);
        if (reads)
            ++*reads;
    }
    return received;
}

// The range is half open: Split(frame, 0, 8) gives bytes 0 to 7, and the next piece starts at 8.
Bytes Split(const Bytes& frame, std::size_t from, std::size_t to) {
    return Bytes(frame.begin() + static_cast<std::ptrdiff_t>(from),
                 frame.begin() + static_cast<std::ptrdiff_t>(to));
}

// Bytes count up from first and wrap after 255: with 7, offset 248 holds 255 and offset 249 holds
// 0. Page 1 starts at offset 32, so with the value 39.
ImageBytes Numbered(std::uint8_t first = 7) {
    ImageBytes image;
    std::iota(image.begin(), image.end(), first);
    return image;
}

// ---- the list ----

// A node's text up to its terminator, which must lie inside the field.
template <std::size_t N> std::string Text(const char (&field)[N]) {
    const char* end = std::find(field, field + N, '\0');
    // Without a terminator end is field + N, so the string takes the whole field and reads nothing
    // beyond it while the failure is reported.
    EXPECT_NE(end, field + N) << "no terminator";
    return std::string(field, end);
}

std::vector<EmulatedDevice> ListedDevices(EmulatedDriver& driver) {
    DWORD count = 0;
    EXPECT_EQ(driver.FT_CreateDeviceInfoList(&count), FT_OK);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
    std::memset(nodes.data(), 'x', nodes.size() * sizeof nodes[0]); // no terminator to find
    // On the way in count is the room in nodes, on the way out the number filled, which is what
    // the loop below goes by.
    EXPECT_EQ(driver.FT_GetDeviceInfoList(nodes.data(), &count), FT_OK);
    std::vector<EmulatedDevice> listed;
    for (DWORD i = 0; i < count; ++i)
        listed.push_back(
            {Text(nodes[i].Description), Text(nodes[i].SerialNumber), Text(nodes[i].UsbPath)});
    return listed;
}

// Holds a factory and not a driver: a test parameter has to be copyable, which a unique_ptr is
// not, and every test gets a fresh driver this way.
struct ListCase {
    std::string name;
    std::function<std::unique_ptr<EmulatedDriver>()> make;
    std::vector<EmulatedDevice> listed;
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class EmulatedList : public testing::TestWithParam<ListCase> {};

TEST_P(EmulatedList, ReportsDescriptionSerialAndPathInOrder) {
    const auto driver = GetParam().make();
    EXPECT_EQ(ListedDevices(*driver), GetParam().listed);
}

// An empty serial and a repeated one are both listed as they are; the entries differ in their
// paths, which is what keeps them apart.
const std::vector<EmulatedDevice> kGiven = {
    {"KORVA", "FT5X9ABC", "3-1.4"},
    {"FT232R USB UART", "", "2-1"},
    {"KORVA", "FT5X9ABC", "3-1.4.2"}, // a cloned chip's serial
};

INSTANTIATE_TEST_SUITE_P(
    Devices, EmulatedList,
    testing::Values(ListCase{"NumberedFromTheirIndex",
                             [] {
                                 // Serial and path are numbered over the whole list, cables
                                 // included: the cable takes KV000001 and 1-1, so the first module
                                 // is KV000002 at 1-2.
                                 return std::make_unique<EmulatedDriver>(
                                     std::vector<std::string>{"FT232R USB UART", "KORVA", "KORVA"});
                             },
                             {{"FT232R USB UART", "KV000001", "1-1"},
                              {"KORVA", "KV000002", "1-2"},
                              {"KORVA", "KV000003", "1-3"}}},
                    ListCase{"AsGiven", [] { return std::make_unique<EmulatedDriver>(kGiven); },
                             kGiven},
                    ListCase{"CutToTheirFields",
                             [] {
                                 // Each text is longer than its field, so the list has to cut it
                                 // one short of the field's size to keep room for the terminator:
                                 // 20 serial characters become 15 in a field of 16.
                                 const std::vector<EmulatedDevice> devices = {
                                     {std::string(80, 'd'), std::string(20, 's'),
                                      std::string(40, 'p')}};
                                 return std::make_unique<EmulatedDriver>(devices);
                             },
                             {{std::string(kDescriptionSize - 1, 'd'), std::string(15, 's'),
                               std::string(kUsbPathSize - 1, 'p')}}}),
    [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });

TEST(EmulatedListRoom, FillsNoMoreNodesThanThereIsRoomFor) {
    EmulatedDriver driver({"FT232R USB UART", "KORVA"});
    // One node for two devices: filling both would write past it.
    FT_DEVICE_LIST_INFO_NODE node;
    DWORD room = 1;
    ASSERT_EQ(driver.FT_GetDeviceInfoList(&node, &room), FT_OK);
    EXPECT_EQ(room, 1u);
}

TEST(EmulatedListPaths, DevicesSharingAPathTakeTurnsThere) {
    // Fills the path field up to its terminator, so the suffixes -1 and -2 are cut off and both
    // devices show the same path.
    const std::string longPath(kUsbPathSize - 1, '1');
    const std::vector<std::vector<EmulatedDevice>> shared = {
        {{"KORVA", "A", "1-2"}, {"KORVA", "B", "1-2"}},
        {{"KORVA", "A", longPath + "-1"}, {"KORVA", "B", longPath + "-2"}}, // alike as listed
    };
    for (const auto& devices : shared) {
        EmulatedDriver driver{devices};
        const auto serials = [&] {
            std::vector<std::string> listed;
            for (const ListedDevice& device : ListDevices(driver))
                listed.push_back(device.Serial);
            return listed;
        };
        // The device given first holds the path. The other stays known to the driver under its
        // position, but cannot be plugged in until the first is unplugged.
        EXPECT_EQ(serials(), std::vector<std::string>{"A"}) << devices[1].Path;
        EXPECT_THROW(driver.Replug(1), std::logic_error);
        driver.Unplug(0);
        driver.Replug(1);
        EXPECT_EQ(serials(), std::vector<std::string>{"B"});
        EXPECT_THROW(driver.Replug(0), std::logic_error);
    }
}

TEST(EmulatedModules, OnlyBehindKorva) {
    EmulatedDriver driver({"FT232R USB UART", "KORVA"});
    // The two errors differ: position 0 exists but has no module behind it, position 2 is past the
    // end of the list.
    EXPECT_THROW(driver.Eeprom(0), std::invalid_argument);
    EXPECT_THROW(driver.Eeprom(2), std::out_of_range);
    const FT_HANDLE cable = Open(driver, 0);
    Write(driver, cable, test::ReadRequest(0));
    // Starts at 1 so that the 0 checked below must come from the call. The cable accepts the
    // request, but nothing behind it answers.
    DWORD waiting = 1;
    EXPECT_EQ(driver.FT_GetQueueStatus(cable, &waiting), FT_OK);
    EXPECT_EQ(waiting, 0u);
}

// ---- transfers through the driver ----

class Transfers : public testing::TestWithParam<LineTiming> {};

// A whole configuration write and read back, sent as the worker sends it (header and
// payload as two writes).
void WriteThenReadBack(EmulatedDriver& driver, FT_HANDLE handle, const ImageBytes& image,
                       ImageBytes& readBack) {
    for (std::uint8_t page = 0; page < kImagePageCount; ++page) {
        const Bytes frame = test::PageWrite(page, ImagePage(image, page));
        // The first 8 bytes are the header and the rest is the page's payload. The module has to
        // join the two writes into one frame before it can acknowledge it.
        Write(driver, handle, Split(frame, 0, 8));
        Write(driver, handle, Split(frame, 8, frame.size()));
        EXPECT_EQ(Collect(driver, handle, 8), test::kWriteAck) << "page " << int(page);
    }
    for (std::uint8_t page = 0; page < kImagePageCount; ++page) {
        Write(driver, handle, test::ReadRequest(page));
        const Bytes answer = Collect(driver, handle, 40);
        // Guards the accesses below, which would run past the end of a short answer. A failure
        // ends this helper early and leaves the remaining pages of readBack as they were, so the
        // caller's comparison of the images fails as well.
        ASSERT_EQ(answer.size(), 40u);
        EXPECT_EQ(answer[2], page);
        // The page's 32 bytes follow the 8 header bytes of the answer, whose byte 2 repeats the
        // page number.
        std::copy(answer.begin() + 8, answer.end(), ImagePage(readBack, page).begin());
    }
}

// By a worker thread while the test thread watches the counters.
TEST_P(Transfers, WriteThenReadBackAllPages) {
    EmulatedDriver driver({"FT232R USB UART", "KORVA"}, GetParam());
    const FT_HANDLE handle = Open(driver, 1);
    const ImageBytes image = Numbered();

    ImageBytes readBack{};
    std::thread worker([&] { WriteThenReadBack(driver, handle, image, readBack); });
    // This count is reached after the last page write is acknowledged, while the read-back may
    // still be running. It has to be EXPECT: an ASSERT would return past the join, and destroying
    // a joinable std::thread terminates the program.
    EXPECT_TRUE(driver.WaitForCounters(
        1, [](const ModuleCounters& c) { return c.AnswersSent >= kImagePageCount; }, kPatience));
    worker.join();

    EXPECT_EQ(driver.Eeprom(1), image);
    EXPECT_EQ(readBack, image);
    // 32 page writes and 32 read requests make 64 frames received, and as many answers sent.
    EXPECT_EQ(driver.Counters(1), (ModuleCounters{64, 0, 64}));
}

// One worker per module, as with several cables: each gets back exactly its own image.
TEST_P(Transfers, TwoWorkersOnTwoDevicesAtOnce) {
    EmulatedDriver driver({"KORVA", "KORVA"}, GetParam());
    // The starts 7 and 200 make the images differ at every offset, so a byte that strayed to the
    // other module cannot go unnoticed.
    const std::array<ImageBytes, 2> images = {Numbered(7), Numbered(200)};
    std::array<ImageBytes, 2> readBack{};
    std::array<std::thread, 2> workers;
    for (int device = 0; device < 2; ++device) {
        const FT_HANDLE handle = Open(driver, device);
        // device and handle are copied because they change or end with the loop's turn; the arrays
        // and the driver are shared by reference and outlive the joins below.
        workers[device] = std::thread([&, device, handle] {
            WriteThenReadBack(driver, handle, images[device], readBack[device]);
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    for (int device = 0; device < 2; ++device) {
        EXPECT_EQ(driver.Eeprom(device), images[device]) << "device " << device;
        EXPECT_EQ(readBack[device], images[device]) << "device " << device;
        EXPECT_EQ(driver.Counters(device), (ModuleCounters{64, 0, 64})) << "device " << device;
    }
}

INSTANTIATE_TEST_SUITE_P(Timings, Transfers,
                         testing::Values(LineTiming::Immediate, LineTiming::Wire9600),
                         [](const testing::TestParamInfo<LineTiming>& info) {
                             return testing::PrintToString(info.param);
                         });

TEST(EmulatedDriver, SingleByteDeliveryHandsOverOneBytePerRead) {
    EmulatedDriver driver({"KORVA"});
    driver.SetEeprom(0, Numbered());
    const FT_HANDLE handle = Open(driver, 0);
    Write(driver, handle, test::ReadRequest(3));
    const Bytes normal = Collect(driver, handle, 40);

    // The fault is set for one answer, after the normal answer was taken as the reference.
    driver.SetModuleFault(0, ModuleFault::SingleByteDelivery, 1);
    Write(driver, handle, test::ReadRequest(3));
    DWORD waiting = 0;
    ASSERT_EQ(driver.FT_GetQueueStatus(handle, &waiting), FT_OK);
    // The queue admits to one byte although the 40-byte answer is ready, so Collect, which asks
    // for no more than is waiting, needs 40 reads.
    EXPECT_EQ(waiting, 1u);
    int reads = 0;
    EXPECT_EQ(Collect(driver, handle, 40, &reads), normal);
    EXPECT_EQ(reads, 40);
}

TEST(EmulatedDriver, WaitForReceiveWakesWhenAnAnswerArrives) {
    EmulatedDriver driver({"KORVA"});
    const FT_HANDLE handle = Open(driver, 0);
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kPatience * 3);

    std::promise<void> waiting;
    auto woke = std::async(std::launch::async, [&] {
        // Shows that the thread is running, not that it is asleep yet. Both orders are valid:
        // bytes that arrive before the wait begins have to end it just as early.
        waiting.set_value();
        const auto start = std::chrono::steady_clock::now();
        const FT_STATUS status = driver.WaitForReceive(handle, limit);
        return std::make_pair(status, std::chrono::steady_clock::now() - start);
    });
    waiting.get_future().wait();
    Write(driver, handle, test::ReadRequest(0));
    const auto [status, waited] = woke.get();
    EXPECT_EQ(status, FT_OK);
    EXPECT_LT(waited, limit) << "slept out its limit although bytes had arrived";
    DWORD count = 0;
    driver.FT_GetQueueStatus(handle, &count);
    EXPECT_EQ(count, 40u);
}

TEST(EmulatedDriver, WaitForReceiveReturnsAfterItsLimitWhenNothingComes) {
    EmulatedDriver driver({"KORVA"});
    const FT_HANDLE handle = Open(driver, 0);
    // Running out of time is no error: the status is FT_OK, so a caller learns from the queue
    // whether anything came.
    EXPECT_EQ(driver.WaitForReceive(handle, 1ms), FT_OK);
    EXPECT_EQ(driver.WaitForReceive(kNoHandle, 1ms), FT_INVALID_HANDLE);
}

TEST(EmulatedDriver, PurgeDropsWaitingAnswers) {
    EmulatedDriver driver({"KORVA"});
    const FT_HANDLE handle = Open(driver, 0);
    Write(driver, handle, test::ReadRequest(0));
    // The answer is already queued when the write returns, so the purge has something to drop.
    ASSERT_EQ(driver.FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    DWORD waiting = 1;
    driver.FT_GetQueueStatus(handle, &waiting);
    EXPECT_EQ(waiting, 0u);
}

TEST(EmulatedDriver, HeldAnswerReachesWhicheverHandleIsOpenWhenReleased) {
    EmulatedDriver driver({"KORVA"});
    driver.SetModuleFault(0, ModuleFault::HoldAnswer, 1);
    const FT_HANDLE first = Open(driver, 0);
    Write(driver, first, test::PageWrite(2, Bytes(32, 0x11)));
    // A held answer does not keep the frame from being received and counted, which is how the test
    // knows that the module has dealt with it.
    ASSERT_TRUE(driver.WaitForCounters(
        0, [](const ModuleCounters& c) { return c.FramesReceived == 1; }, kPatience));
    EXPECT_EQ(driver.HeldAnswers(0), 1u);
    DWORD waiting = 1;
    driver.FT_GetQueueStatus(first, &waiting);
    EXPECT_EQ(waiting, 0u);

    ASSERT_EQ(driver.FT_Close(first), FT_OK);
    const FT_HANDLE second = Open(driver, 0);
    // Empties the receive queue of the new handle. The held answer is not in that queue, so it
    // survives both the close and the purge and arrives on release.
    ASSERT_EQ(driver.FT_Purge(second, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    EXPECT_EQ(driver.ReleaseHeldAnswers(0), 1u);
    EXPECT_EQ(driver.HeldAnswers(0), 0u);
    EXPECT_EQ(Collect(driver, second, test::kWriteAck.size()), test::kWriteAck);
}

TEST(EmulatedDriver, DeviceHeldOpenCannotBeOpenedAgainUntilClosed) {
    EmulatedDriver driver({"KORVA"});
    const FT_HANDLE first = Open(driver, 0);
    // A value the driver did not give out, to show that a refused open overwrites it with
    // kNoHandle.
    FT_HANDLE second = 0x99;
    EXPECT_EQ(driver.FT_Open(0, &second), FT_DEVICE_BUSY);
    EXPECT_EQ(second, kNoHandle);
    EXPECT_EQ(driver.FT_Close(first), FT_OK);
    EXPECT_EQ(driver.FT_Close(first), FT_INVALID_HANDLE);
    // The new handle differs from the closed one, so a stale copy cannot pass for it.
    EXPECT_NE(Open(driver, 0), first);
}

// One kind of access, with the list entry and the result of opening that it leads to.
struct AccessCase {
    const char* Name;
    DeviceAccess Access;
    ListedDevice Listed; // Position, Path, Serial, Description, IsModule, Busy, Readable
    FT_STATUS Open;
};

void PrintTo(const AccessCase& c, std::ostream* os) {
    *os << c.Name;
}

class DeviceAccessTest : public testing::TestWithParam<AccessCase> {};

TEST_P(DeviceAccessTest, IsListedAndOpenedAsTheSystemAllows) {
    EmulatedDriver driver({"FT232R USB UART", "KORVA"});
    driver.SetAccess(1, GetParam().Access);
    const std::vector<ListedDevice> devices = ListDevices(driver);
    ASSERT_EQ(devices.size(), 2u);
    // Ties the fields into a tuple of references, so that one comparison covers them together; the
    // devices passed in must outlive that comparison.
    const auto fields = [](const ListedDevice& d) {
        return std::tie(d.Position, d.Path, d.Serial, d.Description, d.IsModule, d.Busy,
                        d.Readable);
    };
    EXPECT_EQ(fields(devices[1]), fields(GetParam().Listed));
    EXPECT_TRUE(devices[0].Readable && !devices[0].Busy);
    FT_HANDLE handle = 0x42;
    EXPECT_EQ(driver.FT_Open(1, &handle), GetParam().Open);
    EXPECT_EQ(driver.IsOpen(1), GetParam().Open == FT_OK);
    EXPECT_NE(Open(driver, 0), kNoHandle) << "the other device is not affected";
}

// Denied is listed just like Granted, so opening is what tells them apart. Unreadable loses its
// serial and description, and with them IsModule. HeldElsewhere keeps its texts and is listed as
// busy.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DeviceAccessTest,
    testing::Values(AccessCase{"Granted",
                               DeviceAccess::Granted,
                               {1, "1-2", "KV000002", "KORVA", true, false, true},
                               FT_OK},
                    AccessCase{"Denied",
                               DeviceAccess::Denied,
                               {1, "1-2", "KV000002", "KORVA", true, false, true},
                               FT_ACCESS_DENIED},
                    AccessCase{"Unreadable",
                               DeviceAccess::Unreadable,
                               {1, "1-2", "", "", false, false, false},
                               FT_ACCESS_DENIED},
                    AccessCase{"HeldElsewhere",
                               DeviceAccess::HeldElsewhere,
                               {1, "1-2", "KV000002", "KORVA", true, true, true},
                               FT_DEVICE_BUSY}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- driver faults ----

TEST(DriverFaults, FailingQueriesStillAnswerFailingSettersChangeNothing) {
    EmulatedDriver driver({"KORVA"});
    driver.SetModemStatus(0, 0x30);
    const FT_HANDLE handle = Open(driver, 0);
    Write(driver, handle, test::ReadRequest(0));

    // A failure set here lasts until FailCall sets FT_OK for the same call, as done further down.
    driver.FailCall(DriverCall::GetQueueStatus, FT_IO_ERROR);
    driver.FailCall(DriverCall::GetModemStatus, FT_IO_ERROR);
    driver.FailCall(DriverCall::SetBaudRate, FT_OTHER_ERROR);
    driver.FailCall(DriverCall::Read, FT_IO_ERROR);
    DWORD value = 0;
    EXPECT_EQ(driver.FT_GetQueueStatus(handle, &value), FT_IO_ERROR);
    EXPECT_EQ(value, 40u);
    EXPECT_EQ(driver.FT_GetModemStatus(handle, &value), FT_IO_ERROR);
    // value still held 40 from the queue query, so 0x30 shows that the failing call stored its
    // result all the same.
    EXPECT_EQ(value, 0x30u);
    EXPECT_EQ(driver.FT_SetBaudRate(handle, 9600), FT_OTHER_ERROR);
    EXPECT_FALSE(driver.Line(0).BaudRate.has_value());
    std::uint8_t buffer[64];
    EXPECT_EQ(driver.FT_Read(handle, buffer, 64, &value), FT_IO_ERROR);
    // A failed read reports no bytes and leaves the 40 in the queue for the next one.
    EXPECT_EQ(value, 0u);

    driver.FailCall(DriverCall::Read, FT_OK);
    driver.FailCall(DriverCall::SetBaudRate, FT_OK);
    EXPECT_EQ(driver.FT_Read(handle, buffer, 64, &value), FT_OK);
    EXPECT_EQ(value, 40u) << "the failed read took bytes";
    EXPECT_EQ(driver.FT_SetBaudRate(handle, 9600), FT_OK);
    EXPECT_EQ(driver.Line(0).BaudRate, 9600u);
}

TEST(DriverFaults, FailingOpenGivesNoHandle) {
    EmulatedDriver driver({"KORVA"});
    driver.FailCall(DriverCall::Open, FT_ACCESS_DENIED);
    FT_HANDLE handle = 0x42;
    EXPECT_EQ(driver.FT_Open(0, &handle), FT_ACCESS_DENIED);
    EXPECT_EQ(handle, kNoHandle);
    EXPECT_FALSE(driver.IsOpen(0));
    driver.FailCall(DriverCall::Open, FT_OK);
    EXPECT_NE(Open(driver, 0), kNoHandle);
}

TEST(DriverFaults, OpensAreRefusedForTheirTimeFromTheFirstOnTheirDeviceOnly) {
    EmulatedDriver driver({"KORVA", "KORVA"});
    driver.RefuseOpens(0, FT_ACCESS_DENIED, 100ms);
    // Taken before the first open, because the 100 ms run from that open and not from RefuseOpens.
    // The time measured from here can therefore not come out shorter than the refusal.
    const auto start = std::chrono::steady_clock::now();
    FT_HANDLE handle = 0x42;
    EXPECT_EQ(driver.FT_Open(0, &handle), FT_ACCESS_DENIED);
    EXPECT_EQ(handle, kNoHandle);
    EXPECT_NE(Open(driver, 1), kNoHandle);
    while (driver.FT_Open(0, &handle) != FT_OK) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, 10s) << "still refused";
        std::this_thread::sleep_for(1ms); // a look, not a wait for a time to pass
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_TRUE(driver.IsOpen(0));
    // The open before the loop and at least one inside it; the other device's counter stays at 0.
    EXPECT_GE(driver.RefusedOpens(0), 2);
    EXPECT_EQ(driver.RefusedOpens(1), 0);
}

class Unplugged : public testing::Test {
protected:
    // Declared before handle, whose initializer opens this driver: members are initialized in the
    // order of their declaration.
    EmulatedDriver driver{{"KORVA", "FT232R USB UART"}};
    FT_HANDLE handle = Open(driver, 0);
};

TEST_F(Unplugged, EveryCallOnTheHandleFindsNoDevice) {
    driver.Unplug(0);
    DWORD value = 0;
    std::uint8_t byte = 0;
    const std::vector<std::function<FT_STATUS()>> calls = {
        [&] { return driver.FT_ResetDevice(handle); },
        [&] { return driver.FT_SetBaudRate(handle, 9600); },
        [&] { return driver.FT_SetDataCharacteristics(handle, 8, 0, 0); },
        [&] { return driver.FT_SetFlowControl(handle, 0, 0, 0); },
        [&] { return driver.FT_SetChars(handle, 0, 0, 0, 0); },
        [&] { return driver.FT_SetEventNotification(handle, 0, nullptr); },
        [&] { return driver.FT_SetDtr(handle); },
        [&] { return driver.FT_ClrRts(handle); },
        [&] { return driver.FT_SetTimeouts(handle, 300, 300); },
        [&] { return driver.FT_Purge(handle, 3); },
        [&] { return driver.FT_GetModemStatus(handle, &value); },
        [&] { return driver.FT_GetQueueStatus(handle, &value); },
        [&] { return driver.FT_Read(handle, &byte, 1, &value); },
        [&] { return driver.FT_Write(handle, &byte, 1, &value); },
        [&] { return driver.WaitForReceive(handle, 1ms); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i](), FT_DEVICE_NOT_FOUND) << "call " << i;
    // Closing reports the lost device but releases the handle all the same, so the second close no
    // longer knows it. This has to come after the calls above, which need the handle still held.
    EXPECT_EQ(driver.FT_Close(handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(driver.FT_Close(handle), FT_INVALID_HANDLE); // released by the close
}

TEST_F(Unplugged, WakesAWaitingWorker) {
    std::promise<void> waiting;
    auto woke = std::async(std::launch::async, [&] {
        waiting.set_value();
        return driver.WaitForReceive(
            handle, std::chrono::duration_cast<std::chrono::milliseconds>(kPatience * 3));
    });
    waiting.get_future().wait();
    driver.Unplug(0);
    // Without the wake-up the wait would last its full 60 seconds and end with FT_OK.
    EXPECT_EQ(woke.get(), FT_DEVICE_NOT_FOUND);
}

TEST_F(Unplugged, LeavesTheListAndComesBackOpenableWithItsEeprom) {
    driver.SetEeprom(0, Numbered());
    driver.Unplug(0);
    DWORD count = 0;
    driver.FT_CreateDeviceInfoList(&count);
    EXPECT_EQ(count, 1u);
    FT_DEVICE_LIST_INFO_NODE node;
    // Room for the one node; the device left in the list moves up into it.
    count = 1;
    driver.FT_GetDeviceInfoList(&node, &count);
    EXPECT_STREQ(node.Description, "FT232R USB UART");
    EXPECT_STREQ(node.SerialNumber, "KV000002"); // its own, not its list position's
    EXPECT_STREQ(node.UsbPath, "1-2");
    EXPECT_FALSE(driver.IsOpen(0));

    driver.Replug(0);
    driver.FT_CreateDeviceInfoList(&count);
    EXPECT_EQ(count, 2u);
    const FT_HANDLE again = Open(driver, 0);
    EXPECT_NE(again, handle);
    DWORD value = 0;
    // The old handle stays dead after the device is back: a worker has to open it again.
    EXPECT_EQ(driver.FT_GetQueueStatus(handle, &value), FT_DEVICE_NOT_FOUND);
    Write(driver, again, test::ReadRequest(1));
    const Bytes answer = Collect(driver, again, 40);
    ASSERT_EQ(answer.size(), 40u);
    const ImageBytes image = Numbered();
    const auto page = ImagePage(image, 1);
    // Page 1 of the numbered image, the values 39 to 70, shows that the EEPROM outlived the
    // unplugging.
    EXPECT_TRUE(std::equal(page.begin(), page.end(), answer.begin() + 8));
}

} // namespace
} // namespace korva::sim
