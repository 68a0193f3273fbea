// What korva-cli takes as input and how it writes its files: size limits checked before a file
// is read, the strict reading that reports every problem, the lenient reading that still wants
// a configuration file, output names at the file system's limit, and files that hold the PIN
// kept from other users.

#include "tests/cli/cli_fixture.h"

#include "configfile/config_file.h"
#include "sim/sample_configuration.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace korva::test {
namespace {

namespace fs = std::filesystem;

// Gives korva-cli files that are too large, malformed or just within the limits, and checks what
// it says and what it leaves alone. RefusedInput builds one folder of bad files, runs a command on
// one of them and compares the folder and the module with their state before. InputLimits holds
// the opposite cases, which must succeed: a file of exactly the largest size, a single section
// read leniently, the longest file names and the access rights of new files. The bad files are
// made by editing the text of a good one, so each differs from it only in the problem under test.
constexpr std::uintmax_t kMiB = 1024 * 1024;
// 4294967296 is 2 to the power of 32: a size cut to 32 bits would become 0 and pass a check for
// the maximum. The type is at least 64 bits wide, so the product does not overflow.
constexpr std::uintmax_t kFourGiB = 4096 * kMiB;

// A file of the size that reads as zero bytes and takes no room on disk.
void Sparse(const fs::path& path, std::uintmax_t size) {
    // resize_file works only on a file that exists, so an empty one is created first.
    WriteBytes(path, "");
    fs::resize_file(path, size);
}

std::string Replaced(const std::string& text, const std::string& pattern,
                     const std::string& replacement) {
    // Only the first match is replaced. In the replacement, "$01" is group 1 written with two
    // digits, so that a digit can follow it: "$017" is group 1 and then a 7, whereas "$17" would
    // mean group 17.
    const std::string changed = std::regex_replace(text, std::regex(pattern), replacement,
                                                   std::regex_constants::format_first_only);
    // A pattern that no longer matches would leave the good file unchanged and the case would test
    // nothing, so that is reported here.
    EXPECT_NE(changed, text) << pattern << " matches nothing";
    return changed;
}

// Every file of the folder: its bytes, or for a large one its size and time of change.
std::map<std::string, std::string> Snapshot(const TempFolder& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : folder.Names()) {
        const fs::path path = folder / name;
        // big.ini, at 1 MiB and one byte, is still compared by content; the 4 GiB files are not,
        // since reading them would take 4 GiB of memory.
        if (fs::file_size(path) <= 2 * kMiB) {
            files[name] = ReadBytes(path);
        } else {
            struct stat status {};
            ::stat(path.c_str(), &status);
            // The nanoseconds are included so that a rewrite within the same second is noticed.
            files[name] = std::to_string(status.st_size) + " bytes, changed " +
                          std::to_string(status.st_mtim.tv_sec) + "." +
                          std::to_string(status.st_mtim.tv_nsec);
        }
    }
    return files;
}

// Messages are pieces of the error text, without the folder's path that stands before the file
// name.
struct RefusedCase {
    std::string Name;
    std::vector<std::string> Args;
    std::vector<std::string> Messages; // each on standard error, in this order
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.Name;
}

class RefusedInput : public CliTest, public testing::WithParamInterface<RefusedCase> {
protected:
    void SetUp() override {
        // The files as Save to file writes them, built in memory: a save syncs every key.
        const std::string good = ConfigFileText(SampleValues()).value();
        // One byte over the limit; AFileOfExactlyTheLimitIsRead covers the size just below.
        Sparse(folder / "big.ini", kMiB + 1);
        Sparse(folder / "huge.ini", kFourGiB);
        Sparse(folder / "huge.bin", kFourGiB);
        const ImageBytes image = sim::SampleConfiguration();
        WriteBytes(folder / "image.bin", std::string(image.begin(), image.end()));
        // The image is intact and has one byte too many, 1025 instead of 1024, so its length is
        // the only reason to refuse it.
        WriteBytes(folder / "long.bin", std::string(image.begin(), image.end()) + "\n");
        // The window reads 25 from this value, cut after its 2047th byte.
        WriteBytes(folder / "longvalue.ini",
                   Replaced(good, "(\\[INPUT1\\][^\\[]*TimeToAlarm=)[0-9]+",
                            "$01" + std::string(2045, '0') + "255"));
        WriteBytes(folder / "twice.ini", Replaced(good, "(Phone4=[^\n]*\n)", "$1Pin=9999\n"));
        // "[^\[]*" cannot run past the next section's bracket, so the SendTo1 that changes is the
        // one in INPUT2. The other patterns that begin with a section name work the same way.
        WriteBytes(folder / "seven.ini",
                   Replaced(good, "(\\[INPUT2\\][^\\[]*SendTo1=)[01]", "$017"));
        // Three problems in one file: a missing key, a list item out of range and a section given
        // twice. The added header is in lower case and must still count as a second [INPUT4]. It
        // stands at the end of the file, yet its message is expected before the one for OUTPUT1.
        WriteBytes(folder / "many.ini",
                   Replaced(Replaced(Replaced(good, "Phone3=[^\n]*\n", ""),
                                     "(\\[OUTPUT1\\][^\\[]*Type=)[01]", "$013"),
                            "$", "[input4]\n"));
        // The indexes count from 0 and the messages from 1: Inputs[1] is "Input 2" and Outputs[3]
        // is "Output 4". The text can be built even from values the module refuses, which leaves
        // it to the command to find them.
        PageValues refused = SampleValues();
        refused.Pin = "12a4";
        refused.Inputs[1].SmsMax = "300";
        refused.Outputs[3].SetSms = "SET!";
        WriteBytes(folder / "refused.ini", ConfigFileText(refused).value());
        WriteBytes(folder / "empty.ini", "");
        WriteBytes(folder / "passwd.ini", "root:x:0:0:root:/root:/bin/bash\n");
    }
};

