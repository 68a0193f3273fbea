// The emulated USB bus as libftdi1 drives it, on the real clock: what reaches the host through
// the bulk endpoints.

#include "sim/usb/emulated_usb_bus.h"

#include "pc_frames.h"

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
            std::array<std::uint8_t, 4 * Ft232r::kPacketSize> buffer{};
            int got = 0;
            const int result = bus.BulkIn(device, buffer, &got, 100ms);
            EXPECT_TRUE(result == LIBUSB_SUCCESS || result == LIBUSB_ERROR_TIMEOUT) << result;
            for (int packet = 0; packet < got; packet += Ft232r::kPacketSize)
                data.insert(data.end(), buffer.begin() + packet + Ft232r::kStatusSize,
                            buffer.begin() + std::min<int>(got, packet + Ft232r::kPacketSize));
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

} // namespace
} // namespace korva::sim
