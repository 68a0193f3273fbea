#pragma once
// The 8-byte frame header of the link to the module, its checksums, and the three frames the
// PC sends. No byte stuffing, no length field: a header is told from other bytes by its start
// byte, a known command code and a matching checksum; a payload block by its fixed length.

#include "config/config_image.h"
#include "link/device_port.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korva {

inline constexpr std::size_t kFrameSize = 8;
inline constexpr std::uint8_t kFrameStart = 0xAA;

// Byte offsets inside a header.
inline constexpr std::size_t kFrameStartOffset = 0;
inline constexpr std::size_t kFrameCodeOffset = 1;
inline constexpr std::size_t kFramePageOffset = 2;
inline constexpr std::size_t kFrameChecksumOffset = 7;
// Where the PageSum sits (low byte first): after the 16-bit page number of a firmware page,
// after the 8-bit page number of the configuration frames.
inline constexpr std::size_t kFirmwarePageSumOffset = 4;
inline constexpr std::size_t kEepromPageSumOffset = 3;

using LinkFrame = std::array<std::uint8_t, kFrameSize>;

// Sum of bytes 1 to 6 modulo 256; the start byte is not summed.
std::uint8_t FrameChecksum(const LinkFrame& frame);
bool HasValidChecksum(const LinkFrame& frame);
// Sum of a payload block's bytes as unsigned values, modulo 65536.
std::uint16_t PageSum(std::span<const std::uint8_t> block);

// A header with the start byte, the code, up to five parameter bytes (the rest 0) and the
// checksum.
LinkFrame MakeFrame(FrameCode code, std::span<const std::uint8_t> parameters);

// The PC's headers.
LinkFrame FirmwarePageHeader(std::uint16_t page, std::uint16_t pageSum);
LinkFrame EepromPageWriteHeader(std::uint8_t page, std::uint16_t pageSum);
LinkFrame EepromReadRequestFrame(std::uint8_t page);
// The module's header for a configuration page it sends.
LinkFrame EepromPageDataHeader(std::uint8_t page, std::uint16_t pageSum);

// Send operations. Each payload page goes out as two writes, the header then the payload; a
// read request as one. With no open device nothing is sent and FT_INVALID_HANDLE returned;
// otherwise the first failing write's status (the payload is not sent after a failed
// header), or FT_OK.
FT_STATUS SendFirmwarePage(DevicePort& port, const FirmwareBytes& image, std::uint32_t page);
FT_STATUS SendEepromPage(DevicePort& port, const ImageBytes& image, std::uint32_t page);
FT_STATUS SendEepromReadRequest(DevicePort& port, std::uint32_t page);

} // namespace korva
