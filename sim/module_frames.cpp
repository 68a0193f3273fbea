/*
 * Builds and takes apart the 8-byte headers and payload sums that frames carry. MakeHeader lays
 * out a header and closes it with HeaderChecksum, while RequestCode and PayloadSize tell a
 * receiver whether a byte names a request and how much data follows it. The functions keep no
 * state; EepromPage hands out a view into the caller's array.
 */
#include "sim/module_frames.h"

namespace korva::sim {

std::uint8_t HeaderChecksum(std::span<const std::uint8_t, kHeaderSize> header) {
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < kChecksumIndex; ++i)
        sum = static_cast<std::uint8_t>(sum + header[i]);
    return sum;
}

Header MakeHeader(FrameCode code, const Parameters& parameters) {
    Header header{};
    header[0] = kStartByte;
    header[1] = static_cast<std::uint8_t>(code);
    for (std::size_t i = 0; i < kParameterCount; ++i)
        header[2 + i] = parameters[i];
    // The checksum goes in last because it sums bytes 1 to 6: code 0xC0 with first parameter 2
    // gives 0xC2.
    header[kChecksumIndex] = HeaderChecksum(header);
    return header;
}

std::uint16_t PageSum(std::span<const std::uint8_t> block) {
    std::uint16_t sum = 0;
    for (std::uint8_t byte : block)
        sum = static_cast<std::uint16_t>(sum + byte);
    return sum;
}

std::uint16_t Word(std::span<const std::uint8_t, kHeaderSize> header, std::size_t index) {
    return static_cast<std::uint16_t>(header[index] | (header[index + 1] << 8));
}

std::optional<FrameCode> RequestCode(std::uint8_t byte) {
    switch (static_cast<FrameCode>(byte)) {
    case FrameCode::FirmwarePage:
    case FrameCode::EepromPageWrite:
    case FrameCode::EepromReadRequest:
        return static_cast<FrameCode>(byte);
    default:
        return std::nullopt;
    }
}

std::size_t PayloadSize(FrameCode request) {
    switch (request) {
    case FrameCode::FirmwarePage:
        return kFirmwareStorePageSize;
    case FrameCode::EepromPageWrite:
        return kEepromPageSize;
    default:
        return 0;
    }
}

std::span<std::uint8_t, kEepromPageSize> EepromPage(EepromBytes& eeprom, std::size_t page) {
    // page must be below kEepromPageCount; page 31 covers bytes 992 to 1023.
    return std::span<std::uint8_t, kEepromPageSize>(eeprom.data() + page * kEepromPageSize,
                                                    kEepromPageSize);
}

} // namespace korva::sim
