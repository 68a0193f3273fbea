#pragma once
// The link's frames with their checksums written out here on their own, without the link
// code, so that the code that builds or parses them, the PC's and the module's, is checked
// against an independent builder.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace korva::sim::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes WireFrame(std::uint8_t code, std::array<std::uint8_t, 5> parameters,
                       std::span<const std::uint8_t> payload = {}) {
    Bytes frame;
    frame.reserve(8 + payload.size());
    frame.push_back(0xAA);
    frame.push_back(code);
    unsigned sum = code;
    for (std::uint8_t p : parameters) {
        frame.push_back(p);
        sum += p;
    }
    frame.push_back(static_cast<std::uint8_t>(sum));
    for (std::uint8_t b : payload)
        frame.push_back(b);
    return frame;
}

inline unsigned Sum(std::span<const std::uint8_t> block) {
    unsigned sum = 0;
    for (std::uint8_t b : block)
        sum += b;
    return sum & 0xFFFF;
}

inline Bytes ReadRequest(std::uint8_t page) {
    return WireFrame(0xC0, {page, 0, 0, 0, 0});
}

inline Bytes PageWrite(std::uint8_t page, std::span<const std::uint8_t> data) {
    const unsigned sum = Sum(data);
    return WireFrame(0xB0, {page, std::uint8_t(sum), std::uint8_t(sum >> 8), 0, 0}, data);
}

inline Bytes FirmwareFrame(std::uint16_t page, std::span<const std::uint8_t> data) {
    const unsigned sum = Sum(data);
    return WireFrame(
        0x40,
        {std::uint8_t(page), std::uint8_t(page >> 8), std::uint8_t(sum), std::uint8_t(sum >> 8), 0},
        data);
}

inline const Bytes kWriteAck = {0xAA, 0xB1, 0, 0, 0, 0, 0, 0xB1};
inline const Bytes kFirmwareAck = {0xAA, 0x41, 0, 0, 0, 0, 0, 0x41};

} // namespace korva::sim::test
