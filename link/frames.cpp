/*
 * Builds the link's 8-byte headers and sends pages and read requests with them. A page send checks
 * the page number, takes the payload out of the image, sums it, and has WritePage send the header
 * carrying that sum ahead of the payload. All headers are put together in MakeFrame, which
 * computes the checksum last because it covers the bytes filled in before it.
 */
#include "link/frames.h"

#include <algorithm>
#include <numeric>

namespace korva {
namespace {

constexpr std::size_t kParameterCount = kFrameChecksumOffset - kFramePageOffset; // 5

// frameOffset counts from the start of the frame, not of parameters, which begin at frame byte 2.
// With value 0x1234 and kEepromPageSumOffset, 3, parameters[1] becomes 0x34 and parameters[2]
// 0x12, later frame bytes 3 and 4.
void PutWord(std::array<std::uint8_t, kParameterCount>& parameters, std::size_t frameOffset,
             std::uint16_t value) {
    parameters[frameOffset - kFramePageOffset] = static_cast<std::uint8_t>(value & 0xFF);
    parameters[frameOffset - kFramePageOffset + 1] = static_cast<std::uint8_t>(value >> 8);
}

LinkFrame PagedHeader(FrameCode code, std::uint8_t page, std::uint16_t pageSum) {
    // The page becomes frame byte 2 and the sum bytes 3 and 4; the last two parameters stay 0.
    std::array<std::uint8_t, kParameterCount> parameters{page};
    PutWord(parameters, kEepromPageSumOffset, pageSum);
    return MakeFrame(code, parameters);
}

// A payload without the header the module expects before it would only be hunted through.
FT_STATUS WritePage(DevicePort& port, const LinkFrame& header,
                    std::span<const std::uint8_t> payload) {
    const FT_STATUS headerStatus = port.Write(header);
    return headerStatus != FT_OK ? headerStatus : port.Write(payload);
}

} // namespace

std::uint8_t FrameChecksum(const LinkFrame& frame) {
    // The 0u start value makes the sum run in unsigned int, and the cast then keeps the low byte:
    // 0xF0 + 0x20 = 0x110 gives 0x10. The end of the range is exclusive, so the checksum byte
    // itself is left out.
    return static_cast<std::uint8_t>(std::accumulate(frame.begin() + kFrameCodeOffset,
                                                     frame.begin() + kFrameChecksumOffset, 0u));
}

bool HasValidChecksum(const LinkFrame& frame) {
    return frame[kFrameChecksumOffset] == FrameChecksum(frame);
}

std::uint16_t PageSum(std::span<const std::uint8_t> block) {
    // A 32-byte configuration page sums to at most 32 * 255 = 8160; only a block of more than 257
    // bytes can wrap around.
    return static_cast<std::uint16_t>(std::accumulate(block.begin(), block.end(), 0u));
}

LinkFrame MakeFrame(FrameCode code, std::span<const std::uint8_t> parameters) {
    LinkFrame frame{};
    frame[kFrameStartOffset] = kFrameStart;
    frame[kFrameCodeOffset] = static_cast<std::uint8_t>(code);
    // Parameters beyond the fifth are cut off, or they would run into the checksum byte and past
    // the frame.
    std::copy_n(parameters.begin(), std::min(parameters.size(), kParameterCount),
                frame.begin() + kFramePageOffset);
    frame[kFrameChecksumOffset] = FrameChecksum(frame);
    return frame;
}

// The page takes two bytes here, which moves the sum up by one compared with the configuration
// frames: page 0x0102 fills bytes 2 and 3 with 0x02 and 0x01, the sum bytes 4 and 5, and byte 6
// stays 0.
LinkFrame FirmwarePageHeader(std::uint16_t page, std::uint16_t pageSum) {
    std::array<std::uint8_t, kParameterCount> parameters{};
    PutWord(parameters, kFramePageOffset, page);
    PutWord(parameters, kFirmwarePageSumOffset, pageSum);
    return MakeFrame(FrameCode::FirmwarePage, parameters);
}

LinkFrame EepromPageWriteHeader(std::uint8_t page, std::uint16_t pageSum) {
    return PagedHeader(FrameCode::EepromPageWrite, page, pageSum);
}

LinkFrame EepromReadRequestFrame(std::uint8_t page) {
    const std::array<std::uint8_t, 1> parameters{page};
    return MakeFrame(FrameCode::EepromReadRequest, parameters);
}

// Laid out like the write header, with another code; FrameParser reads the page and the sum back
// from these same offsets.
LinkFrame EepromPageDataHeader(std::uint8_t page, std::uint16_t pageSum) {
    return PagedHeader(FrameCode::EepromPageData, page, pageSum);
}

FT_STATUS SendFirmwarePage(DevicePort& port, const FirmwareBytes& image, std::uint32_t page) {
    // Must come before subspan, which does not check its range itself.
    if (page >= kMaxFirmwarePages)
        return FT_INVALID_PARAMETER;
    const auto payload =
        std::span<const std::uint8_t>(image).subspan(page * kFirmwarePageSize, kFirmwarePageSize);
    return WritePage(port, FirmwarePageHeader(static_cast<std::uint16_t>(page), PageSum(payload)),
                     payload);
}

FT_STATUS SendEepromPage(DevicePort& port, const ImageBytes& image, std::uint32_t page) {
    // Tested at full width, before the cast to a byte would turn page 256 into page 0.
    if (page >= kImagePageCount)
        return FT_INVALID_PARAMETER;
    const auto payload = ImagePage(image, page);
    return WritePage(port, EepromPageWriteHeader(static_cast<std::uint8_t>(page), PageSum(payload)),
                     payload);
}

FT_STATUS SendEepromReadRequest(DevicePort& port, std::uint32_t page) {
    if (page >= kImagePageCount)
        return FT_INVALID_PARAMETER;
    return port.Write(EepromReadRequestFrame(static_cast<std::uint8_t>(page)));
}

} // namespace korva
