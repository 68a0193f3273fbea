// The emulated USB bus as libftdi1 drives it, on the real clock: what reaches the host through
// the bulk endpoints.

#include "sim/usb/emulated_usb_bus.h"

#include "tests/sim/wire_frames.h"

#include <ftdi.h>
#include <gtest/gtest.h>
#include <libusb.h>

#include <array>

namespace korva::sim {
namespace {

using Clock = EmulatedUsbBus::Clock;
using namespace std::chrono_literals;

constexpr std::size_t kReadAnswer = kHeaderSize + kEepromPageSize;
// Far beyond the few tens of milliseconds that an answer takes on the line.
constexpr auto kDeadline = 10s;

using InBuffer = std::array<std::uint8_t, 64 * Ft232r::kPacketSize>;

// Appends the data bytes of an IN transfer, without each packet's status bytes.
void AppendData(const InBuffer& buffer, int transferred, test::Bytes& data) {
    for (int packet = 0; packet < transferred; packet += Ft232r::kPacketSize)
        data.insert(data.end(), buffer.begin() + packet + Ft232r::kStatusSize,
                    buffer.begin() + std::min<int>(transferred, packet + Ft232r::kPacketSize));
}

class UsbBus : public testing::Test {
protected:
    UsbBus() {
        bus.Clear();
        device = bus.Plug({});
    }
    ~UsbBus() override { bus.Clear(); }

    void SetUp() override {
        ASSERT_EQ(bus.Open(device), LIBUSB_SUCCESS);
        ASSERT_EQ(bus.Claim(device, true), LIBUSB_SUCCESS);
    }

    void Send(const test::Bytes& bytes) {
        int sent = 0;
        ASSERT_EQ(bus.BulkOut(device, bytes, &sent), LIBUSB_SUCCESS);
        ASSERT_EQ(sent, static_cast<int>(bytes.size()));
    }

    // The data bytes of IN transfers, without the packets' status bytes, once at least count
    // have come or the deadline has passed.
    test::Bytes Receive(std::size_t count) {
        test::Bytes data;
        const Clock::time_point deadline = Clock::now() + kDeadline;
        while (data.size() < count && Clock::now() < deadline) {
            InBuffer buffer{};
            int got = 0;
            const int result = bus.BulkIn(device, buffer, &got, 100ms);
            EXPECT_TRUE(result == LIBUSB_SUCCESS || result == LIBUSB_ERROR_TIMEOUT) << result;
            AppendData(buffer, got, data);
        }
        return data;
    }

    EmulatedUsbBus& bus = EmulatedUsbBus::Instance();
    int device = -1;
};

// An EEPROM whose pages all differ.
EepromBytes Numbered() {
    EepromBytes eeprom{};
    for (std::size_t i = 0; i < eeprom.size(); ++i)
        eeprom[i] = static_cast<std::uint8_t>(i);
    return eeprom;
}

test::Bytes Page(const EepromBytes& eeprom, std::size_t page) {
    const auto first = eeprom.begin() + static_cast<std::ptrdiff_t>(page * kEepromPageSize);
    return {first, first + kEepromPageSize};
}

// A read answer's page data, after its header.
test::Bytes DataOf(const test::Bytes& answer) {
    return {answer.begin() + kHeaderSize, answer.end()};
}

TEST_F(UsbBus, AHeldAnswerComesOnlyOnceReleased) {
    const EepromBytes eeprom = Numbered();
    bus.SetEeprom(device, eeprom);
    bus.WithModule(device, [](EmulatedModule& m) { m.SetFault(ModuleFault::HoldAnswer, 1); });
    Send(test::ReadRequest(0));
    Send(test::ReadRequest(1));

    // Page 1's answer comes alone: page 0's waits in the module.
    const test::Bytes first = Receive(kReadAnswer);
    ASSERT_EQ(first.size(), kReadAnswer);
    EXPECT_EQ(DataOf(first), Page(eeprom, 1));

    EXPECT_EQ(bus.ReleaseHeldAnswers(device), 1u);
    const test::Bytes second = Receive(kReadAnswer);
    ASSERT_EQ(second.size(), kReadAnswer);
    EXPECT_EQ(DataOf(second), Page(eeprom, 0));
}

TEST_F(UsbBus, ATransferThatTimesOutHandsOverThePacketsItHasTaken) {
    const EepromBytes eeprom = Numbered();
    bus.SetEeprom(device, eeprom);
    // At the longest latency the answers, coming back to back, fill packet after packet, and
    // the transfer goes on through them until its timeout.
    ASSERT_EQ(
        bus.Control(device, LIBUSB_REQUEST_TYPE_VENDOR, SIO_SET_LATENCY_TIMER_REQUEST, 255, 1, {}),
        0);
    constexpr std::size_t kPages = 16;
    test::Bytes requests;
    for (std::uint8_t page = 0; page < kPages; ++page) {
        const test::Bytes request = test::ReadRequest(page);
        requests.insert(requests.end(), request.begin(), request.end());
    }
    Send(requests);

    InBuffer buffer{};
    int got = 0;
    EXPECT_EQ(bus.BulkIn(device, buffer, &got, 150ms), LIBUSB_ERROR_TIMEOUT);
    EXPECT_GT(got, 0);
    EXPECT_EQ(got % Ft232r::kPacketSize, 0u);
    test::Bytes answers;
    AppendData(buffer, got, answers);
    ASSERT_LT(answers.size(), kPages * kReadAnswer);

    // Nothing of them is lost or repeated: the rest follows.
    const test::Bytes rest = Receive(kPages * kReadAnswer - answers.size());
    answers.insert(answers.end(), rest.begin(), rest.end());
    ASSERT_EQ(answers.size(), kPages * kReadAnswer);
    for (std::size_t page = 0; page < kPages; ++page) {
        const auto answer = answers.begin() + static_cast<std::ptrdiff_t>(page * kReadAnswer);
        EXPECT_EQ(DataOf({answer, answer + kReadAnswer}), Page(eeprom, page)) << "page " << page;
    }
}

} // namespace
} // namespace korva::sim
