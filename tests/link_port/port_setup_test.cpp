/*
 * Runs the device search and the port set-up against an emulated driver, which can be told to fail
 * a chosen call and which notes the calls and line settings it receives. ListDevices and Choose
 * turn the driver's list into a position; OpenDevice opens that position, writes fixed start
 * values into a PortSettings record, passes them to the driver and stores the handle once the
 * tested steps have worked. The tests therefore look at both ends: the record kept by the program
 * and the LineSettings seen by the driver. The last group calls ApplyPortSettings alone, to check
 * how single fields are translated.
 */
#include "link/device_list.h"
#include "link/port_setup.h"
#include "sim/emulated_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace korva {
namespace sim {

// Names of the driver calls, for the names of the cases.
void PrintTo(DriverCall call, std::ostream* os) {
    // Indexed by the value of the enum, so the order must follow DriverCall. The texts also end up
    // in test names through CallName, so they may hold only letters, digits and underscores.
    static const char* const kNames[] = {"CreateDeviceInfoList",
                                         "GetDeviceInfoList",
                                         "Open",
                                         "Close",
                                         "ResetDevice",
                                         "SetBaudRate",
                                         "SetDataCharacteristics",
                                         "SetFlowControl",
                                         "SetChars",
                                         "SetEventNotification",
                                         "SetDtr",
                                         "ClrDtr",
                                         "SetRts",
                                         "ClrRts",
                                         "SetTimeouts",
                                         "Purge",
                                         "GetModemStatus",
                                         "GetQueueStatus",
                                         "Read",
                                         "Write",
                                         "WaitForReceive"};
    // Catches a call added without a name, but not two names in the wrong order.
    static_assert(std::size(kNames) == kDriverCallCount);
    *os << kNames[static_cast<std::size_t>(call)];
}

} // namespace sim

