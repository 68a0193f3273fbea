// The emulated FT232R's packet rules and control requests, on a clock the test moves.

#include "sim/usb/ft232r.h"

#include "tests/sim/wire_frames.h"

#include <ftdi.h>
#include <gtest/gtest.h>
#include <libusb.h>

#include <ostream>

namespace korva::sim {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChipSettings. The casts to int keep byte-sized fields from printing as characters. std::hex
// sticks to the stream, so without std::dec the latency and the counters would come out in hex.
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

// 8 + 32 = 40 bytes, about 41.7 ms on the line at 9600 baud.
constexpr std::size_t kReadAnswer = kHeaderSize + 32; // header and one configuration page
// One byte at 9600 baud 8N1: 10 bits.
constexpr auto kByteTime = Clock::duration(std::chrono::seconds(10)) / 9600;
// Vendor requests from the host to the device and back.
constexpr std::uint8_t kVendorOut = LIBUSB_REQUEST_TYPE_VENDOR;
constexpr std::uint8_t kVendorIn = kVendorOut | LIBUSB_ENDPOINT_IN;
constexpr std::uint8_t kTransmitterEmpty = 0x60;

// The tests hand the chip time points worked out from start, so nothing sleeps and the time a
// transfer ends can be compared exactly.
class Chip : public testing::Test {
protected:
    // This is the milliseconds(2) the tests expect. It is just under two byte times (2.08 ms), so
    // a latency period that begins with one byte's arrival catches only one more.
    Chip() { Request(SIO_SET_LATENCY_TIMER_REQUEST, 2); }

    // Applies the request at start. The baud rate cases pass their own index, because part of the
    // divisor can travel there.
    int Request(std::uint8_t request, std::uint16_t value, std::uint16_t index = 1) {
        return RequestAt(start, request, value, index);
    }
    int RequestAt(Clock::time_point at, std::uint8_t request, std::uint16_t value,
                  std::uint16_t index = 1) {
        // The empty buffer means no data goes with the request: value and index carry the whole
        // argument.
        return chip.Control(kVendorOut, request, value, index, {}, at);
    }

    // The second modem status byte, which says whether the transmitter is empty.
    std::uint8_t LineStatus(Clock::time_point at) {
        // Zeros would also read as a busy transmitter, so the returned length of 2 is what shows
        // that the chip filled this in.
        std::array<std::uint8_t, 2> status{};
        EXPECT_EQ(chip.Control(kVendorIn, SIO_POLL_MODEM_STATUS_REQUEST, 0, 1, status, at), 2);
        return status[1];
    }

    std::uint64_t FramesHeard(Clock::time_point at) {
        return chip.Module(at)->Counters().FramesReceived;
    }

    // Collects until the transfer ends, moving the clock to each time the chip names.
    Ft232r::InTransfer Read(Clock::time_point from, Clock::time_point& ended) {
        // 4096 bytes is far more than a test ever has waiting (160 answer bytes at most), so a
        // transfer read here does not end for lack of room.
        Ft232r::InTransfer transfer{4096, from, {}};
        Clock::time_point now = from;
        // Collect returns the time to call it again, or nothing once the transfer has ended, so
        // now is left at the time of the call that ended it.
        while (const auto next = chip.Collect(transfer, now))
            now = *next;
        ended = now;
        return transfer;
    }

    // A read request for page 0, which the module answers with kReadAnswer bytes.
    void AskForPage(Clock::time_point at) { chip.Send(test::ReadRequest(0), at); }

    // Read once per test; every other time point is an offset from it.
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
    // Eight byte times for the request to go out and one for the first answer byte to come in: 9 ×
    // 1.04 ms, about 9.4 ms after start.
    const Clock::time_point firstBack = start + kByteTime * (kHeaderSize + 1);
    Clock::time_point ended;
    auto transfer = Read(firstBack - milliseconds(1), ended);
    // The read began 1 ms before the byte, so an empty packet was due at firstBack + 1 ms. The
    // byte came first, and the latency then counts from its arrival.
    EXPECT_EQ(ended, firstBack + milliseconds(2));
    // Bytes that arrived within the latency period go with the first.
    EXPECT_EQ(transfer.Bytes.size(), 2 + 2u);

