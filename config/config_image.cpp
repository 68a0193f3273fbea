/*
 * Seals, verifies and slices the configuration image in place. The page and layout functions
 * return views into the caller's array, so the image must outlive them, and writes through the
 * mutable ones change it.
 */
#include "config/config_image.h"

#include <cassert>

namespace korva {

void ClearImage(ImageBytes& image) {
    image.fill(0);
}

std::uint16_t ImageChecksum(const ImageBytes& image) {
    std::uint16_t sum = 0;
    // The sum wraps modulo 65536. It skips bytes 0 and 1, so storing the checksum there does not
    // alter it.
    for (std::size_t i = kChecksumFirst; i < kChecksumEnd; ++i)
        sum = static_cast<std::uint16_t>(sum + image[i]);
    return sum;
}

void SealImage(ImageBytes& image) {
    const std::uint16_t sum = ImageChecksum(image);
    // Low byte first: a sum of 0x1234 is stored as 0x34, 0x12.
    image[0] = static_cast<std::uint8_t>(sum & 0xFF);
    image[1] = static_cast<std::uint8_t>(sum >> 8);
}

bool VerifyImage(const ImageBytes& image) {
    return ImageChecksum(image) == static_cast<std::uint16_t>(image[0] | (image[1] << 8));
}

std::span<std::uint8_t, kImagePageSize> ImagePage(ImageBytes& image, std::size_t page) {
    // The caller must keep page in range, as the assert vanishes in NDEBUG builds. Page 1 starts
    // at byte 32.
    assert(page < kImagePageCount);
    return std::span<std::uint8_t, kImagePageSize>(image.data() + page * kImagePageSize,
                                                   kImagePageSize);
}

std::span<const std::uint8_t, kImagePageSize> ImagePage(const ImageBytes& image, std::size_t page) {
    assert(page < kImagePageCount);
    return std::span<const std::uint8_t, kImagePageSize>(image.data() + page * kImagePageSize,
                                                         kImagePageSize);
}

ConfigImageLayout& Layout(ImageBytes& image) {
    return *reinterpret_cast<ConfigImageLayout*>(image.data());
}

const ConfigImageLayout& Layout(const ImageBytes& image) {
    return *reinterpret_cast<const ConfigImageLayout*>(image.data());
}

} // namespace korva
