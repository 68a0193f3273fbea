// korva-cli's files on USB sticks and network folders: played through FileSystemCalls on any
// machine, and on real FAT and exFAT images where the machine can mount them.

#include "tests/cli/cli_fixture.h"

#include "configfile/file_system_calls.h"
#include "sim/sample_configuration.h"

#include "tests/configfile/emulated_file_systems.h"
#include "tests/configfile/mounted_image.h"

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace korva::test {
namespace {

namespace fs = std::filesystem;

// Runs read, write and station with their outputs on file systems that differ from a local disk,
// and checks the bytes written, the access rights and the messages. The first two groups of tests
// replace the file system calls, either with those of an emulated file system or with ones that
// refuse renames; the last group works on a real mounted image and is skipped where there is none.
// Input files are saved before the calls are replaced, so preparing them does not depend on the
// emulation.
constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

// Turns an image into the kind of string ReadBytes returns, so that a whole file can be compared
// at once and a wrong length shows up too.
std::string ImageFile(const ImageBytes& image) {
    return {image.begin(), image.end()};
}

class OnAFileSystem : public CliTest, public testing::WithParamInterface<EmulatedFileSystem> {};

TEST_P(OnAFileSystem, ReadAndABackedUpWriteWriteTheirFilesForTheOwnerOnly) {
    const std::string expected = ReadBytes(SaveValues("expected.ini", SampleValues()));
    const std::string site = SaveValues("site.ini", OtherValues());
    const ScopedFileSystemCalls calls(GetParam().Calls);

    // The read must come before the write, which changes the module: both this file and the later
    // backup are compared with the sample.
    const CliRun read = Run({"read", "-o", "@read.ini", "--image", "@read.bin"});
    ASSERT_EQ(read.Status, 0) << read.Err;
    // One --backup name gives two files, old.ini and the image old.bin beside it, just as the read
    // was told to write read.ini and read.bin. The loop below can therefore check both commands
    // alike.
    const CliRun write = Run({"write", "--backup", "@old.ini", site});
    ASSERT_EQ(write.Status, 0) << write.Err;
    // The module has the new values while old.ini and old.bin hold the former ones, which shows
    // that the backup was taken before the write.
    EXPECT_EQ(driver.Eeprom(0), Encoded(OtherValues()));
    for (const std::string name : {"read", "old"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadBytes(folder / (name + ".ini")), expected);
        EXPECT_EQ(ReadBytes(folder / (name + ".bin")), ImageFile(sim::SampleConfiguration()));
        EXPECT_EQ(PermissionsOf(folder / (name + ".ini")), kOwnerOnly);
        EXPECT_EQ(PermissionsOf(folder / (name + ".bin")), kOwnerOnly);
    }
}

TEST_P(OnAFileSystem, AStationBacksUpAndWritesEveryModule) {
    const std::string site = SaveValues("site.ini", OtherValues());
    const ScopedFileSystemCalls calls(GetParam().Calls);
    const CliRun run =
        Run({"station", site, "--backup", "@old-{serial}-{time}.ini", "--count", "1"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(driver.Eeprom(0), Encoded(OtherValues()));
    std::size_t backups = 0;
    // {time} is filled in during the run, so the test cannot know the full names and looks for the
    // fixed "old-" prefix instead.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path()))
        if (entry.path().filename().string().starts_with("old-")) {
            ++backups;
            EXPECT_EQ(PermissionsOf(entry.path()), kOwnerOnly) << entry.path();
        }
    // The loop checks nothing if no backup was written, so the count is needed as well. It also
    // fails if a temporary file with the same prefix is left behind.
    EXPECT_EQ(backups, 2u) << "the configuration file and the image";
}

INSTANTIATE_TEST_SUITE_P(UsbSticksAndNetworkFolders, OnAFileSystem,
                         testing::ValuesIn(EmulatedFileSystems()),
                         [](const auto& info) { return info.param.Name; });

// What goes directly before the path in the message, so it is either empty or ends with a space,
// as in "the backup ".
struct UnwritableCase {
    const char* Name;
    std::vector<std::string> Args;
    std::string Failed; // the file that could not be written, {serial} as the module's
    std::string What;   // how the message names it
    std::string Done;   // what the result line says was done, its seconds "S" and SHA-256 "H"
};

void PrintTo(const UnwritableCase& c, std::ostream* out) {
    *out << c.Name;
}

// Each case runs twice with renames refused: once with --json, where the message is a field of the
// record, and once without, where it is part of a sentence.
class AFileThatCannotBeWritten : public CliTest,
                                 public testing::WithParamInterface<UnwritableCase> {};

// The message names the file as written, its {serial} filled in, and the system's reason.
TEST_P(AFileThatCannotBeWritten, IsNamedWithTheReason) {
    const UnwritableCase& c = GetParam();
    SaveValues("site.ini", OtherValues());
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const ScopedFileSystemCalls calls(RenamesRefused());
    const CliRun run = Run(args);
    EXPECT_EQ(run.Status, 1);
    const std::vector<nlohmann::json> results = run.Results();
    // Stops the test here if there is no record, since the lines below index results[0].
    ASSERT_EQ(results.size(), 1u) << run.Out;
    const std::string serial = results[0]["serial"];
    std::string failed = c.Failed;
    // The 8 is the length of "{serial}". Every case's Failed must contain it: otherwise find
    // returns npos and replace throws.
    failed.replace(failed.find("{serial}"), 8, serial);
    EXPECT_EQ(results[0]["status"], "output_failed");
    EXPECT_EQ(results[0]["message"],
              "cannot write " + c.What + File(failed) + ": Operation not permitted");
    // For the Backup case this is the important check: when the backup cannot be saved, the module
    // must keep its old configuration.
    EXPECT_EQ(driver.Eeprom(0), sim::SampleConfiguration());
}

// A person reads what was done, then which file could not be written and why.
TEST_P(AFileThatCannotBeWritten, IsSaidInASentence) {
    const UnwritableCase& c = GetParam();
    SaveValues("site.ini", OtherValues());
    const ScopedFileSystemCalls calls(RenamesRefused());
    const CliRun run = Run(c.Args);
    EXPECT_EQ(run.Status, 1);
    std::string failed = c.Failed;
    failed.replace(failed.find("{serial}"), 8, "KV000001");
    // Replaces the figures that change from run to run. ", 0.12 s, sha256 " and its digits become
    // ", S s, sha256 H". Without a SHA-256 the group is empty and the digits match nothing, so ",
    // 0.12 s" becomes ", S sH", which is why the Backup case ends in "S sH".
    const std::string figures = std::regex_replace(
        run.Err, std::regex(", [0-9]+\\.[0-9]{2} s(, sha256 )?[0-9a-f]{0,64}"), ", S s$1H");
    EXPECT_EQ(figures, "KV000001 at 1-1: " + c.Done + ", but cannot write " + c.What +
                           File(failed) + ": Operation not permitted\n");
}

// Where a command has two outputs, the case puts {serial} in the one the message must name: the
// image in ReadImage, and in Backup the .bin that belongs to the .ini given.
INSTANTIATE_TEST_SUITE_P(
    Outputs, AFileThatCannotBeWritten,
    testing::Values(UnwritableCase{"ReadIni",
                                   {"read", "-o", "@{serial}.ini"},
                                   "{serial}.ini",
                                   "",
                                   "read, 32/32 pages, S s, sha256 H"},
                    UnwritableCase{"ReadImage",
                                   {"read", "-o", "@r.ini", "--image", "@{serial}.bin"},
                                   "{serial}.bin",
                                   "",
                                   "read, 32/32 pages, S s, sha256 H"},
                    UnwritableCase{"Backup",
                                   {"write", "--backup", "@old-{serial}.ini", "@site.ini"},
                                   "old-{serial}.bin",
                                   "the backup ",
                                   "write, 32/32 pages of the backup read, S sH"}),
    [](const auto& info) { return std::string(info.param.Name); });

class OnARealStick : public CliTest, public testing::WithParamInterface<StickKind> {};

TEST_P(OnARealStick, ReadAndABackedUpWriteWriteTheirFiles) {
    const MountedImage stick(GetParam().System);
    // A machine that cannot mount this kind of image skips the test with the reason instead of
    // failing it.
    if (!stick.Mounted())
        GTEST_SKIP() << stick.Reason();
    const std::string site = (stick.Folder() / "site.ini").string();
    const std::string old = (stick.Folder() / "old.ini").string();
    std::vector<std::string> files = {site, site}; // the second replaces site.ini
    // exFAT refuses names that are no UTF-8 (fusefat takes no such name at all): 254 bytes of
    // two-byte characters, whose temporary beside it must be cut between two of them.
    const StickFileSystem system = GetParam().System;
    if (system == StickFileSystem::Exfat || system == StickFileSystem::ExfatFuse) {
        std::string longName;
        // 125 characters of two bytes are 250 bytes, and ".ini" makes 254. A cut at an odd byte
        // would leave a lone 0xc3, which is not valid UTF-8.
        for (int i = 0; i < 125; ++i)
            longName += "\xc3\xa9";
        files.push_back((stick.Folder() / (longName + ".ini")).string());
    }
    for (const std::string& file : files) {
        const CliRun read = Run({"--demo", "read", "-o", file});
        ASSERT_EQ(read.Status, 0) << read.Err;
    }
    const CliRun write = Run({"--demo", "write", "--backup", old, site});
    ASSERT_EQ(write.Status, 0) << write.Err;
    // site.ini was itself read from the demo's module, so a backup of that module must come out
    // byte for byte the same.
    EXPECT_EQ(ReadBytes(old), ReadBytes(site));
    EXPECT_EQ(ReadBytes(stick.Folder() / "old.bin"), ImageFile(sim::SampleConfiguration()));
    // Written again, the backup is refused: it would replace the one there.
    EXPECT_EQ(Run({"--demo", "write", "--backup", old, site}).Status, 2);
}

INSTANTIATE_TEST_SUITE_P(Images, OnARealStick, testing::ValuesIn(StickKinds()),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace korva::test