// Needs the snapshot from before the run. As files are compared by name as well, a backup or
// temporary file that the refused command created fails the test too.
TEST_P(RefusedInput, ExitsTwoNamingEveryProblemAndTouchesNothing) {
    const std::map<std::string, std::string> before = Snapshot(folder);
    const CliRun run = Run(GetParam().Args);
    EXPECT_EQ(run.Status, 2) << run.Out << run.Err;
    std::size_t from = 0;
    for (const std::string& message : GetParam().Messages) {
        // The search starts after the previous message, which enforces the order. A message that
        // is not found leaves the start where it was, so the remaining ones are still checked and
        // reported.
        const std::size_t at = run.Err.find(message, from);
        EXPECT_NE(at, std::string::npos) << "'" << message << "' in order in:\n" << run.Err;
        from = at == std::string::npos ? from : at + message.size();
    }
    // No frames means that the input was refused before any exchange with the module, even for a
    // write with --backup, which would otherwise read it first.
    EXPECT_TRUE(driver.Frames(0).empty()) << "the module was not asked";
    EXPECT_EQ(driver.Eeprom(0), sim::SampleConfiguration());
    EXPECT_EQ(Snapshot(folder), before);
}

// 1048576 is kMiB written out as the message prints it.
const std::string kPageLimit = "a configuration file has at most 1048576 bytes";
// Expected where the lenient reading finds no section at all: in an empty file, in other text and
// in a binary image.
const std::string kNoSection = "no section of a configuration file";

// The sizes in the messages are the real ones, 1048577 and 4294967296, so a size cut short would
// show. The cases with --lenient make sure that it forgives missing keys but neither the size
// limit, nor a file without sections, nor values the module refuses.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedInput,
    testing::Values(
        RefusedCase{"CheckOverTheSizeLimit",
                    {"check", "@big.ini"},
                    {"big.ini: " + kPageLimit + ", this file 1048577"}},
        RefusedCase{"CheckFourGigabytes",
                    {"check", "@huge.ini"},
                    {"huge.ini: " + kPageLimit + ", this file 4294967296"}},
        RefusedCase{"WriteFourGigabytesWithBackup",
                    {"write", "--backup", "@bk.ini", "@huge.ini"},
                    {"huge.ini: " + kPageLimit}},
        RefusedCase{"VerifyFourGigabytes", {"verify", "@huge.ini"}, {"huge.ini: " + kPageLimit}},
        RefusedCase{"LenientFourGigabytes",
                    {"check", "--lenient", "@huge.ini"},
                    {"huge.ini: " + kPageLimit}},
        RefusedCase{"ImageOfFourGigabytes",
                    {"write", "--image", "@huge.bin"},
                    {"huge.bin: an image has 1024 bytes, this file 4294967296"}},
        RefusedCase{"ImageOneByteTooLong",
                    {"write", "--image", "@long.bin"},
                    {"long.bin: an image has 1024 bytes, this file 1025"}},
        RefusedCase{"FirmwareOfFourGigabytes",
                    {"firmware", "@huge.bin"},
                    {"huge.bin: Firmware file too long."}},
        RefusedCase{"ValueLongerThanTheReaderKeeps",
                    {"write", "--backup", "@bk.ini", "@longvalue.ini"},
                    {"longvalue.ini: [INPUT1] TimeToAlarm: the value has 2048 bytes; at most "
                     "2047 are read"}},
        RefusedCase{"KeyTwice",
                    {"check", "@twice.ini"},
                    {"twice.ini: [SIM] Pin: given 2 times, first on line 2, again on line 7; "
                     "only the first is read"}},
        RefusedCase{"TickSeven",
                    {"verify", "@seven.ini"},
                    {"seven.ini: [INPUT2] SendTo1: '7' is neither 0 nor 1"}},
        RefusedCase{"EveryProblemOfTheReading",
                    {"check", "@many.ini"},
                    {"many.ini: [SIM] Phone3: missing",
                     "many.ini: [INPUT4]: the section is given 2",
                     "many.ini: [OUTPUT1] Type: '3' is no item of the list"}},
        RefusedCase{"EveryValueTheModuleRefuses",
                    {"check", "@refused.ini"},
                    {"refused.ini: PIN: only digits 0-9 are allowed",
                     "refused.ini: Input 2 Max. SMS must be less or equal 255",
                     "refused.ini: Output 4 Activation text: only digits 0-9, letters a-z and "
                     "space are allowed"}},
        RefusedCase{"EveryValueTheModuleRefusesOnWrite",
                    {"write", "--lenient", "@refused.ini"},
                    {"refused.ini: PIN", "refused.ini: Input 2 Max. SMS",
                     "refused.ini: Output 4 Activation text"}},
        RefusedCase{
            "LenientEmptyFile", {"write", "--lenient", "@empty.ini"}, {"empty.ini: " + kNoSection}},
        RefusedCase{"LenientOtherText",
                    {"check", "--lenient", "@passwd.ini"},
                    {"passwd.ini: " + kNoSection}},
        RefusedCase{
            "LenientImage", {"verify", "--lenient", "@image.bin"}, {"image.bin: " + kNoSection}}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.Name; });

