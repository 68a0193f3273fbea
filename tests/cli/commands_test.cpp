// Each command with its exit status and what it prints, on one emulated module.

#include "tests/cli/cli_fixture.h"

#include "sim/sample_configuration.h"

#include <regex>

namespace korva::test {
namespace {

// Runs korva-cli once for each row of a table and checks its exit status and a piece of its
// output. Before a row runs, SetUp fills the test's fresh folder with good and damaged input
// files, which the row names with "@". The test then passes the row's arguments to Run and
// searches one of the two captured streams for the expected text. Each row has its own fixture,
// and with it its own emulated module and folder, so a row that writes changes nothing for another
// and the rows may stand in any order.
struct CommandCase {
    std::string Name;
    std::vector<std::string> Args;
    int Status;
    bool OnErr; // where Expected is printed
    std::string Expected;
};

// GoogleTest finds this overload by the argument's type when it describes a row; without it a
// failing row would be shown as the raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.Name;
}

class CommandTable : public CliTest, public testing::WithParamInterface<CommandCase> {
protected:
    void SetUp() override {
        SaveValues("good.ini", SampleValues());
        // One letter among the digits: the file reads well, and it is the value that check, write
        // and verify refuse.
        PageValues badPin = SampleValues();
        badPin.Pin = "12a4";
        SaveValues("badpin.ini", badPin);
        // Made from good.ini, which must therefore be saved first. The dot matches no line end, so
        // a match stops with the Phone3 line and the keys after it stay.
        WriteBytes(folder / "missing.ini", std::regex_replace(ReadBytes(folder / "good.ini"),
                                                              std::regex("Phone3=.*\n"), ""));
        const ImageBytes sample = sim::SampleConfiguration();
        WriteBytes(folder / "image.bin", std::string(sample.begin(), sample.end()));
        std::string broken(sample.begin(), sample.end());
        // Flipping one bit of the checksum leaves the length and the settings as they were, so
        // that nothing but the checksum comparison can refuse this image.
        broken[kChecksumFirst] ^= 1;
        WriteBytes(folder / "badimage.bin", broken);
        WriteBytes(folder / "short.bin", "abc");
        WriteBytes(folder / "fw.bin", std::string(300, '\x5a'));
        WriteBytes(folder / "empty.bin", "");
        // One byte more than 32 KiB (32768 + 1), which the FirmwareTooLong row expects to be
        // refused.
        WriteBytes(folder / "long.bin", std::string(32769, '\x01'));
    }
};

TEST_P(CommandTable, ExitsAndSays) {
    const CliRun run = Run(GetParam().Args);
    EXPECT_EQ(run.Status, GetParam().Status) << run.Out << run.Err;
    // Expected need only occur somewhere in the stream, so a row can leave out what varies, such
    // as the folder's path before "good.ini: ok". The right text on the other stream still fails
    // the row.
    EXPECT_NE((GetParam().OnErr ? run.Err : run.Out).find(GetParam().Expected), std::string::npos)
        << "out: " << run.Out << "\nerr: " << run.Err;
}

// Status 2 stands for arguments or files that are refused, 1 for a valid command line that matches
// no module: index=4 and XYZ, where the one module is KV000001 at index 0. The bare "@" of
// FirmwareFolder is the folder itself. Verify succeeds because the module starts with the sample
// that good.ini holds. The row names become test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTable,
    testing::Values(
        CommandCase{"List", {"list"}, 0, false, "0  1-1  KV000001  KORVA  module"},
        CommandCase{"ListJson", {"list", "--json"}, 0, false, "\"event\":\"device\""},
        CommandCase{"CheckGood", {"check", "@good.ini"}, 0, false, "good.ini: ok"},
        CommandCase{"CheckBadField",
                    {"check", "@badpin.ini"},
                    2,
                    true,
                    "badpin.ini: PIN: only digits 0-9 are allowed"},
        CommandCase{"CheckMissingKey",
                    {"check", "@missing.ini"},
                    2,
                    true,
                    "missing.ini: [SIM] Phone3: missing"},
        CommandCase{"CheckLenient", {"check", "--lenient", "@missing.ini"}, 0, false, "ok"},
        CommandCase{"CheckNoFile", {"check", "@none.ini"}, 2, true, "none.ini: cannot read"},
        CommandCase{"Read", {"read", "-o", "@r.ini"}, 0, false, "read ok, 32/32 pages"},
        CommandCase{"ReadNeedsOutput", {"read"}, 2, true, "--output is required"},
        CommandCase{"Write", {"write", "@good.ini"}, 0, false, "write ok, 32/32 pages"},
        CommandCase{"WriteNoVerify", {"write", "--no-verify", "@good.ini"}, 0, false, "write ok"},
        CommandCase{"WriteBadFile", {"write", "@badpin.ini"}, 2, true, "PIN"},
        CommandCase{"WriteNothing", {"write"}, 2, true, "a configuration file or --image"},
        CommandCase{"WriteImage", {"write", "--image", "@image.bin"}, 0, false, "write ok"},
        CommandCase{"WriteBadChecksum",
                    {"write", "--image", "@badimage.bin"},
                    2,
                    true,
                    "checksum does not match"},
        CommandCase{"WriteShortImage", {"write", "--image", "@short.bin"}, 2, true, "this file 3"},
        CommandCase{"Verify", {"verify", "@good.ini"}, 0, false, "verify ok"},
        CommandCase{"VerifyChecksTheFileAsCheckDoes",
                    {"verify", "@badpin.ini"},
                    2,
                    true,
                    "badpin.ini: PIN: only digits 0-9 are allowed"},
        CommandCase{"Firmware", {"firmware", "@fw.bin"}, 0, false, "firmware ok, 3/3 pages"},
        CommandCase{
            "FirmwareEmpty", {"firmware", "@empty.bin"}, 2, true, "Firmware file is empty."},
        CommandCase{
            "FirmwareTooLong", {"firmware", "@long.bin"}, 2, true, "Firmware file too long."},
        CommandCase{"FirmwareFolder", {"firmware", "@"}, 2, true, "File open error."},
        CommandCase{"NoSuchIndex",
                    {"read", "-d", "index=4", "-o", "@r.ini"},
                    1,
                    true,
                    "read: no such KORVA module; KORVA modules found: KV000001 at 1-1"},
        CommandCase{"NoSuchSerial",
                    {"verify", "-d", "XYZ", "@good.ini"},
                    1,
                    true,
                    "verify: no such KORVA module"},
        CommandCase{"BadIndex", {"verify", "-d", "index=x", "@good.ini"}, 2, true, "index=N"},
        CommandCase{"AllWithoutSerialName",
                    {"read", "--all", "-o", "@r.ini"},
                    2,
                    true,
                    "must contain {serial}"},
        CommandCase{"AllToStandardOutput",
                    {"read", "--all", "-o", "-"},
                    2,
                    true,
                    "--all cannot write several files to standard output"},
        CommandCase{"AllAndDevice",
                    {"verify", "--all", "-d", "KV000001", "@good.ini"},
                    2,
                    true,
                    "--all and -d choose the modules both"},
        CommandCase{"UnknownCommand", {"erase"}, 2, true, "subcommand is required"},
        CommandCase{"Demo", {"read", "--demo", "-o", "@r.ini"}, 0, false, "demo: "},
        CommandCase{"Help", {"write", "--help"}, 0, false, "--no-verify"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.Name; });

} // namespace
} // namespace korva::test