    // Bytes that have waited longer go at once, together.
    const Clock::time_point allBack = start + kByteTime * (kHeaderSize + kReadAnswer);
    // The other 38 bytes do not fill a packet, but their latency has run out, so the transfer ends
    // at the time it began.
    transfer = Read(allBack + milliseconds(5), ended);
    EXPECT_EQ(ended, allBack + milliseconds(5));
    EXPECT_EQ(transfer.Bytes.size(), 2 + kReadAnswer - 2);
}

TEST_F(Chip, AHostThatTakesAPacketLateGetsWhatTheChipSentOnTime) {
    AskForPage(start);
    const Clock::time_point firstBack = start + kByteTime * (kHeaderSize + 1);
    Ft232r::InTransfer transfer{4096, firstBack - milliseconds(1), {}};
    // This first call must leave the transfer pending, or the late call below would have nothing
    // to complete.
    ASSERT_TRUE(chip.Collect(transfer, firstBack - milliseconds(1)));
    // The host's thread wakes well after the packet left; a third byte has arrived since.
    const Clock::time_point late = firstBack + milliseconds(2) + kByteTime;
    // The third byte came 2.08 ms after the first, just after the packet left at 2 ms, so it must
    // not appear in this transfer although it is waiting by now.
    EXPECT_FALSE(chip.Collect(transfer, late));
    EXPECT_EQ(transfer.Bytes.size(), 2 + 2u);
    // Since ends up as the time the packet left the chip, not the time the host collected it.
    EXPECT_EQ(transfer.Since, firstBack + milliseconds(2));
}

TEST_F(Chip, SixtyTwoWaitingBytesMakeAFullPacketAndTheTransferGoesOn) {
    AskForPage(start);
    AskForPage(start);
    // An upper bound that adds up both requests and both answers, so all 80 answer bytes are
    // waiting by then.
    const Clock::time_point allBack = start + kByteTime * (2 * kHeaderSize + 2 * kReadAnswer);
    Clock::time_point ended;
    const auto transfer = Read(allBack, ended);
    // A full packet of 64 bytes carries 62 of the 80; the second carries its 2 status bytes and
    // the other 18. That makes 84, and the short packet ends the transfer.
    ASSERT_EQ(transfer.Bytes.size(), Ft232r::kPacketSize + 2 + (2 * kReadAnswer - 62));
    EXPECT_EQ(transfer.Bytes[0], 0x01);
    // Each packet has its own status bytes, so a reader has to strip two bytes at every packet
    // boundary, not just at the front.
    EXPECT_EQ(transfer.Bytes[Ft232r::kPacketSize], 0x01);
    EXPECT_EQ(transfer.Bytes[2], kStartByte);
}

TEST_F(Chip, ATransferWithNoRoomForAnotherPacketEndsAndLeavesTheRestWaiting) {
    for (std::uint8_t page = 0; page < 4; ++page)
        chip.Send(test::ReadRequest(page), start);
    const Clock::time_point allBack = start + kByteTime * (4 * kHeaderSize + 4 * kReadAnswer);
    // Room for two and a half packets, 160 bytes. Two full ones take 128, and the 32 left over
    // cannot hold a third, so the transfer ends there.
    Ft232r::InTransfer transfer{2 * Ft232r::kPacketSize + Ft232r::kPacketSize / 2, allBack, {}};
    EXPECT_FALSE(chip.Collect(transfer, allBack));
    EXPECT_EQ(transfer.Bytes.size(), 2 * Ft232r::kPacketSize);

    Clock::time_point ended;
    // The two full packets took 124 of the 160 answer bytes; the next transfer gets the other 36
    // behind 2 status bytes.
    EXPECT_EQ(Read(allBack, ended).Bytes.size(), 2 + 4 * kReadAnswer - 2 * Ft232r::kPacketData);
}

TEST_F(Chip, TheTransmitterIsEmptyOnlyOnceTheLastByteHasGoneOut) {
    EXPECT_EQ(LineStatus(start), kTransmitterEmpty);
    AskForPage(start);
    // The status-only packet one latency period on goes while the request is still going out.
    Clock::time_point ended;
    // The packet leaves at 2 ms, while the 8-byte request needs 8.3 ms, so its second status byte
    // shows a busy transmitter.
    EXPECT_EQ(Read(start, ended).Bytes, (std::vector<std::uint8_t>{0x01, 0x00}));
    const Clock::time_point lastOut = start + kByteTime * kHeaderSize;
    // One microsecond before the last bit is out the line still counts as busy; the next check
    // pins the change to the exact end.
    EXPECT_EQ(LineStatus(lastOut - std::chrono::microseconds(1)), 0);
    EXPECT_EQ(LineStatus(lastOut), kTransmitterEmpty);
}

struct FramingCase {
    const char* Name;
    std::uint8_t Request;
    std::uint16_t Value;
    std::uint16_t Index;
    bool Heard;
};

// Without this GoogleTest would print the struct as raw bytes.
void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << c.Name;
}

