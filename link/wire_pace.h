#pragma once
// The pace of the module's line: 9600 baud, 8N1 (a start bit, 8 data bits and a stop bit per
// byte), and what one page of each transfer puts on it. korva-cli tells the time left at this
// pace; the benchmark compares the transfers with it.

#include "config/protocol.h"
#include "link/command_board.h"
#include "link/frames.h"

#include <chrono>
#include <cstddef>

namespace korva {

inline constexpr double kLineBaud = 9600.0;
inline constexpr double kLineBitsPerByte = 10.0;

using WireSeconds = std::chrono::duration<double>;

// The time that bytes take on the wire, in one direction at a time.
constexpr WireSeconds WireTime(std::size_t bytes) {
    return WireSeconds(static_cast<double>(bytes) * kLineBitsPerByte / kLineBaud);
}

// What one page of a transfer puts on the wire: a frame with the page out and an
// acknowledgement back, or a request out and a frame with the page back.
struct PageWireBytes {
    std::size_t Out;
    std::size_t Back;

    constexpr std::size_t Both() const { return Out + Back; }
};
inline constexpr PageWireBytes kConfigurationWritePage{kFrameSize + kImagePageSize, kFrameSize};
inline constexpr PageWireBytes kConfigurationReadPage{kFrameSize, kFrameSize + kImagePageSize};
inline constexpr PageWireBytes kFirmwareUploadPage{kFrameSize + kFirmwarePageSize, kFrameSize};

// A page of the transfer; none for Command::None.
constexpr PageWireBytes PageWire(Command transfer) {
    switch (transfer) {
    case Command::ConfigWrite:
        return kConfigurationWritePage;
    case Command::ConfigRead:
        return kConfigurationReadPage;
    case Command::FirmwareUpload:
        return kFirmwareUploadPage;
    case Command::None:
        break;
    }
    return {0, 0};
}

} // namespace korva
