/*
 * Checks link frames down to the single byte. Built headers are compared with literal bytes, and
 * the two sums are tested where they overflow. The SendFrames tests then send pages through a
 * DevicePort into a FakeDriver and compare the recorded writes with frames from the tests' own
 * builder or with literal bytes.
 */
#include "link/frames.h"
#include "tests/link_worker/fake_driver.h"
#include "tests/link_worker/module_frames.h"

#include <gtest/gtest.h>

namespace korva::test {
namespace {

struct HeaderCase {
    const char* name;
    LinkFrame built;
    LinkFrame wire;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

class HeaderBytes : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderBytes, MatchTheWire) {
    EXPECT_EQ(GetParam().built, GetParam().wire);
    EXPECT_TRUE(HasValidChecksum(GetParam().built));
}

const Bytes kFirmwareOnes(kFirmwarePageSize, 0xFF);
const Bytes kConfigOnes(kImagePageSize, 0xFF);
const Bytes kFirmwareZeros(kFirmwarePageSize, 0x00);

// Sums travel low byte first, at a place that depends on the frame. Firmware page 255 uses two
// bytes for its page, FF 00, then its sum 128 * 255 = 0x7F80 as 80 7F; 40 + FF + 80 + 7F = 0x23E
// leaves checksum 3E. A configuration page number uses one byte, so its sum starts a byte earlier:
// 32 * 255 = 0x1FE0 as E0 1F.
INSTANTIATE_TEST_SUITE_P(
    Frames, HeaderBytes,
    testing::Values(HeaderCase{"ReadRequestPage5",
                               EepromReadRequestFrame(5),
                               {0xAA, 0xC0, 0x05, 0x00, 0x00, 0x00, 0x00, 0xC5}},
                    HeaderCase{"ConfigPage31AllOnes",
                               EepromPageWriteHeader(31, PageSum(kConfigOnes)),
                               {0xAA, 0xB0, 0x1F, 0xE0, 0x1F, 0x00, 0x00, 0xCE}},
                    HeaderCase{"FirmwarePage255AllOnes",
                               FirmwarePageHeader(255, PageSum(kFirmwareOnes)),
                               {0xAA, 0x40, 0xFF, 0x00, 0x80, 0x7F, 0x00, 0x3E}},
                    HeaderCase{"FirmwarePage0AllZeros",
                               FirmwarePageHeader(0, PageSum(kFirmwareZeros)),
                               {0xAA, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40}},
                    HeaderCase{"PageDataPage2",
                               EepromPageDataHeader(2, 0x0123),
                               {0xAA, 0xC1, 0x02, 0x23, 0x01, 0x00, 0x00, 0xE7}},
                    HeaderCase{"FirmwarePageAck",
                               MakeFrame(FrameCode::FirmwarePageAck, {}),
                               {0xAA, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41}},
                    HeaderCase{"EepromPageWriteAck",
                               MakeFrame(FrameCode::EepromPageWriteAck, {}),
                               {0xAA, 0xB1, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB1}}),
    [](const auto& info) { return info.param.name; });

// FF + FF + 03 = 0x201 leaves 01. Counting the first byte, 12, would give 13.
TEST(FrameChecksum, WrapsModulo256AndSkipsTheStartByte) {
    const LinkFrame frame{0x12, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(FrameChecksum(frame), 0x01);
}

// 128 * 255 = 32640. Bytes read as signed would count as -1 and give another sum.
TEST(PageSum, AddsUnsignedBytesModulo65536) {
    EXPECT_EQ(PageSum(kFirmwareOnes), 32640);
    const Bytes big(300, 0xFF); // 76500 = 0x12AD4
    EXPECT_EQ(PageSum(big), 0x2AD4);
}

// Both ports share one driver, so a write that slipped through the port without a handle would be
// recorded as well.
class SendFrames : public testing::Test {
protected:
    SendFrames() {
        // Neighbouring pages differ, so a wrong slice shows: page 1 starts with 128, page 2 with
        // 256 % 251 = 5.
        for (std::size_t i = 0; i < firmware.size(); ++i)
            firmware[i] = static_cast<std::uint8_t>(i % 251);
    }

    std::vector<Bytes> Written() const { return driver.WrittenBytes(); }

    FakeDriver driver;
    DevicePort port{driver, kFakeHandle};
    DevicePort none{driver, kNoHandle};
    FirmwareBytes firmware{};
    ImageBytes config = PatternImage(3);
};

TEST_F(SendFrames, FirmwarePageGoesOutAsHeaderThenItsSlice) {
    EXPECT_EQ(SendFirmwarePage(port, firmware, 2), FT_OK);
    const Bytes slice(firmware.begin() + 256, firmware.begin() + 384);
    EXPECT_EQ(Written(), AsWrites(FirmwareFrame(2, slice)));
}

TEST_F(SendFrames, LastFirmwarePageHasPageNumberHighByteZero) {
    std::fill(firmware.end() - kFirmwarePageSize, firmware.end(), 0xFF);
    EXPECT_EQ(SendFirmwarePage(port, firmware, 255), FT_OK);
    const auto written = Written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], (Bytes{0xAA, 0x40, 0xFF, 0x00, 0x80, 0x7F, 0x00, 0x3E}));
    EXPECT_EQ(written[1], kFirmwareOnes);
}

TEST_F(SendFrames, EepromPageGoesOutAsHeaderThenItsSlice) {
    EXPECT_EQ(SendEepromPage(port, config, 31), FT_OK);
    const Bytes slice(config.begin() + 992, config.end());
    EXPECT_EQ(Written(), AsWrites(PageWrite(31, slice)));
}

TEST_F(SendFrames, ReadRequestIsOneWrite) {
    EXPECT_EQ(SendEepromReadRequest(port, 5), FT_OK);
    EXPECT_EQ(Written(), (std::vector<Bytes>{{0xAA, 0xC0, 0x05, 0x00, 0x00, 0x00, 0x00, 0xC5}}));
}

// Pages count from 0, so 256 and 32 are the first numbers past the end. The check has to come
// before the header is written, or the module would be left waiting for a payload.
TEST_F(SendFrames, NothingGoesOutWithoutADeviceOrBeyondTheLastPage) {
    EXPECT_EQ(SendFirmwarePage(none, firmware, 0), FT_INVALID_HANDLE);
    EXPECT_EQ(SendEepromPage(none, config, 0), FT_INVALID_HANDLE);
    EXPECT_EQ(SendEepromReadRequest(none, 0), FT_INVALID_HANDLE);
    EXPECT_EQ(SendFirmwarePage(port, firmware, 256), FT_INVALID_PARAMETER);
    EXPECT_EQ(SendEepromPage(port, config, 32), FT_INVALID_PARAMETER);
    EXPECT_EQ(SendEepromReadRequest(port, 32), FT_INVALID_PARAMETER);
    EXPECT_TRUE(driver.Writes().empty());
}

TEST_F(SendFrames, ShortOrRefusedWriteIsAFailureAndNoPayloadFollowsAFailedHeader) {
    // The driver takes 4 of the 8 header bytes yet returns FT_OK, so the count alone tells of the
    // failure. The attempt itself is recorded, hence one write; a second would be the payload.
    driver.writeLimit = 4;
    EXPECT_EQ(SendEepromPage(port, config, 0), FT_IO_ERROR);
    EXPECT_EQ(driver.Writes().size(), 1u);
    driver.writeLimit.reset();
    // Now the count is complete and the status alone tells of the failure.
    driver.writeStatus = FT_IO_ERROR;
    EXPECT_EQ(SendEepromReadRequest(port, 0), FT_IO_ERROR);
}

} // namespace
} // namespace korva::test
