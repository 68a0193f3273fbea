#include "sim/usb/ft232r.h"

#include <algorithm>
#include <array>
#include <ftdi.h>
#include <libusb.h>

namespace korva::sim {
namespace {

// SIO_RESET_REQUEST values, named for the chip's FIFOs.
constexpr std::uint16_t kResetAll = SIO_RESET_SIO;
constexpr std::uint16_t kPurgeToModule = SIO_TCOFLUSH;
constexpr std::uint16_t kPurgeToHost = SIO_TCIFLUSH;

// The baud rate divisor is taken from a 3 MHz clock in eighths: 14 integer bits, then a
// three-bit code for the fraction (two bits at the top of the value, one in the index).
constexpr std::uint32_t kBaudClock = 3'000'000;
constexpr std::uint16_t kDivisorIntegerMask = 0x3FFF;
constexpr int kFractionShift = 14;
constexpr std::array<std::uint32_t, 8> kFractionEighths = {0, 4, 2, 1, 3, 5, 6, 7};
// Divisors 0 and 1 mean 3 MHz and 2 MHz.
constexpr std::uint32_t kSecondFastestBaud = 2'000'000;

// How far from the module's rate the chip's may be and still be heard.
constexpr std::uint32_t kBaudTolerancePercent = 3;

// SIO_SET_DATA_REQUEST value fields.
constexpr int kParityShift = 8;
constexpr int kStopBitsShift = 11;
constexpr std::uint16_t kFieldMask = 0x7;
constexpr std::uint8_t kDataBitsMask = 0xFF;
constexpr std::uint8_t kStopBitsTwo = 2;

// SIO_SET_MODEM_CTRL_REQUEST: line states in the low byte, which lines to set in the high.
constexpr std::uint16_t kDtrBit = SIO_SET_DTR_MASK;
constexpr std::uint16_t kRtsBit = SIO_SET_RTS_MASK;
constexpr int kMaskShift = 8;

// SIO_SET_EVENT_CHAR_REQUEST and SIO_SET_ERROR_CHAR_REQUEST: the character, then an enable.
constexpr std::uint16_t kCharEnabled = 0x100;
constexpr std::uint16_t kFlowModeMask = 0xFF00;
constexpr std::uint16_t kLowByte = 0xFF;

// The first status byte carries 0x01 in its low bits; the second says the transmitter is
// empty (holding register and shift register).
constexpr std::uint8_t kModemStatusBase = 0x01;
constexpr std::uint8_t kTransmitterEmpty = 0x60;

std::uint8_t LowByteOf(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & kLowByte);
}

bool IsIn(std::uint8_t requestType) {
    return (requestType & LIBUSB_ENDPOINT_IN) != 0;
}

} // namespace

Ft232r::Ft232r(bool withModule) : line_(withModule, kModuleByteTime) {
    Reframe();
}

void Ft232r::Reframe() {
    // One and a half stop bits count as one: a byte time in whole bits.
    const int bits = SerialBitsPerByte(settings_.DataBits, settings_.Parity != 0,
                                       settings_.StopBits == kStopBitsTwo ? 2 : 1);
    const std::uint32_t off = settings_.BaudRate > kModuleBaud ? settings_.BaudRate - kModuleBaud
                                                               : kModuleBaud - settings_.BaudRate;
    line_.SetFraming(SerialByteTime(settings_.BaudRate, bits),
                     off * 100 <= kModuleBaud * kBaudTolerancePercent &&
                         settings_.DataBits == kModuleDataBits && settings_.Parity == 0 &&
                         settings_.StopBits == 0);
}

std::array<std::uint8_t, Ft232r::kStatusSize> Ft232r::Status() const {
    return {static_cast<std::uint8_t>(kModemStatusBase | modemLines_),
            line_.NextAtModule() ? std::uint8_t{0} : kTransmitterEmpty};
}

EmulatedModule* Ft232r::Module(Clock::time_point now) {
    line_.Advance(now);
    return line_.Module();
}

std::size_t Ft232r::ReleaseHeldAnswers(Clock::time_point now) {
    return line_.ReleaseHeld(now);
}

void Ft232r::Send(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    line_.Send(bytes, now);
}

Ft232r::Clock::time_point Ft232r::NextPacketAt(Clock::time_point since) const {
    const Clock::duration latency = std::chrono::milliseconds(settings_.LatencyMs);
    const auto& waiting = line_.TowardHost();
    Clock::time_point at = since + latency; // a status-only packet, unless data comes first
    if (!waiting.empty() && waiting.front().At <= at)
        at = waiting.front().At + latency;
    if (waiting.size() >= kPacketData)
        at = std::min(at, waiting[kPacketData - 1].At);
    // Nothing leaves before the host asks.
    return std::max(at, since);
}

