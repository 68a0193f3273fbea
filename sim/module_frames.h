#pragma once
// The frame bytes as the module sees them: the 8-byte header (start byte, code, five
// parameter bytes, checksum of bytes 1 to 6) and the 16-bit sum of a payload block. Written
// apart from link/frames.h on purpose: the emulated module checks the PC's frames against its
// own reading of the protocol, so a fault in the PC side cannot hide behind shared code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace korva::sim {

// The USB product string of the module's cable.
inline constexpr std::string_view kModuleProduct = "KORVA";

// The module's stores: the configuration EEPROM in pages of 32 bytes, the firmware in pages of
// 128 bytes.
inline constexpr std::size_t kEepromSize = 1024;
inline constexpr std::size_t kEepromPageSize = 32;
inline constexpr std::size_t kEepromPageCount = kEepromSize / kEepromPageSize;
inline constexpr std::size_t kFirmwareStoreSize = 32768;
inline constexpr std::size_t kFirmwareStorePageSize = 128;
inline constexpr std::size_t kFirmwareStorePageCount = kFirmwareStoreSize / kFirmwareStorePageSize;
using EepromBytes = std::array<std::uint8_t, kEepromSize>;
using FirmwareStore = std::array<std::uint8_t, kFirmwareStoreSize>;

// Page page of the EEPROM.
std::span<std::uint8_t, kEepromPageSize> EepromPage(EepromBytes& eeprom, std::size_t page);

inline constexpr std::uint8_t kStartByte = 0xAA;
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kParameterCount = 5;
inline constexpr std::size_t kChecksumIndex = 7;

enum class FrameCode : std::uint8_t {
    FirmwarePage = 0x40,       // PC: firmware page; 2-3 page, 4-5 page sum; 128 bytes follow
    FirmwarePageAck = 0x41,    // module: the firmware page was stored
    EepromPageWrite = 0xB0,    // PC: configuration page; 2 page, 3-4 page sum; 32 bytes follow
    EepromPageWriteAck = 0xB1, // module: the configuration page was stored
    EepromReadRequest = 0xC0,  // PC: asks for configuration page (byte 2)
    EepromPageData = 0xC1,     // module: 2 page, 3-4 page sum; the page's 32 bytes follow
};

using Header = std::array<std::uint8_t, kHeaderSize>;
using Parameters = std::array<std::uint8_t, kParameterCount>;

// Sum of bytes 1 to 6, modulo 256.
std::uint8_t HeaderChecksum(std::span<const std::uint8_t, kHeaderSize> header);

Header MakeHeader(FrameCode code, const Parameters& parameters = {});

// Sum of the block's bytes, modulo 65536.
std::uint16_t PageSum(std::span<const std::uint8_t> block);

// Little-endian 16-bit value at bytes index and index + 1.
std::uint16_t Word(std::span<const std::uint8_t, kHeaderSize> header, std::size_t index);

// The code of a request the module accepts (0x40, 0xB0, 0xC0), or nothing.
std::optional<FrameCode> RequestCode(std::uint8_t byte);

// Bytes that follow a request header of this code.
std::size_t PayloadSize(FrameCode request);

} // namespace korva::sim