namespace {

using sim::DriverCall;
using sim::EmulatedDriver;
using sim::LineSettings;

// ---- discovery ----

struct DiscoveryCase {
    // Used as the suffix of the test's name, so it has to be unique in the list and free of blanks
    // and punctuation.
    std::string name;
    std::vector<std::string> descriptions;
    // Zero-based position in the whole list, other devices included; nullopt when no device
    // matches.
    std::optional<int> position;
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) {
    *os << c.name;
}

class Discovery : public testing::TestWithParam<DiscoveryCase> {};

// The choice every client makes without -d: the lower position wins.
TEST_P(Discovery, ChoosesTheFirstDeviceDescribedExactlyKorva) {
    EmulatedDriver driver(GetParam().descriptions);
    EXPECT_EQ(Choose(ListDevices(driver), DeviceChoice::FirstModule()), GetParam().position);
}

// The near misses rule out looser comparisons one by one: trimming blanks, ignoring case, and
// accepting a shorter text, a longer one or one that merely contains the name. In TwoModules the
// answer is 1, as the cable at position 0 is counted too.
INSTANTIATE_TEST_SUITE_P(
    Lists, Discovery,
    testing::Values(DiscoveryCase{"ModuleSecond", {"FT232R USB UART", "KORVA"}, 1},
                    DiscoveryCase{"ModuleAlone", {"KORVA"}, 0},
                    DiscoveryCase{"TrailingBlank", {"KORVA "}, std::nullopt},
                    DiscoveryCase{"LowerCase", {"korva"}, std::nullopt},
                    DiscoveryCase{"Prefix", {"KORV", "KORVAX", "XKORVA"}, std::nullopt},
                    DiscoveryCase{"TwoModules", {"FT232R USB UART", "KORVA", "KORVA"}, 1},
                    DiscoveryCase{"NearMissesFirst", {"korva", "KORVA ", "KORVA"}, 2},
                    DiscoveryCase{"NoDevice", {}, std::nullopt}),
    [](const testing::TestParamInfo<DiscoveryCase>& info) { return info.param.name; });

std::string CallName(const testing::TestParamInfo<DriverCall>& info) {
    // PrintToString finds the PrintTo above by the namespace of its argument, which is why that
    // function lives in sim beside DriverCall.
    return testing::PrintToString(info.param);
}

class FailingListQuery : public testing::TestWithParam<DriverCall> {};

// The emulated driver still reports the module when the call fails, so only a search that
// honours the status gives "not found".
TEST_P(FailingListQuery, MeansNotFound) {
    EmulatedDriver driver({"KORVA"});
    driver.FailCall(GetParam(), FT_IO_ERROR);
    EXPECT_EQ(Choose(ListDevices(driver), DeviceChoice::FirstModule()), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Queries, FailingListQuery,
                         testing::Values(DriverCall::CreateDeviceInfoList,
                                         DriverCall::GetDeviceInfoList),
                         CallName);

// ---- open and set-up ----

constexpr FT_HANDLE kEarlierHandle = 0x7777;

// A record that differs from the values written at open in every field.
PortSettings Scribbled() {
    // Any field that OpenDevice fails to write stands out against the start values, and any it
    // writes too early stands out against a second Scribbled(). A field added to PortSettings has
    // to be set here as well, or neither check covers it.
    PortSettings s;
    s.BaudIndex = s.DataBitsIndex = s.StopBitsIndex = s.Parity = s.FlowControl = 9;
    s.XonChar = s.XoffChar = s.EventChar = s.ErrorChar = 0x5A;
    s.EventCharEnabled = s.ErrorCharEnabled = s.Rts = s.Dtr = s.Cts = s.Dsr = 9;
    s.Reserved1 = s.Reserved2 = s.ReadTimeout = s.WriteTimeout = s.EventMask = 9;
    s.Handle = kEarlierHandle;
    return s;
}

// Returns a tuple of references into s, so the result must not outlive the record. Comparing the
// fields one by one keeps padding bytes out of it. A field not listed here is invisible to
// SameRecord.
auto Fields(const PortSettings& s) {
    return std::tie(s.BaudIndex, s.DataBitsIndex, s.StopBitsIndex, s.Parity, s.FlowControl,
                    s.XonChar, s.XoffChar, s.EventChar, s.ErrorChar, s.EventCharEnabled,
                    s.ErrorCharEnabled, s.Rts, s.Dtr, s.Cts, s.Dsr, s.Reserved1, s.Reserved2,
                    s.ReadTimeout, s.WriteTimeout, s.EventMask, s.Handle);
}

bool SameRecord(const PortSettings& a, const PortSettings& b) {
    return Fields(a) == Fields(b);
}

// Every field of a record just opened, Cts, Dsr and Handle aside.
void ExpectValuesWrittenAtOpen(const PortSettings& r) {
    // The index is only recorded; the driver is given 9600 baud whatever it says, as
    // BaudIndexNotConsulted shows.
    EXPECT_EQ(r.BaudIndex, 5);
    EXPECT_EQ(r.DataBitsIndex, 1);
    EXPECT_EQ(r.StopBitsIndex, 0);
    EXPECT_EQ(r.Parity, 0);
    EXPECT_EQ(r.FlowControl, 0);
    // The record keeps both characters although flow control is off; the driver is then given 0
    // for each.
    EXPECT_EQ(r.XonChar, 0x11);
    EXPECT_EQ(r.XoffChar, 0x13);
    EXPECT_EQ(r.EventChar, 0);
    EXPECT_EQ(r.ErrorChar, 0);
    EXPECT_EQ(r.EventCharEnabled, 0);
    EXPECT_EQ(r.ErrorCharEnabled, 0);
    EXPECT_EQ(r.Rts, 1);
    EXPECT_EQ(r.Dtr, 1);
    EXPECT_EQ(r.Reserved1, 0);
    EXPECT_EQ(r.Reserved2, 0);
    EXPECT_EQ(r.ReadTimeout, 300);
    EXPECT_EQ(r.WriteTimeout, 300);
    EXPECT_EQ(r.EventMask, 0);
}

// Compared as a whole, so a missing, added, repeated or reordered call fails the test. Open comes
// first because the other calls need its handle, and the modem status is read last, after the
// lines have been set.
const std::vector<DriverCall> kSetUpCalls = {DriverCall::Open,
                                             DriverCall::ResetDevice,
                                             DriverCall::SetBaudRate,
                                             DriverCall::SetDataCharacteristics,
                                             DriverCall::SetFlowControl,
                                             DriverCall::SetChars,
                                             DriverCall::SetEventNotification,
                                             DriverCall::SetDtr,
                                             DriverCall::SetRts,
                                             DriverCall::SetTimeouts,
                                             DriverCall::Purge,
                                             DriverCall::GetModemStatus};

// Gives each test a fresh driver and an empty table. With the module at position 1, code that used
// position 0 by mistake would reach the other cable and be noticed.
class OpenFixture : public testing::Test {
protected:
    // The module second in the list, behind an ordinary FTDI cable.
    EmulatedDriver driver{{"FT232R USB UART", "KORVA"}};
    static constexpr int kModule = 1;
    DeviceTable table{};
};

TEST_F(OpenFixture, OpensSetsUpAndFillsOnlyTheModulesRecord) {
    // Starts as an error so that FT_OK afterwards proves that OpenDevice wrote it. Tests that
    // expect a failure start from FT_OK for the same reason.
    FT_STATUS openStatus = FT_OTHER_ERROR;
    ASSERT_TRUE(OpenDevice(driver, table, kModule, &openStatus));
    EXPECT_EQ(openStatus, FT_OK);
    EXPECT_TRUE(driver.IsOpen(kModule));

    const PortSettings& record = table[kModule];
    ExpectValuesWrittenAtOpen(record);
    EXPECT_NE(record.Handle, kNoHandle);
    // The position in the driver's list is also the index into the table, and the other records
    // must keep their initial values.
    for (int i = 0; i < kDeviceTableSize; ++i) {
        if (i != kModule) {
            EXPECT_TRUE(SameRecord(table[i], PortSettings{})) << "record " << i << " touched";
        }
    }

    const LineSettings line = driver.Line(kModule);
    EXPECT_EQ(line.Calls, kSetUpCalls);
    EXPECT_EQ(line.ResetCount, 1);
    EXPECT_EQ(line.BaudRate, 9600u);
    EXPECT_EQ(line.WordLength, 8);
    EXPECT_EQ(line.StopBits, FT_STOP_BITS_1);
    EXPECT_EQ(line.Parity, FT_PARITY_NONE);
    EXPECT_EQ(line.FlowMode, FT_FLOW_NONE);
    // The record holds 0x11 and 0x13 at this point, but the characters are passed on only with
    // XON/XOFF flow control.
    EXPECT_EQ(line.Xon, 0);
    EXPECT_EQ(line.Xoff, 0);
    EXPECT_EQ(line.EventChar, 0);
    EXPECT_EQ(line.EventCharEnabled, 0);
    EXPECT_EQ(line.ErrorChar, 0);
    EXPECT_EQ(line.ErrorCharEnabled, 0);
    EXPECT_EQ(line.EventMask, 0u);
    EXPECT_EQ(line.Dtr, true);
    EXPECT_EQ(line.Rts, true);
    EXPECT_EQ(line.ReadTimeoutMs, 300u);
    EXPECT_EQ(line.WriteTimeoutMs, 300u);
    EXPECT_EQ(line.PurgeMask, FT_PURGE_RX | FT_PURGE_TX);
}

TEST_F(OpenFixture, RecordsTheHandleTheWorkerTalksThrough) {
    ASSERT_TRUE(OpenDevice(driver, table, kModule));
    // A read request for page 0 through the stored handle reaches the module.
    const std::uint8_t request[] = {0xAA, 0xC0, 0, 0, 0, 0, 0, 0xC0};
    DWORD written = 0;
    // The write goes by handle while the counter is read by position, so the test proves that the
    // stored handle belongs to this very device.
    ASSERT_EQ(driver.FT_Write(table[kModule].Handle, request, sizeof request, &written), FT_OK);
    EXPECT_EQ(driver.Counters(kModule).FramesReceived, 1u);
}

// A status word from the driver and the record values expected from it, as 0 or 1.
struct ModemCase {
    DWORD status;
    int cts;
    int dsr;
};

void PrintTo(const ModemCase& c, std::ostream* os) {
    *os << "status 0x" << std::hex << c.status;
}

class ModemLines : public OpenFixture, public testing::WithParamInterface<ModemCase> {};

TEST_P(ModemLines, CtsAndDsrComeFromTheirBits) {
    driver.SetModemStatus(kModule, GetParam().status);
    ASSERT_TRUE(OpenDevice(driver, table, kModule));
    EXPECT_EQ(table[kModule].Cts, GetParam().cts);
    EXPECT_EQ(table[kModule].Dsr, GetParam().dsr);
}

// Bit 0x10 gives Cts and bit 0x20 gives Dsr, each stored as 1 and not as the masked bit. 0x6130
// has both set among others, and 0xFFCF has every other bit of the word set but neither of these,
// so both fields stay 0.
INSTANTIATE_TEST_SUITE_P(Bits, ModemLines,
                         testing::Values(ModemCase{0x00, 0, 0}, ModemCase{0x10, 1, 0},
                                         ModemCase{0x20, 0, 1}, ModemCase{0x6130, 1, 1},
                                         ModemCase{0xFFCF, 0, 0}));

TEST_F(OpenFixture, FailedOpenChangesNothingAndTellsWhy) {
    // Old contents make a stray write visible. They must survive, since nothing may be written to
    // the record before the open has worked.
    table[kModule] = Scribbled();
    driver.FailCall(DriverCall::Open, FT_ACCESS_DENIED);
    FT_STATUS openStatus = FT_OK;
    EXPECT_FALSE(OpenDevice(driver, table, kModule, &openStatus));
    EXPECT_EQ(openStatus, FT_ACCESS_DENIED);
    EXPECT_TRUE(SameRecord(table[kModule], Scribbled()));
    EXPECT_FALSE(driver.IsOpen(kModule));
}

TEST_F(OpenFixture, DeviceHeldOpenIsNotOpenedTwice) {
    ASSERT_TRUE(OpenDevice(driver, table, kModule));
    // The copy includes the handle of the live connection. Had the second attempt overwritten it,
    // the program could no longer reach or close the device.
    const PortSettings first = table[kModule];
    FT_STATUS openStatus = FT_OK;
    EXPECT_FALSE(OpenDevice(driver, table, kModule, &openStatus));
    EXPECT_EQ(openStatus, FT_DEVICE_BUSY);
    EXPECT_TRUE(SameRecord(table[kModule], first));
    // The refused attempt must not close the handle that the first one obtained.
    EXPECT_TRUE(driver.IsOpen(kModule));
}

class FailingTestedStep : public OpenFixture, public testing::WithParamInterface<DriverCall> {};

// Each of these steps has its status tested. A failure ends the set-up at once and closes the
// handle, so that the device is not left open without an owner.
TEST_P(FailingTestedStep, ClosesTheHandleAndKeepsTheValuesWrittenAtOpen) {
    table[kModule] = Scribbled();
    driver.FailCall(GetParam(), FT_IO_ERROR);
    FT_STATUS openStatus = FT_OTHER_ERROR;
    // The status out-parameter speaks of the open alone. False together with FT_OK means that the
    // device opened but its set-up failed, so a caller has to go by the return value.
    EXPECT_FALSE(OpenDevice(driver, table, kModule, &openStatus));
    EXPECT_EQ(openStatus, FT_OK); // the open itself worked

    EXPECT_FALSE(driver.IsOpen(kModule));
    const std::vector<DriverCall> calls = driver.Line(kModule).Calls;
    // Guards the index below, which would wrap around with fewer than two calls.
    ASSERT_GE(calls.size(), 2u);
    // With SetBaudRate failing, for example, the list reads Open, ResetDevice, SetBaudRate, Close.
    EXPECT_EQ(calls[calls.size() - 2], GetParam()) << "a step ran after the failing one";
    EXPECT_EQ(calls.back(), DriverCall::Close);

    const PortSettings& record = table[kModule];
    ExpectValuesWrittenAtOpen(record);
    // The scribbled 9 is gone, so both fields are cleared before the modem status is read. They
    // stay 0 even when that read is the step that fails.
    EXPECT_EQ(record.Cts, 0);
    EXPECT_EQ(record.Dsr, 0);
    // The handle is written only after the tested steps have worked. After a failure the record
    // still shows the earlier one, which says nothing about this attempt.
    EXPECT_EQ(record.Handle, kEarlierHandle);
}

// These six, the five of FailingUntestedStep and Open itself make up the twelve calls of
// kSetUpCalls. A step added to the set-up belongs in one of the two lists.
INSTANTIATE_TEST_SUITE_P(Steps, FailingTestedStep,
                         testing::Values(DriverCall::ResetDevice, DriverCall::SetBaudRate,
                                         DriverCall::SetDataCharacteristics,
                                         DriverCall::SetFlowControl, DriverCall::SetChars,
                                         DriverCall::GetModemStatus),
                         CallName);

// Covers the steps whose status is ignored: the connection counts as made even if one of them
// fails.
class FailingUntestedStep : public OpenFixture, public testing::WithParamInterface<DriverCall> {};

TEST_P(FailingUntestedStep, ConnectionGoesAhead) {
    driver.FailCall(GetParam(), FT_IO_ERROR);
    ASSERT_TRUE(OpenDevice(driver, table, kModule));
    EXPECT_TRUE(driver.IsOpen(kModule));
    EXPECT_NE(table[kModule].Handle, kNoHandle);
    // The driver notes a failing call too, so the complete list shows that the step was tried once
    // and that the later ones still ran.
    EXPECT_EQ(driver.Line(kModule).Calls, kSetUpCalls);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingUntestedStep,
                         testing::Values(DriverCall::SetEventNotification, DriverCall::SetDtr,
                                         DriverCall::SetRts, DriverCall::SetTimeouts,
                                         DriverCall::Purge),
                         CallName);

TEST(OpenBeyondTable, ModuleFoundAtPosition16IsRefusedWithoutTouchingTheDriver) {
    // Sixteen other cables fill positions 0 to 15, which puts the module at 16, the first position
    // without a record in the table.
    std::vector<std::string> descriptions(kDeviceTableSize, "FT232R USB UART");
    descriptions.push_back("KORVA");
    EmulatedDriver driver(descriptions);
    const std::optional<int> found = Choose(ListDevices(driver), DeviceChoice::FirstModule());
    // The search itself has no upper limit; it is OpenDevice that refuses a position beyond the
    // table.
    ASSERT_EQ(found, kDeviceTableSize);
    const int position = *found;

    DeviceTable table{};
    FT_STATUS openStatus = FT_OK;
    // The bound has to be checked before the table is indexed, as position 16 would lie one past
    // its last record.
    EXPECT_FALSE(OpenDevice(driver, table, position, &openStatus));
    EXPECT_EQ(openStatus, FT_INVALID_PARAMETER);
    EXPECT_FALSE(driver.IsOpen(kDeviceTableSize));
    for (const PortSettings& record : table)
        EXPECT_TRUE(SameRecord(record, PortSettings{}));
    EXPECT_FALSE(OpenDevice(driver, table, -1));
}

// This overload takes a single record instead of the table, so the table's size is no limit to it.
TEST(OpenBeyondTable, IntoARecordOfItsOwnAnyListedPositionOpens) {
    std::vector<std::string> descriptions(kDeviceTableSize + 4, "KORVA");
    EmulatedDriver driver(descriptions);
    // With 20 devices listed, these are position 16, the first beyond the table, and 19, the last
    // of the list.
    for (const int position : {kDeviceTableSize, kDeviceTableSize + 3}) {
        PortSettings record;
        FT_STATUS openStatus = FT_OTHER_ERROR;
        ASSERT_TRUE(OpenDevice(driver, record, position, &openStatus));
        EXPECT_EQ(openStatus, FT_OK);
        EXPECT_TRUE(driver.IsOpen(position));
        ExpectValuesWrittenAtOpen(record);
        EXPECT_NE(record.Handle, kNoHandle);
        EXPECT_EQ(driver.Line(position).Calls, kSetUpCalls);
    }
    PortSettings record = Scribbled();
    FT_STATUS openStatus = FT_OK;
    EXPECT_FALSE(OpenDevice(driver, record, -1, &openStatus));
    // A negative position is refused with the same status as in the table overload, and the record
    // stays as it was.
    EXPECT_EQ(openStatus, FT_INVALID_PARAMETER);
    EXPECT_TRUE(SameRecord(record, Scribbled()));
    // A position not listed is the driver's to refuse.
    EXPECT_FALSE(OpenDevice(driver, record, kDeviceTableSize + 4, &openStatus));
    // Position 20 is one past the last device. Only the fact of an error is checked, because the
    // exact code is the driver's choice.
    EXPECT_NE(openStatus, FT_OK);
    EXPECT_TRUE(SameRecord(record, Scribbled()));
}

// ---- the mapping of record fields to driver arguments ----

struct MappingCase {
    // Suffix of the test's name, with the same limits as in DiscoveryCase.
    std::string name;
    // Alters the common starting record; check then looks at what the driver received.
    std::function<void(PortSettings&)> change;
    std::function<void(const LineSettings&)> check;
};

void PrintTo(const MappingCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsMapping : public testing::TestWithParam<MappingCase> {};

TEST_P(SettingsMapping, ReachesTheDriverAsDescribed) {
    EmulatedDriver driver({"KORVA"});
    FT_HANDLE handle = kNoHandle;
    // Opened directly at the driver, because OpenDevice would apply its own start values and not
    // the record under test.
    ASSERT_EQ(driver.FT_Open(0, &handle), FT_OK);
    PortSettings settings;
    settings.DataBitsIndex = 1;
    settings.Dtr = settings.Rts = 1;
    // Set to non-zero values so that a case can tell characters that were held back, which arrive
    // as 0, from ones passed on.
    settings.XonChar = 0x11;
    settings.XoffChar = 0x13;
    GetParam().change(settings);
    ASSERT_TRUE(ApplyPortSettings(driver, handle, settings));
    GetParam().check(driver.Line(0));
}

// Word length and parity use only the low byte of their fields: 0x301 counts as 1 and gives 8
// bits, 0x102 gives parity 2. Selectors out of range fall back instead of failing: stop selector 2
// means one stop bit, and flow selectors 4 and -1 mean no flow control.
INSTANTIATE_TEST_SUITE_P(
    Fields, SettingsMapping,
    testing::Values(
        MappingCase{"SevenDataBits", [](PortSettings& s) { s.DataBitsIndex = 0; },
                    [](const LineSettings& l) { EXPECT_EQ(l.WordLength, 7); }},
        MappingCase{"WordLengthFromLowByte", [](PortSettings& s) { s.DataBitsIndex = 0x301; },
                    [](const LineSettings& l) { EXPECT_EQ(l.WordLength, 8); }},
        MappingCase{"TwoStopBits", [](PortSettings& s) { s.StopBitsIndex = 1; },
                    [](const LineSettings& l) { EXPECT_EQ(l.StopBits, FT_STOP_BITS_2); }},
        MappingCase{"OtherStopSelectorIsOne", [](PortSettings& s) { s.StopBitsIndex = 2; },
                    [](const LineSettings& l) { EXPECT_EQ(l.StopBits, FT_STOP_BITS_1); }},
        MappingCase{"ParityFromLowByte", [](PortSettings& s) { s.Parity = 0x102; },
                    [](const LineSettings& l) { EXPECT_EQ(l.Parity, 2); }},
        MappingCase{"RtsCtsWithoutXonXoff", [](PortSettings& s) { s.FlowControl = 1; },
                    [](const LineSettings& l) {
                        EXPECT_EQ(l.FlowMode, FT_FLOW_RTS_CTS);
                        // The starting record holds 0x11 and 0x13, so zeros here show that this
                        // mode leaves the characters out.
                        EXPECT_EQ(l.Xon, 0);
                        EXPECT_EQ(l.Xoff, 0);
                    }},
        MappingCase{"DtrDsr", [](PortSettings& s) { s.FlowControl = 2; },
                    [](const LineSettings& l) { EXPECT_EQ(l.FlowMode, FT_FLOW_DTR_DSR); }},
        MappingCase{"XonXoffCarriesItsCharacters", [](PortSettings& s) { s.FlowControl = 3; },
                    [](const LineSettings& l) {
                        EXPECT_EQ(l.FlowMode, FT_FLOW_XON_XOFF);
                        EXPECT_EQ(l.Xon, 0x11);
                        EXPECT_EQ(l.Xoff, 0x13);
                    }},
        MappingCase{"UnknownFlowSelectorIsNone", [](PortSettings& s) { s.FlowControl = 4; },
                    [](const LineSettings& l) { EXPECT_EQ(l.FlowMode, FT_FLOW_NONE); }},
        MappingCase{"NegativeFlowSelectorIsNone", [](PortSettings& s) { s.FlowControl = -1; },
                    [](const LineSettings& l) { EXPECT_EQ(l.FlowMode, FT_FLOW_NONE); }},
        MappingCase{"CharsEnabledAsOne",
                    [](PortSettings& s) {
                        s.EventChar = 0x7E;
                        // Any non-zero value enables the character, negative ones included, and
                        // reaches the driver as 1.
                        s.EventCharEnabled = 5;
                        s.ErrorChar = 0x3F;
                        s.ErrorCharEnabled = -2;
                    },
                    [](const LineSettings& l) {
                        EXPECT_EQ(l.EventChar, 0x7E);
                        EXPECT_EQ(l.EventCharEnabled, 1);
                        EXPECT_EQ(l.ErrorChar, 0x3F);
                        EXPECT_EQ(l.ErrorCharEnabled, 1);
                    }},
        MappingCase{"LinesCleared",
                    [](PortSettings& s) {
                        // Zero must lead to an explicit clearing of the line, not just to leaving
                        // out the call that sets it.
                        s.Dtr = 0;
                        s.Rts = 0;
                    },
                    [](const LineSettings& l) {
                        EXPECT_EQ(l.Dtr, false);
                        EXPECT_EQ(l.Rts, false);
                    }},
        MappingCase{"EventMaskAndTimeouts",
                    [](PortSettings& s) {
                        // Mask and timeouts pass through unchanged, the timeouts in milliseconds.
                        // Using two different times reveals a swap of read and write.
                        s.EventMask = 0x21;
                        s.ReadTimeout = 120;
                        s.WriteTimeout = 450;
                    },
                    [](const LineSettings& l) {
                        EXPECT_EQ(l.EventMask, 0x21u);
                        EXPECT_EQ(l.ReadTimeoutMs, 120u);
                        EXPECT_EQ(l.WriteTimeoutMs, 450u);
                    }},
        MappingCase{"BaudIndexNotConsulted", [](PortSettings& s) { s.BaudIndex = 2; },
                    [](const LineSettings& l) { EXPECT_EQ(l.BaudRate, 9600u); }}),
    [](const testing::TestParamInfo<MappingCase>& info) { return info.param.name; });

} // namespace
} // namespace korva