class Framing : public Chip, public testing::WithParamInterface<FramingCase> {};

TEST_P(Framing, TheModuleHearsOnlyItsOwnLine) {
    // The chip accepts every one of these settings, including those the module cannot hear; the
    // mismatch shows only in what comes back.
    ASSERT_EQ(Request(GetParam().Request, GetParam().Value, GetParam().Index), 0);
    AskForPage(start);
    // Request and answer take 48 byte times, 50 ms, so after a second a missing answer is missing
    // and not just late.
    const Clock::time_point late = start + std::chrono::seconds(1);
    EXPECT_EQ(FramesHeard(late), GetParam().Heard ? 1u : 0u);
    Clock::time_point ended;
    EXPECT_EQ(Read(late, ended).Bytes.size(), 2 + (GetParam().Heard ? kReadAnswer : 0));
}

// Data bits in the low byte of SIO_SET_DATA_REQUEST, parity from bit 8, stop bits from bit 11.
INSTANTIATE_TEST_SUITE_P(
    Chip, Framing,
    testing::Values(FramingCase{"Its8N1", SIO_SET_DATA_REQUEST, 8, 1, true},
                    FramingCase{"SevenDataBits", SIO_SET_DATA_REQUEST, 7, 1, false},
                    FramingCase{"OddParity", SIO_SET_DATA_REQUEST, 8 | 1 << 8, 1, false},
                    FramingCase{"SpaceParity", SIO_SET_DATA_REQUEST, 8 | 4 << 8, 1, false},
                    FramingCase{"OneAndAHalfStopBits", SIO_SET_DATA_REQUEST, 8 | 1 << 11, 1, false},
                    FramingCase{"TwoStopBits", SIO_SET_DATA_REQUEST, 8 | 2 << 11, 1, false},
                    // 9804 baud, 2.1 % off, and 10000 baud, 4.2 % off.
                    FramingCase{"RateWithinTolerance", SIO_SET_BAUDRATE_REQUEST, 306, 0, true},
                    FramingCase{"RateBeyondTolerance", SIO_SET_BAUDRATE_REQUEST, 300, 0, false},
                    FramingCase{"TwiceItsRate", SIO_SET_BAUDRATE_REQUEST, 0x809C, 0, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Chip, PurgeDropsTheBytesWaitingForTheHost) {
    AskForPage(start);
    const Clock::time_point allBack = start + kByteTime * (kHeaderSize + kReadAnswer);
    // The whole answer is in by allBack, so nothing can arrive after the purge and the next read
    // gets status bytes alone.
    ASSERT_EQ(chip.Control(kVendorOut, SIO_RESET_REQUEST, SIO_TCIFLUSH, 1, {}, allBack), 0);
    EXPECT_EQ(chip.Settings().RxPurges, 1);
    Clock::time_point ended;
    EXPECT_EQ(Read(allBack, ended).Bytes.size(), 2u);
}

TEST_F(Chip, TxPurgeDropsWhatIsStillGoingOutAndFreesTheLineAtOnce) {
    AskForPage(start);
    // Three of the request's eight bytes are out by now; the purge drops the other five.
    const Clock::time_point purged = start + kByteTime * 3;
    ASSERT_EQ(RequestAt(purged, SIO_RESET_REQUEST, SIO_TCOFLUSH), 0);
    EXPECT_EQ(chip.Settings().TxPurges, 1);
    EXPECT_EQ(LineStatus(purged), kTransmitterEmpty);

    // The next request goes out at once, not after the purged bytes' time.
    chip.Send(test::ReadRequest(1), purged);
    // Counted from the purge: had the five dropped bytes kept their time on the line, the answer
    // would come 5.2 ms later.
    const Clock::time_point firstBack = purged + kByteTime * (kHeaderSize + 1);
    Clock::time_point ended;
    Read(firstBack - milliseconds(1), ended);
    EXPECT_EQ(ended, firstBack + milliseconds(2));
    // Only the second request is there: the three stray bytes made no frame and did not spoil the
    // one behind them.
    EXPECT_EQ(chip.Module(ended)->Frames(),
              (std::vector<ReceivedFrame>{{FrameCode::EepromReadRequest, 1}}));
}

TEST_F(Chip, ResetDropsBothWaysButNotWhatIsStillOnTheWireToTheHost) {
    AskForPage(start);
    constexpr std::size_t kArrived = 10; // answer bytes at the host by the reset
    // Eighteen byte times in: the request is out and 10 of the 40 answer bytes are waiting in the
    // chip.
    const Clock::time_point reset = start + kByteTime * (kHeaderSize + kArrived);
    // Two bytes of the next request have reached the module by the reset.
    chip.Send(test::ReadRequest(1), reset - kByteTime * 2);
    ASSERT_EQ(RequestAt(reset, SIO_RESET_REQUEST, SIO_RESET_SIO), 0);
    EXPECT_EQ(chip.Settings().Resets, 1);
    // A reset empties both directions but is not counted as a purge of either.
    EXPECT_EQ(chip.Settings().RxPurges + chip.Settings().TxPurges, 0);

    const Clock::time_point late = start + std::chrono::seconds(1);
    // The second request lost its last six bytes, so the module heard only the first.
    EXPECT_EQ(FramesHeard(late), 1u);
    Clock::time_point ended;
    // The reset drops the 10 bytes that had arrived; the other 30 come in afterwards, which makes
    // 32 with the status bytes.
    EXPECT_EQ(Read(late, ended).Bytes.size(), 2 + kReadAnswer - kArrived);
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

// The rate is 3,000,000 over a divisor whose whole part is the low 14 bits of Value. The top two
// bits and Index select a fraction: 0x4138 is 312.5, 0x809C is 156.25, and 10 with Index 1 is
// 10.375. Results are rounded, as in 3,000,000 / 26 = 115384.6. Divisors 0 and 1 do not follow the
// formula and have fixed rates.
INSTANTIATE_TEST_SUITE_P(Chip, BaudDivisor,
                         testing::Values(BaudCase{0x4138, 0, 9600}, BaudCase{0x809C, 0, 19200},
                                         BaudCase{26, 0, 115385}, BaudCase{10, 1, 289157},
                                         BaudCase{0, 0, 3'000'000}, BaudCase{1, 0, 2'000'000}));

struct SettingCase {
    const char* Name;
    std::uint8_t Request;
    std::uint16_t Value;
    std::uint16_t Index;
    // A plain function pointer, so the lambdas in the cases cannot capture anything.
    void (*Change)(ChipSettings&); // what the request changes, and nothing else
};

void PrintTo(const SettingCase& c, std::ostream* os) {
    *os << c.Name;
}

class Setting : public Chip, public testing::WithParamInterface<SettingCase> {};

TEST_P(Setting, DecodesIntoItsFieldsOnly) {
    // Taken before the request and compared as a whole afterwards, so a request that spills into a
    // neighbouring field fails too.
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
                        // 0x1311 holds Xon in the low byte and Xoff in the high byte; the flow
                        // control mode is in Index, combined with the 1.
                        s.FlowControl = SIO_XON_XOFF_HS;
                        s.Xon = 0x11;
                        s.Xoff = 0x13;
                    }},
        SettingCase{"RtsCtsFlowControl", SIO_SET_FLOW_CTRL_REQUEST, 0, SIO_RTS_CTS_HS | 1,
                    [](ChipSettings& s) { s.FlowControl = SIO_RTS_CTS_HS; }},
        SettingCase{"EventCharEnabled", SIO_SET_EVENT_CHAR_REQUEST, 0x17E, 1,
                    [](ChipSettings& s) {
                        // The low byte of 0x17E is the character and bit 8 switches it on; the
                        // next case leaves that bit clear.
                        s.EventChar = 0x7E;
                        s.EventCharEnabled = true;
                    }},
        SettingCase{"EventCharDisabled", SIO_SET_EVENT_CHAR_REQUEST, 0x07E, 1,
                    [](ChipSettings& s) { s.EventChar = 0x7E; }},
        SettingCase{"ErrorCharEnabled", SIO_SET_ERROR_CHAR_REQUEST, 0x13F, 1,
                    [](ChipSettings& s) {
                        // Laid out like the event character: 0x3F in the low byte, bit 8 to
                        // enable.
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
    // A refused request comes back as a pipe error, libusb's code for a stalled control transfer,
    // and must leave the old latency of 2 in place.
    EXPECT_EQ(Request(SIO_SET_LATENCY_TIMER_REQUEST, 0), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(chip.Settings().LatencyMs, 2);
    EXPECT_EQ(Request(SIO_SET_BITMODE_REQUEST, 0), LIBUSB_ERROR_PIPE);
}

} // namespace
} // namespace korva::sim
