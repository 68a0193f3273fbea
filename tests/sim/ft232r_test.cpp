// The emulated FT232R's packet rules and control requests, on a clock the test moves.

#include "sim/usb/ft232r.h"

#include "pc_frames.h"

#include <ftdi.h>
#include <gtest/gtest.h>
#include <libusb.h>

#include <ostream>

namespace korva::sim {

void PrintTo(const ChipSettings& s, std::ostream* os) {
    *os << "{" << s.BaudRate << " baud, data " << int(s.DataBits) << ", parity " << int(s.Parity)
        << ", stop " << int(s.StopBits) << ", flow 0x" << std::hex << s.FlowControl << " xon 0x"
        << int(s.Xon) << " xoff 0x" << int(s.Xoff) << ", event 0x" << int(s.EventChar)
        << (s.EventCharEnabled ? " on" : " off") << ", error 0x" << int(s.ErrorChar)
        << (s.ErrorCharEnabled ? " on" : " off") << std::dec << ", dtr " << s.Dtr << ", rts "
        << s.Rts << ", latency " << int(s.LatencyMs) << " ms, resets " << s.Resets << ", purges rx "
        << s.RxPurges << " tx " << s.TxPurges << "}";
}

namespace {

using Clock = Ft232r::Clock;
using std::chrono::milliseconds;

constexpr std::size_t kReadAnswer = kHeaderSize + 32; // header and one configuration page
// One byte at 9600 baud 8N1: 10 bits.
constexpr auto kByteTime = Clock::duration(std::chrono::seconds(10)) / 9600;
// A vendor request from the host to the device.
constexpr std::uint8_t kVendorOut = LIBUSB_REQUEST_TYPE_VENDOR;

class Chip : public testing::Test {
protected:
    Chip() { Request(SIO_SET_LATENCY_TIMER_REQUEST, 2); }

    int Request(std::uint8_t request, std::uint16_t value, std::uint16_t index = 1) {
        return chip.Control(kVendorOut, request, value, index, {}, start);
    }

    // Collects until the transfer ends, moving the clock to each time the chip names.
    Ft232r::InTransfer Read(Clock::time_point from, Clock::time_point& ended) {
        Ft232r::InTransfer transfer{4096, from, {}};
        Clock::time_point now = from;
        while (const auto next = chip.Collect(transfer, now))
            now = *next;
        ended = now;
        return transfer;
    }

    // A read request for page 0, which the module answers with kReadAnswer bytes.
    void AskForPage(Clock::time_point at) { chip.Send(test::ReadRequest(0), at); }

