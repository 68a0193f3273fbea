#pragma once
// The serial line between an FTDI chip and a KORVA module, with the module at its end: bytes
// take their time on the wire each way, one after the other, and the module answers each
// request once its last byte has arrived. Answers a HoldAnswer fault keeps back wait here
// until released. Shared by the emulated D2XX driver's devices and the emulated FT232R, which
// each hand the host the bytes that have arrived in their own way.
//
// Not thread-safe: the owner serialises access.

#include "sim/emulated_module.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace korva::sim {

using LineClock = std::chrono::steady_clock;

// Bits a byte takes on a serial line: a start bit, its data bits, a parity bit if any, and its
// stop bits.
constexpr int SerialBitsPerByte(int dataBits, bool parity, int stopBits) {
    return 1 + dataBits + (parity ? 1 : 0) + stopBits;
}

constexpr LineClock::duration SerialByteTime(std::uint32_t baud, int bitsPerByte) {
    return std::chrono::duration_cast<LineClock::duration>(std::chrono::seconds(bitsPerByte)) /
           baud;
}

// The module's own framing: 9600 baud 8N1.
inline constexpr std::uint32_t kModuleBaud = 9600;
inline constexpr int kModuleDataBits = 8;
inline constexpr LineClock::duration kModuleByteTime =
    SerialByteTime(kModuleBaud, SerialBitsPerByte(kModuleDataBits, false, 1));

class ModuleLine {
public:
    using Clock = LineClock;

    struct LineByte {
        std::uint8_t Byte;
        Clock::time_point At; // when it reaches the other end
        bool Alone = false;   // toward the host: an answer to be read one byte at a time
    };

    // With a KORVA module at the end of the line, or with nothing; each byte takes byteTime.
    ModuleLine(bool withModule, Clock::duration byteTime);

    // How the chip drives the line from now on: each byte's time, and whether the module can
    // make its bytes out (at other framing they are lost both ways, as framing errors lose
    // them).
    void SetFraming(Clock::duration byteTime, bool moduleHears);

    // The module, or null when the line leads nowhere. Advance first to bring it up to now.
    EmulatedModule* Module() { return module_.get(); }
    const EmulatedModule* Module() const { return module_.get(); }
    // Hands the module the bytes that have reached it by now and puts its answers on the line
    // back, each byte after the one before it. Returns whether any byte reached the module.
    bool Advance(Clock::time_point now);
    // The bytes go on the line toward the module after those already waiting.
    void Send(std::span<const std::uint8_t> bytes, Clock::time_point now);
    // The held answers go on the line toward the host now, in order; returns how many.
    std::size_t ReleaseHeld(Clock::time_point now);
    std::size_t Held() const { return held_.size(); }

    // When the next byte reaches the module; nothing when none is on its way.
    std::optional<Clock::time_point> NextAtModule() const;
    // When the next byte after now reaches either end; nothing when none is on its way.
    std::optional<Clock::time_point> NextArrival(Clock::time_point now) const;
    // The bytes toward the host, those still on the wire included, oldest first.
    const std::deque<LineByte>& TowardHost() const { return towardHost_; }
    // How many bytes toward the host have arrived by then.
    std::size_t Arrived(Clock::time_point by) const;
    // Moves the count oldest bytes toward the host to out.
    void Take(std::size_t count, std::uint8_t* out);

    // The bytes still on their way to the module are lost; the line is idle at once.
    void DropTowardModule();
    // The bytes toward the host that have arrived by then are lost; by default every one,
    // those still on the wire too.
    void DropTowardHost(Clock::time_point arrivedBy = Clock::time_point::max());

private:
    void SendTowardHost(const Answer& answer, Clock::time_point from);

    std::unique_ptr<EmulatedModule> module_;
    Clock::duration byteTime_;
    bool moduleHears_ = true;
    std::deque<LineByte> towardModule_;
    std::deque<LineByte> towardHost_;
    std::vector<Answer> held_;
    Clock::time_point towardModuleFree_{}; // when the line toward the module is next idle
    Clock::time_point towardHostFree_{};
};

} // namespace korva::sim