class InputLimits : public CliTest {};

TEST_F(InputLimits, AFileOfExactlyTheLimitIsRead) {
    std::string text = ConfigFileText(SampleValues()).value();
    // Fills up with a comment line, which the strict reading accepts. "; " and the line end take 3
    // bytes, hence the 3 subtracted; the text must be at least that much shorter than the limit,
    // or the unsigned subtraction would wrap round.
    text += "; " + std::string(kMiB - text.size() - 3, 'x') + "\n";
    ASSERT_EQ(text.size(), kMiB);
    WriteBytes(folder / "limit.ini", text);
    const CliRun run = Run({"check", "@limit.ini"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("limit.ini: ok"), std::string::npos) << run.Out;
}

TEST_F(InputLimits, TheLenientReadingTakesOneSectionForAFile) {
    WriteBytes(folder / "one.ini", "[OUTPUT2]\nType=1\n");
    const CliRun run = Run({"write", "--lenient", "@one.ini"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // Keys missing from the file take their default values, not those the module held: the sample
    // it started with must be gone entirely. Outputs[1] is the section [OUTPUT2].
    PageValues expected = DefaultPageValues();
    expected.Outputs[1].Type = 1;
    EXPECT_EQ(driver.Eeprom(0), Encoded(expected));
}

// The longest name a Linux file system takes, for every file a read writes.
TEST_F(InputLimits, OutputNamesAtTheFileSystemsLimit) {
    const std::string stem(250, 'k'); // 254 bytes with the extension, 255 with "x" before
    const CliRun read = Run({"read", "-o", "@" + stem + ".ini", "--image", "@" + stem + ".bin"});
    EXPECT_EQ(read.Status, 0) << read.Err;
    const ImageBytes image = sim::SampleConfiguration();
    EXPECT_EQ(ReadBytes(folder / (stem + ".bin")), std::string(image.begin(), image.end()));
    // The file just read serves as the input, so the module's configuration does not change and
    // the backup must equal that file.
    const CliRun write = Run({"write", "--backup", "@x" + stem + ".ini", "@" + stem + ".ini"});
    EXPECT_EQ(write.Status, 0) << write.Err;
    EXPECT_EQ(ReadBytes(folder / ("x" + stem + ".ini")), ReadBytes(folder / (stem + ".ini")));
    // Exactly these four names: a temporary file left behind, or a name that was shortened to fit,
    // would fail here.
    EXPECT_EQ(folder.Names(), (std::set<std::string>{stem + ".ini", stem + ".bin",
                                                     "x" + stem + ".ini", "x" + stem + ".bin"}));
}

// The files hold the SIM PIN: new ones are the owner's alone; an existing one keeps its mode.
TEST_F(InputLimits, NewFilesThatHoldThePinAreTheOwnersAlone) {
    // With this mask a file created in the ordinary way would get 0644, so the 0600 expected below
    // must come from korva-cli and not from a stricter mask of the user running the test. The mask
    // applies to the whole process, so it is put back before the first check.
    const mode_t previous = ::umask(022);
    WriteBytes(folder / "shared.ini", "");
    fs::permissions(folder / "shared.ini", fs::perms(0644));
    const CliRun read = Run({"read", "-o", "@shared.ini", "--image", "@r.bin"});
    const CliRun write = Run({"write", "--backup", "@bk.ini", "@shared.ini"});
    ::umask(previous);
    EXPECT_EQ(read.Status, 0) << read.Err;
    EXPECT_EQ(write.Status, 0) << write.Err;
    EXPECT_EQ(PermissionsOf(folder / "shared.ini"), fs::perms(0644));
    for (const std::string name : {"r.bin", "bk.ini", "bk.bin"})
        EXPECT_EQ(PermissionsOf(folder / name), fs::perms(0600)) << name;
}

} // namespace
} // namespace korva::test