    const Clock::time_point start = Clock::now();
    Ft232r chip{true};
};

TEST_F(Chip, WithNothingWaitingAnInTransferGetsAStatusPacketAfterTheLatency) {
    Clock::time_point ended;
    const auto transfer = Read(start, ended);
    EXPECT_EQ(transfer.Bytes, (std::vector<std::uint8_t>{0x01, 0x60}));
    EXPECT_EQ(ended, start + milliseconds(2));
}

TEST_F(Chip, BytesGoOneLatencyPeriodAfterTheFirstOfThemArrived) {
    AskForPage(start);
    const Clock::time_point firstBack = start + kByteTime * (kHeaderSize + 1);
    Clock::time_point ended;
    auto transfer = Read(firstBack - milliseconds(1), ended);
    EXPECT_EQ(ended, firstBack + milliseconds(2));
    // Bytes that arrived within the latency period go with the first.
    EXPECT_EQ(transfer.Bytes.size(), 2 + 2u);

    // Bytes that have waited longer go at once, together.
    const Clock::time_point allBack = start + kByteTime * (kHeaderSize + kReadAnswer);
    transfer = Read(allBack + milliseconds(5), ended);
    EXPECT_EQ(ended, allBack + milliseconds(5));
    EXPECT_EQ(transfer.Bytes.size(), 2 + kReadAnswer - 2);
}

TEST_F(Chip, AHostThatTakesAPacketLateGetsWhatTheChipSentOnTime) {
    AskForPage(start);
    const Clock::time_point firstBack = start + kByteTime * (kHeaderSize + 1);
    Ft232r::InTransfer transfer{4096, firstBack - milliseconds(1), {}};
    ASSERT_TRUE(chip.Collect(transfer, firstBack - milliseconds(1)));
    // The host's thread wakes well after the packet left; a third byte has arrived since.
    const Clock::time_point late = firstBack + milliseconds(2) + kByteTime;
    EXPECT_FALSE(chip.Collect(transfer, late));
    EXPECT_EQ(transfer.Bytes.size(), 2 + 2u);
    EXPECT_EQ(transfer.Since, firstBack + milliseconds(2));
}

TEST_F(Chip, SixtyTwoWaitingBytesMakeAFullPacketAndTheTransferGoesOn) {
    AskForPage(start);
    AskForPage(start);
    const Clock::time_point allBack = start + kByteTime * (2 * kHeaderSize + 2 * kReadAnswer);
    Clock::time_point ended;
    const auto transfer = Read(allBack, ended);
    ASSERT_EQ(transfer.Bytes.size(), Ft232r::kPacketSize + 2 + (2 * kReadAnswer - 62));
    EXPECT_EQ(transfer.Bytes[0], 0x01);
    EXPECT_EQ(transfer.Bytes[Ft232r::kPacketSize], 0x01);
    EXPECT_EQ(transfer.Bytes[2], kStartByte);
}

TEST_F(Chip, AtAnotherRateTheModuleHearsNothing) {
    ASSERT_EQ(Request(SIO_SET_BAUDRATE_REQUEST, 0x809C, 0), 0);
    EXPECT_EQ(chip.Settings().BaudRate, 19200u);
    AskForPage(start);
    Clock::time_point ended;
    EXPECT_EQ(Read(start + std::chrono::seconds(1), ended).Bytes.size(), 2u);
}

TEST_F(Chip, PurgeDropsTheBytesWaitingForTheHost) {
    AskForPage(start);
    const Clock::time_point allBack = start + kByteTime * (kHeaderSize + kReadAnswer);
    ASSERT_EQ(chip.Control(kVendorOut, SIO_RESET_REQUEST, SIO_TCIFLUSH, 1, {}, allBack), 0);
    EXPECT_EQ(chip.Settings().RxPurges, 1);
    Clock::time_point ended;
    EXPECT_EQ(Read(allBack, ended).Bytes.size(), 2u);
}

struct BaudCase {
    std::uint16_t Value;
    std::uint16_t Index;
    std::uint32_t Baud;
};

class BaudDivisor : public Chip, public testing::WithParamInterface<BaudCase> {};

TEST_P(BaudDivisor, DecodesIntoTheRate) {
    ASSERT_EQ(Request(SIO_SET_BAUDRATE_REQUEST, GetParam().Value, GetParam().Index), 0);
    EXPECT_EQ(chip.Settings().BaudRate, GetParam().Baud);
}

INSTANTIATE_TEST_SUITE_P(Chip, BaudDivisor,
                         testing::Values(BaudCase{0x4138, 0, 9600}, BaudCase{0x809C, 0, 19200},
                                         BaudCase{26, 0, 115385}, BaudCase{10, 1, 289157},
                                         BaudCase{0, 0, 3'000'000}, BaudCase{1, 0, 2'000'000}));

struct SettingCase {
    const char* Name;
    std::uint8_t Request;
    std::uint16_t Value;
    std::uint16_t Index;
    void (*Change)(ChipSettings&); // what the request changes, and nothing else
};

void PrintTo(const SettingCase& c, std::ostream* os) {
    *os << c.Name;
}

class Setting : public Chip, public testing::WithParamInterface<SettingCase> {};

TEST_P(Setting, DecodesIntoItsFieldsOnly) {
    ChipSettings expected = chip.Settings();
    GetParam().Change(expected);
    ASSERT_EQ(Request(GetParam().Request, GetParam().Value, GetParam().Index), 0);
    EXPECT_EQ(chip.Settings(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Chip, Setting,
    testing::Values(
        SettingCase{"XonXoffFlowControl", SIO_SET_FLOW_CTRL_REQUEST, 0x1311, SIO_XON_XOFF_HS | 1,
                    [](ChipSettings& s) {
                        s.FlowControl = SIO_XON_XOFF_HS;
                        s.Xon = 0x11;
                        s.Xoff = 0x13;
                    }},
        SettingCase{"RtsCtsFlowControl", SIO_SET_FLOW_CTRL_REQUEST, 0, SIO_RTS_CTS_HS | 1,
                    [](ChipSettings& s) { s.FlowControl = SIO_RTS_CTS_HS; }},
        SettingCase{"EventCharEnabled", SIO_SET_EVENT_CHAR_REQUEST, 0x17E, 1,
                    [](ChipSettings& s) {
                        s.EventChar = 0x7E;
                        s.EventCharEnabled = true;
                    }},
        SettingCase{"EventCharDisabled", SIO_SET_EVENT_CHAR_REQUEST, 0x07E, 1,
                    [](ChipSettings& s) { s.EventChar = 0x7E; }},
        SettingCase{"ErrorCharEnabled", SIO_SET_ERROR_CHAR_REQUEST, 0x13F, 1,
                    [](ChipSettings& s) {
                        s.ErrorChar = 0x3F;
                        s.ErrorCharEnabled = true;
                    }},
        SettingCase{"DtrHigh", SIO_SET_MODEM_CTRL_REQUEST, SIO_SET_DTR_HIGH, 1,
                    [](ChipSettings& s) { s.Dtr = true; }},
        // The high byte says which lines to set: RTS's bit alone in the low byte does nothing.
        SettingCase{"UnmaskedRtsLeftAlone", SIO_SET_MODEM_CTRL_REQUEST,
                    SIO_SET_DTR_MASK << 8 | SIO_SET_RTS_MASK, 1, [](ChipSettings&) {}},
        // Data bits in the low byte, parity from bit 8 (2 even), stop bits from bit 11 (2 two).
        SettingCase{"DataSevenBitsEvenParityTwoStopBits", SIO_SET_DATA_REQUEST,
                    7 | 2 << 8 | 2 << 11, 1,
                    [](ChipSettings& s) {
                        s.DataBits = 7;
                        s.Parity = 2;
                        s.StopBits = 2;
                    }},
        SettingCase{"Latency", SIO_SET_LATENCY_TIMER_REQUEST, 40, 1,
                    [](ChipSettings& s) { s.LatencyMs = 40; }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Chip, RefusesALatencyOfZeroAndAnUnknownRequest) {
    EXPECT_EQ(Request(SIO_SET_LATENCY_TIMER_REQUEST, 0), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(chip.Settings().LatencyMs, 2);
    EXPECT_EQ(Request(SIO_SET_BITMODE_REQUEST, 0), LIBUSB_ERROR_PIPE);
}

} // namespace
} // namespace korva::sim
