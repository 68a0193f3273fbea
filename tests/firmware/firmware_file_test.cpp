/*
 * Writes files of chosen sizes with a computable byte pattern and checks what ReadFirmwareFile
 * makes of them: bytes and a page count, or a status and no bytes. The folder is made before a
 * case and removed after it, so no case sees the files of another.
 */
#include "firmware/firmware_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace korva {
namespace {

namespace fs = std::filesystem;

class FirmwareFileTest : public testing::Test {
protected:
    // One folder per test process: the cases run as separate processes, side by side.
    fs::path Folder =
        fs::path(testing::TempDir()) / ("korva_firmware_test." + std::to_string(::getpid()));

    void SetUp() override { fs::create_directories(Folder); }
    void TearDown() override { fs::remove_all(Folder); }

    std::string Write(std::size_t size, std::uint8_t seed = 1) {
        const fs::path path = Folder / ("fw" + std::to_string(size) + ".bin");
        std::ofstream out(path, std::ios::binary);
        // 7 is odd, so the pattern repeats only after 256 bytes, and the last byte follows from
        // the size: for 300 bytes it is (299 * 7 + 1) & 0xFF = 46.
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>((i * 7 + seed) & 0xFF));
        return path.string();
    }
};

struct SizeCase {
    std::size_t Size;
    FirmwareLoadStatus Status;
    std::uint32_t Pages;
};

class FirmwareSizes : public FirmwareFileTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(FirmwareSizes, AreAcceptedUpTo32KiBAndCountWholePages) {
    const SizeCase c = GetParam();
    const FirmwareFile file = ReadFirmwareFile(Write(c.Size));
    EXPECT_EQ(file.Status, c.Status);
    if (c.Status == FirmwareLoadStatus::Ok) {
        ASSERT_EQ(file.Bytes.size(), c.Size);
        EXPECT_EQ(file.Bytes.back(), static_cast<std::uint8_t>(((c.Size - 1) * 7 + 1) & 0xFF));
        EXPECT_EQ(FirmwarePageCount(file.Bytes.size()), c.Pages);
    } else {
        EXPECT_TRUE(file.Bytes.empty());
    }
}

// The sizes sit on both sides of the borders: 128 bytes fill one page and 129 start a second, 300
// are two full pages and 44 bytes, so three, and 32768 / 128 = 256 pages is the largest accepted.
// Pages is not compared for the refused sizes.
INSTANTIATE_TEST_SUITE_P(Table, FirmwareSizes,
                         testing::Values(SizeCase{1, FirmwareLoadStatus::Ok, 1},
                                         SizeCase{128, FirmwareLoadStatus::Ok, 1},
                                         SizeCase{129, FirmwareLoadStatus::Ok, 2},
                                         SizeCase{300, FirmwareLoadStatus::Ok, 3},
                                         SizeCase{32768, FirmwareLoadStatus::Ok, 256},
                                         SizeCase{32769, FirmwareLoadStatus::TooLong, 0},
                                         SizeCase{0, FirmwareLoadStatus::Empty, 0}));

TEST_F(FirmwareFileTest, AFileThatCannotBeReadIsAnOpenError) {
    EXPECT_EQ(ReadFirmwareFile((Folder / "missing.bin").string()).Status,
              FirmwareLoadStatus::OpenError);
    // Linux lets a directory be opened for reading and fails at the read, so this is a different
    // path from the missing file.
    EXPECT_EQ(ReadFirmwareFile(Folder.string()).Status, FirmwareLoadStatus::OpenError);
    EXPECT_EQ(ReadFirmwareFile("").Status, FirmwareLoadStatus::OpenError);
}

} // namespace
} // namespace korva