std::optional<Ft232r::Clock::time_point> Ft232r::Collect(InTransfer& transfer,
                                                         Clock::time_point now) {
    line_.Advance(now);
    for (;;) {
        if (transfer.Bytes.size() + kPacketSize > transfer.Capacity)
            return std::nullopt;
        const Clock::time_point sendAt = NextPacketAt(transfer.Since);
        if (now < sendAt) {
            // An answer the module starts meanwhile may move the packet's time.
            const auto answerStart = line_.NextAtModule();
            return answerStart ? std::min(sendAt, *answerStart) : sendAt;
        }
        // The chip sent the packet at its time, with what had arrived by then, however late
        // the host's side comes to take it.
        const std::size_t count = std::min(line_.Arrived(sendAt), kPacketData);
        const auto status = Status();
        transfer.Bytes.insert(transfer.Bytes.end(), status.begin(), status.end());
        transfer.Bytes.resize(transfer.Bytes.size() + count);
        line_.Take(count, transfer.Bytes.data() + transfer.Bytes.size() - count);
        transfer.Since = sendAt;
        if (count < kPacketData)
            return std::nullopt;
    }
}

int Ft232r::SetBaudRate(std::uint16_t value, std::uint16_t index) {
    const std::uint32_t integer = value & kDivisorIntegerMask;
    const std::uint32_t code = (value >> kFractionShift) | ((index & 1u) << 2);
    const std::uint32_t eighths = integer * 8 + kFractionEighths[code];
    if (integer == 0)
        settings_.BaudRate = kBaudClock;
    else if (eighths == 8)
        settings_.BaudRate = kSecondFastestBaud;
    else
        settings_.BaudRate = (kBaudClock * 8 + eighths / 2) / eighths;
    Reframe();
    return 0;
}

int Ft232r::Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                    std::uint16_t index, std::span<std::uint8_t> data, Clock::time_point now) {
    line_.Advance(now);
    if ((requestType & LIBUSB_REQUEST_TYPE_VENDOR) == 0)
        return LIBUSB_ERROR_PIPE;
    if (IsIn(requestType)) {
        switch (request) {
        case SIO_POLL_MODEM_STATUS_REQUEST: {
            const auto status = Status();
            const std::size_t count = std::min(data.size(), status.size());
            std::copy_n(status.begin(), count, data.begin());
            return static_cast<int>(count);
        }
        case SIO_GET_LATENCY_TIMER_REQUEST:
            if (data.empty())
                return 0;
            data[0] = settings_.LatencyMs;
            return 1;
        default:
            return LIBUSB_ERROR_PIPE;
        }
    }
    switch (request) {
    case SIO_RESET_REQUEST:
        if (value == kResetAll || value == kPurgeToModule) {
            line_.DropTowardModule();
            ++(value == kResetAll ? settings_.Resets : settings_.TxPurges);
        }
        if (value == kResetAll || value == kPurgeToHost) {
            line_.DropTowardHost(now);
            settings_.RxPurges += value == kPurgeToHost ? 1 : 0;
        }
        return value <= kPurgeToHost ? 0 : LIBUSB_ERROR_PIPE;
    case SIO_SET_MODEM_CTRL_REQUEST: {
        const std::uint16_t mask = value >> kMaskShift;
        if (mask & kDtrBit)
            settings_.Dtr = (value & kDtrBit) != 0;
        if (mask & kRtsBit)
            settings_.Rts = (value & kRtsBit) != 0;
        return 0;
    }
    case SIO_SET_FLOW_CTRL_REQUEST:
        settings_.FlowControl = index & kFlowModeMask;
        settings_.Xon = LowByteOf(value);
        settings_.Xoff = static_cast<std::uint8_t>(value >> 8);
        return 0;
    case SIO_SET_BAUDRATE_REQUEST:
        return SetBaudRate(value, index);
    case SIO_SET_DATA_REQUEST:
        settings_.DataBits = static_cast<std::uint8_t>(value & kDataBitsMask);
        settings_.Parity = static_cast<std::uint8_t>((value >> kParityShift) & kFieldMask);
        settings_.StopBits = static_cast<std::uint8_t>((value >> kStopBitsShift) & kFieldMask);
        Reframe();
        return 0;
    case SIO_SET_EVENT_CHAR_REQUEST:
        settings_.EventChar = LowByteOf(value);
        settings_.EventCharEnabled = (value & kCharEnabled) != 0;
        return 0;
    case SIO_SET_ERROR_CHAR_REQUEST:
        settings_.ErrorChar = LowByteOf(value);
        settings_.ErrorCharEnabled = (value & kCharEnabled) != 0;
        return 0;
    case SIO_SET_LATENCY_TIMER_REQUEST:
        if (value == 0 || value > kLowByte)
            return LIBUSB_ERROR_PIPE;
        settings_.LatencyMs = static_cast<std::uint8_t>(value);
        return 0;
    default:
        return LIBUSB_ERROR_PIPE;
    }
}

} // namespace korva::sim
