// What discovery found, in the words every client uses.

#include "link/device_findings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace korva {
namespace {

// Spelled out here so that a change to the advice users get shows up as a failed test.
const std::string kRemedy = "install the korva-configurator package (or its udev rule "
                            "70-korva-ftdi.rules) and re-plug the module";

ListedDevice Module(std::string serial, std::string path, bool busy = false) {
    ListedDevice device;
    device.Serial = std::move(serial);
    device.Path = std::move(path);
    device.Description = "KORVA";
    device.IsModule = true;
    device.Busy = busy;
    return device;
}

ListedDevice Other(bool busy = false) {
    ListedDevice device;
    device.Description = "FT232R USB UART";
    device.Busy = busy;
    return device;
}

// IsModule keeps its default, since no name was read to tell a module by. The cases below expect
// such devices in a sentence of their own, apart from the readable ones.
ListedDevice Unreadable() {
    ListedDevice device;
    device.Readable = false;
    return device;
}

struct FindingsCase {
    std::string Name;
    std::vector<ListedDevice> Devices;
    std::vector<std::string> Seen;     // WhatWasSeen, for lists without a module
    std::vector<std::string> InTheWay; // WhatStandsInTheWay
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of FindingsCase. Without it a failure would print the case as raw bytes.
void PrintTo(const FindingsCase& c, std::ostream* os) {
    *os << c.Name;
}

class Findings : public testing::TestWithParam<FindingsCase> {};

TEST_P(Findings, SayWhatTheDevicesAreAndWhatKeepsThemFromUse) {
    // For a list that holds a module, Seen is left empty in the table and is not compared.
    if (std::ranges::none_of(GetParam().Devices, &ListedDevice::IsModule)) {
        EXPECT_EQ(WhatWasSeen(GetParam().Devices), GetParam().Seen);
    }
    EXPECT_EQ(WhatStandsInTheWay(GetParam().Devices), GetParam().InTheWay);
}

// Free modules and busy cables of other kinds add nothing to InTheWay. One held module is named
// with its serial and path, two are only counted. ModulesHeldAndOneUnreadable lists the unreadable
// device between the two modules and still expects its sentence last, so the sentences go by kind
// and not by list position. GoogleTest builds the test names from Name, which must therefore be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Lists, Findings,
    testing::Values(
        FindingsCase{"Nothing", {}, {"no FTDI device is plugged in"}, {}},
        FindingsCase{"OneOther", {Other()}, {"1 FTDI device found; it is not a KORVA module"}, {}},
        FindingsCase{"ThreeOthers",
                     {Other(), Other(true), Other()},
                     {"3 FTDI devices found, none of them a KORVA module"},
                     {}},
        FindingsCase{"OneUnreadable",
                     {Unreadable()},
                     {"1 FTDI device found whose name cannot be read, most likely for lack of "
                      "permission: " +
                      kRemedy},
                     {"1 FTDI device found whose name cannot be read, most likely for lack of "
                      "permission: " +
                      kRemedy}},
        FindingsCase{"OtherAndUnreadable",
                     {Unreadable(), Other(), Unreadable()},
                     {"1 FTDI device found; it is not a KORVA module",
                      "2 FTDI devices found whose names cannot be read, most likely for lack of "
                      "permission: " +
                          kRemedy},
                     {"2 FTDI devices found whose names cannot be read, most likely for lack of "
                      "permission: " +
                      kRemedy}},
        FindingsCase{"FreeModules", {Module("KV1", "1-1"), Module("KV2", "1-2")}, {}, {}},
        FindingsCase{"OneModuleHeld",
                     {Module("KV1", "1-1"), Module("KV2", "1-2", true), Other(true)},
                     {},
                     {"KORVA KV2 at 1-2 is in use by another program"}},
        FindingsCase{"ModulesHeldAndOneUnreadable",
                     {Module("KV1", "1-1", true), Unreadable(), Module("KV2", "1-2", true)},
                     {},
                     {"2 KORVA modules are in use by another program",
                      "1 FTDI device found whose name cannot be read, most likely for lack of "
                      "permission: " +
                          kRemedy}}),
    [](const auto& info) { return info.param.Name; });

// A plain TEST may share the fixture's name: the parameterised cases run as Lists/Findings, which
// is a separate suite.
TEST(Findings, MakeTheSentencesAndMessagesOfTheirClients) {
    EXPECT_EQ(Joined({Say(Finding::NoModule), WhatWasSeen({}).at(0)}),
              "no KORVA module found; no FTDI device is plugged in");
    // Say yields a bare phrase that can be joined to others with semicolons. Sentence adds the
    // capital and the full stop, so a phrase must not bring its own full stop.
    EXPECT_EQ(Sentence(Say(Finding::NoModule)), "No KORVA module found.");
    EXPECT_EQ(Sentence(Say(Finding::NoPermission)),
              "No permission to open the USB device: " + kRemedy + ".");
    EXPECT_EQ(Sentence(Say(Finding::InUse, 1, ModuleName(Module("KV1", "1-2.3")))),
              "KORVA KV1 at 1-2.3 is in use by another program.");
    EXPECT_EQ(Joined({"a", "b", "c"}), "a; b; c");
    EXPECT_EQ(Joined({}), "");
}

TEST(Findings, LabelADeviceInAList) {
    EXPECT_EQ(Label(Finding::UnreadableDevices), "cannot be read: no permission?");
    EXPECT_EQ(Label(Finding::InUse), "busy");
    // A finding about the whole list has no device to stand beside, so its label is empty.
    EXPECT_EQ(Label(Finding::NoFtdiDevice), "");
}

TEST(Findings, NameAModuleByWhatItHas) {
    EXPECT_EQ(ModuleName(Module("KV1", "1-2")), "KORVA KV1 at 1-2");
    // A missing part takes its joining word along: without a serial no double space is left, and
    // without a path the "at" goes too.
    EXPECT_EQ(ModuleName(Module("", "1-2")), "KORVA at 1-2");
    EXPECT_EQ(ModuleName(Module("KV1", "")), "KORVA KV1");
    EXPECT_EQ(ModuleName(ListedDevice{}), "KORVA");
}

} // namespace
} // namespace korva
