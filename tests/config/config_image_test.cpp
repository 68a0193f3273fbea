/*
 * Pins down the image checksum: a 16-bit sum over bytes 4 to 923 that SealImage stores in the
 * image and VerifyImage compares with the content.
 */
#include "config/config_image.h"

#include <gtest/gtest.h>

namespace korva {
namespace {

TEST(ImageChecksum, AllZeroImageSumsToZeroAndVerifies) {
    ImageBytes image{};
    EXPECT_EQ(ImageChecksum(image), 0);
    EXPECT_TRUE(VerifyImage(image));
}

TEST(ImageChecksum, WrapsAtSixteenBits) {
    ImageBytes image;
    image.fill(255);
    EXPECT_EQ(ImageChecksum(image), 37992); // 920 x 255 modulo 65536
    SealImage(image);
    // 37992 is 0x9468, stored low byte first.
    EXPECT_EQ(image[0], 0x68);
    EXPECT_EQ(image[1], 0x94);
    EXPECT_TRUE(VerifyImage(image));
}

TEST(ImageChecksum, CoversBytesFourTo923Only) {
    for (std::size_t i = 0; i < kImageSize; ++i) {
        ImageBytes image{};
        image[i] = 1;
        const bool covered = i >= 4 && i <= 923;
        EXPECT_EQ(ImageChecksum(image), covered ? 1 : 0) << "byte " << i;
    }
}

TEST(ImageChecksum, VerifyFailsWhenACoveredByteChanges) {
    ImageBytes image{};
    image[500] = 7;
    SealImage(image);
    ASSERT_TRUE(VerifyImage(image));
    // The last covered byte, changed after sealing without a new seal.
    image[923] = 1;
    EXPECT_FALSE(VerifyImage(image));
}

} // namespace
} // namespace korva
