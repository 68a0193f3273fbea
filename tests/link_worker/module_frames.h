#pragma once
// The module's side of the frames, as the tests play it.

#include "fake_driver.h"
#include "link/frames.h"

#include <initializer_list>
#include <span>

namespace korva::test {

inline Bytes ToBytes(const LinkFrame& frame) {
    return Bytes(frame.begin(), frame.end());
}

inline Bytes AckFrame(FrameCode code) {
    return ToBytes(MakeFrame(code, {}));
}

// An EepromPageData header carrying block's PageSum, followed by block.
inline Bytes PageDataFrame(std::uint8_t page, std::span<const std::uint8_t> block) {
    Bytes bytes = ToBytes(EepromPageDataHeader(page, PageSum(block)));
    bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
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
