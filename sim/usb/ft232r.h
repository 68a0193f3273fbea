#pragma once
// An FT232R as the host sees it over USB: its vendor control requests and its two bulk
// endpoints, with a serial line at the rate and framing the host set toward a KORVA module.
//
// Received bytes reach the host in packets of two modem-status bytes and up to 62 data bytes.
// A full packet goes as soon as 62 bytes wait; fewer go once the latency timer has run since
// the first of them arrived; with nothing waiting, an IN request gets a status-only packet
// one latency period after it began (or after the chip's previous packet). A packet shorter
// than 64 bytes ends the IN transfer. A packet carries what had arrived by its time, however
// late the host's thread comes to take it: the chip does not wait for the host's CPU.
//
// The module hears the line only at its own 9600 baud 8N1: at other settings its bytes are
// lost both ways, as framing errors would lose them. The line itself is a ModuleLine.
//
// Not thread-safe: EmulatedUsbBus serialises access.

#include "sim/module_line.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korva::sim {

// What the host has set, for tests. Codes as the chip takes them: StopBits 0 one, 1 one and
// a half, 2 two; Parity 0 none, 1 odd, 2 even, 3 mark, 4 space; FlowControl the SIO
// handshake bits (0x100 RTS/CTS, 0x200 DTR/DSR, 0x400 XON/XOFF).
struct ChipSettings {
    std::uint32_t BaudRate = 9600;
    std::uint8_t DataBits = 8;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    std::uint16_t FlowControl = 0;
    std::uint8_t Xon = 0;
    std::uint8_t Xoff = 0;
    bool Dtr = false;
    bool Rts = false;
    std::uint8_t EventChar = 0;
    bool EventCharEnabled = false;
    std::uint8_t ErrorChar = 0;
    bool ErrorCharEnabled = false;
    std::uint8_t LatencyMs = 16; // the chip's default
    int Resets = 0;
    int RxPurges = 0; // of bytes on their way to the host
    int TxPurges = 0; // of bytes on their way to the module

    bool operator==(const ChipSettings&) const = default;
};

class Ft232r {
public:
    using Clock = ModuleLine::Clock;

    static constexpr std::size_t kPacketSize = 64;
    static constexpr std::size_t kStatusSize = 2;
    static constexpr std::size_t kPacketData = kPacketSize - kStatusSize;

    // An IN transfer in progress: the bytes the host will receive, status bytes included.
    struct InTransfer {
        std::size_t Capacity;
        Clock::time_point Since; // the start of the latency period for a status-only packet
        std::vector<std::uint8_t> Bytes;
    };

    // With a KORVA module at the end of the line, or with nothing.
    explicit Ft232r(bool withModule);

    // A vendor request; data is the request's data stage. Returns the bytes of the data
    // stage transferred, or LIBUSB_ERROR_PIPE (a stall) for a request the chip refuses.
    int Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                std::uint16_t index, std::span<std::uint8_t> data, Clock::time_point now);
    // Bulk OUT: the bytes go on the line after those already waiting.
    void Send(std::span<const std::uint8_t> bytes, Clock::time_point now);
    // Moves into transfer the packets the chip sends by now. Returns when to ask again, or
    // nothing once a short packet has ended the transfer or it has no room for another.
    std::optional<Clock::time_point> Collect(InTransfer& transfer, Clock::time_point now);

    // CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80, as driven by the far end.
    void SetModemLines(std::uint8_t lines) { modemLines_ = lines; }
    const ChipSettings& Settings() const { return settings_; }
    // The module, brought up to now; null when the line leads nowhere.
    EmulatedModule* Module(Clock::time_point now);
    // The answers a HoldAnswer fault kept back go on the line toward the host now, in order.
    // Returns how many were held.
    std::size_t ReleaseHeldAnswers(Clock::time_point now);

private:
    // Gives the line the framing the host has set.
    void Reframe();
    // When the chip sends its next packet to a host asking since then.
    Clock::time_point NextPacketAt(Clock::time_point since) const;
    std::array<std::uint8_t, kStatusSize> Status() const;
    int SetBaudRate(std::uint16_t value, std::uint16_t index);

    ChipSettings settings_;
    std::uint8_t modemLines_ = 0;
    ModuleLine line_;
};

} // namespace korva::sim
