#pragma once
// What the module's protocol fixes: the sizes of what travels, its page split, and the frame
// codes. The PC's side of the link, the configuration image and the firmware file all take
// them from here. (The emulated module keeps a reading of its own on purpose.)

#include <array>
#include <cstddef>
#include <cstdint>

namespace korva {

// The configuration image: 1024 bytes in EEPROM, moved as 32 pages of 32 bytes.
inline constexpr std::size_t kImageSize = 1024;
inline constexpr std::size_t kImagePageSize = 32;
inline constexpr std::size_t kImagePageCount = kImageSize / kImagePageSize; // 32

// The firmware: at most 32768 bytes, moved as pages of 128 bytes.
inline constexpr std::size_t kFirmwareImageSize = 32768;
inline constexpr std::size_t kFirmwarePageSize = 128;
inline constexpr std::size_t kMaxFirmwarePages = kFirmwareImageSize / kFirmwarePageSize; // 256

using FirmwareBytes = std::array<std::uint8_t, kFirmwareImageSize>;

// Pages of firmware that size bytes fill, a part-filled last page counting whole.
constexpr std::uint32_t FirmwarePageCount(std::size_t size) {
    return static_cast<std::uint32_t>((size + kFirmwarePageSize - 1) / kFirmwarePageSize);
}

// Every answer's code is its request's code plus one.
enum class FrameCode : std::uint8_t {
    FirmwarePage = 0x40,       // PC: 16-bit page, PageSum, then 128 bytes of firmware
    FirmwarePageAck = 0x41,    // module: firmware page taken; parameters not examined
    EepromPageWrite = 0xB0,    // PC: 8-bit page, PageSum, then 32 bytes of the configuration
    EepromPageWriteAck = 0xB1, // module: configuration page written; parameters not examined
    EepromReadRequest = 0xC0,  // PC: 8-bit page, nothing follows
    EepromPageData = 0xC1,     // module: 8-bit page, PageSum, then the page's 32 bytes
};

} // namespace korva
