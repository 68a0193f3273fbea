#pragma once
// The module's frames as the tests play them, and the PC's frames as the tests expect them.
// Both come from the independent builder of wire_frames.h, never from the link code, so that a
// fault in the frame code fails the tests that use frames instead of hiding in their fixtures.

#include "config/config_image.h"
#include "tests/link_worker/fake_driver.h"
#include "tests/sim/wire_frames.h"

#include <initializer_list>
#include <span>

namespace korva::test {

using sim::test::FirmwareFrame;
using sim::test::kFirmwareAck;
using sim::test::kWriteAck;
using sim::test::PageWrite;
using sim::test::ReadRequest;
using sim::test::Sum;
using sim::test::WireFrame;

inline constexpr std::uint8_t kPageDataCode = 0xC1;

// An EepromPageData header that claims pageSum for the block after it.
inline Bytes PageDataHeader(std::uint8_t page, unsigned pageSum) {
    return WireFrame(kPageDataCode,
                     {page, std::uint8_t(pageSum), std::uint8_t(pageSum >> 8), 0, 0});
}

// An EepromPageData header carrying block's sum, followed by block.
inline Bytes PageDataFrame(std::uint8_t page, std::span<const std::uint8_t> block) {
    Bytes frame = PageDataHeader(page, Sum(block));
    frame.insert(frame.end(), block.begin(), block.end());
    return frame;
}

// A page frame as the PC's two writes: the 8-byte header, then the payload.
inline std::vector<Bytes> AsWrites(const Bytes& frame) {
    const auto payload = frame.begin() + 8;
    return {Bytes(frame.begin(), payload), Bytes(payload, frame.end())};
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A configuration image whose every byte tells its offset and a seed apart, sealed.
inline ImageBytes PatternImage(std::uint8_t seed) {
    ImageBytes image{};
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + seed);
    SealImage(image);
    return image;
}

} // namespace korva::test
