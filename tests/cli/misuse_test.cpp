// Misuse from outside: empty and odd option values, one file in two roles (also once "{serial}"
// is filled in, and by names differing only in case, one file on FAT), a --log that is no
// regular file, a backup over an existing file, an output whose folder is missing or no folder,
// whose name is too long, that is read-only or no file, or "-" where standard output cannot take
// it, a station backup name that plug-ins would share. Each is
// refused before any module or file is touched: the module receives no frame and every file
// keeps its bytes.

#include "tests/cli/cli_fixture.h"

#include "production/bench_lock.h"
#include "production/output_files.h"
#include "sim/sample_configuration.h"

#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace korva::test {
namespace {

struct MisuseCase {
    std::string Name;
    std::vector<std::string> Args;
    int Status;
    std::string Says; // on standard error
};

void PrintTo(const MisuseCase& c, std::ostream* os) {
    *os << c.Name;
}

class Misuse : public CliTest, public testing::WithParamInterface<MisuseCase> {
protected:
    // A KORVA module and an FTDI device that is none.
    Misuse() : CliTest({sim::NumberedDevice("KORVA", 0), sim::NumberedDevice("FT232R UART", 1)}) {}

    void SetUp() override {
        SaveValues("good.ini", SampleValues());
        SaveValues("KV000001.ini", OtherValues());
        PageValues badPin = SampleValues();
        badPin.Pin = "12a4";
        SaveValues("badpin.ini", badPin);
        WriteBytes(folder / "fw.bin", std::string(300, '\x5a'));
        WriteBytes(folder / "old.ini", "kept\n");
        WriteBytes(folder / "bench.jsonl", "{\"earlier\":1}\n");
        WriteBytes(folder / "readonly.ini", "kept\n");
        std::filesystem::permissions(folder / "readonly.ini", std::filesystem::perms::owner_read);
        std::filesystem::create_directory(folder / "folder");
        ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
    }

    std::map<std::string, std::string> Contents() const {
        std::map<std::string, std::string> contents;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            contents[entry.path().filename()] =
                entry.is_regular_file() ? ReadBytes(entry.path()) : "(not a file)";
        return contents;
    }
};

TEST_P(Misuse, IsRefusedBeforeAnythingIsTouched) {
    const auto before = Contents();
    const CliRun run = Run(GetParam().Args);
    EXPECT_EQ(run.Status, GetParam().Status) << run.Out << run.Err;
    EXPECT_NE(run.Err.find(GetParam().Says), std::string::npos) << run.Err;
    EXPECT_EQ(Contents(), before);
    EXPECT_EQ(driver.Counters(0).FramesReceived, 0u);
    EXPECT_EQ(driver.Eeprom(0), sim::SampleConfiguration());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Misuse,
    testing::Values(
        MisuseCase{"EmptyBackup", {"write", "--backup", "", "@good.ini"}, 2, "--backup: an empty"},
        MisuseCase{"EmptyLog", {"--log", "", "write", "@good.ini"}, 2, "--log: an empty"},
        MisuseCase{"EmptyImage", {"write", "--image", ""}, 2, "--image: an empty"},
        MisuseCase{"EmptyDevice", {"-d", "", "verify", "@good.ini"}, 2, "--device: an empty"},
        MisuseCase{"EmptyOutput", {"read", "-o", ""}, 2, "--output: an empty"},
        MisuseCase{"EmptyFile", {"verify", ""}, 2, "file: an empty"},
        MisuseCase{"DemoInHex", {"--demo=0x2", "list"}, 2, "--demo=0x2: expected a count"},
        MisuseCase{"DemoTooMany", {"--demo=65", "list"}, 2, "expected a count"},
        MisuseCase{"DemoTwice", {"--demo=2", "--demo=3", "list"}, 2, "more than once"},
        MisuseCase{"OutputTwice", {"read", "-o", "@a.ini", "-o", "@b.ini"}, 2, "--output"},
        MisuseCase{"BackupBySerialOverTheFileToWrite",
                   {"write", "--backup", "@{serial}.ini", "@KV000001.ini"},
                   2,
                   "the file to write and --backup would both be"},
        MisuseCase{"ImageBySerialOverTheFile",
                   {"read", "-o", "@KV000001.bin", "--image", "@{serial}.bin"},
                   2,
                   "-o and --image would both be"},
        MisuseCase{
            "LogOverTheFirmware", {"--log", "@fw.bin", "firmware", "@fw.bin"}, 2, "would both be"},
        MisuseCase{"ReadOverTheLog",
                   {"--log", "@bench.jsonl", "read", "-o", "@bench.jsonl"},
                   2,
                   "would both be"},
        MisuseCase{"LogOverTheFileToWrite",
                   {"--log", "@good.ini", "write", "@good.ini"},
                   2,
                   "would both be"},
        MisuseCase{"LogIsAFifo", {"--log", "@fifo", "write", "@good.ini"}, 2, "not a regular file"},
        MisuseCase{"LogIsAFolder", {"--log", "@folder", "verify", "@good.ini"}, 2, "not a regular"},
        MisuseCase{
            "LogIsADevice", {"--log", "/dev/null", "verify", "@good.ini"}, 2, "not a regular"},
        MisuseCase{"LogInNoFolder",
                   {"--log", "@none/log", "verify", "@good.ini"},
                   2,
                   "none/log: cannot be created: No such file or directory\n"},
        MisuseCase{"LogInAFile",
                   {"--log", "@good.ini/log", "verify", "@good.ini"},
                   2,
                   "good.ini/log: cannot be created: Not a directory\n"},
        MisuseCase{"NamesDifferingInCase",
                   {"read", "-o", "@case.one", "--image", "@CASE.ONE"},
                   2,
                   "-o and --image would both be"},
        MisuseCase{"AnExistingFileByAnotherCase",
                   {"write", "--backup", "@OLD.INI", "@old.ini"},
                   2,
                   "the file to write and --backup would both be"},
        MisuseCase{"NamesOfEveryModuleDifferingInCase",
                   {"--all", "read", "-o", "@{serial}.ini", "--image", "@{serial}.INI"},
                   2,
                   "-o and --image would both be"},
        MisuseCase{"OutputNameTooLong",
                   {"read", "-o", "@" + std::string(252, 'c') + ".ini"},
                   2,
                   ".ini: the name is longer than the 255 bytes a file name can have"},
        MisuseCase{"BackupImageNameTooLong",
                   {"write", "--backup", "@" + std::string(252, 'c') + ".i", "@good.ini"},
                   2,
                   std::string(252, 'c') + ".bin: the name is longer than the 255 bytes"},
        MisuseCase{"OutputIsAFolder", {"read", "-o", "@folder"}, 2, "folder: not a regular file"},
        MisuseCase{"OutputNotWritable",
                   {"read", "-o", "@readonly.ini"},
                   2,
                   "readonly.ini: the file is not writable"},
        MisuseCase{"ImageNotWritable",
                   {"read", "-o", "-", "--image", "@readonly.ini"},
                   2,
                   "readonly.ini: the file is not writable"},
        MisuseCase{"BackupToStandardOutput",
                   {"write", "--backup", "-", "@good.ini"},
                   2,
                   "--backup -: only read -o writes to standard output; name a file"},
        MisuseCase{"BackupOfEveryModuleToStandardOutput",
                   {"--all", "write", "--backup", "-", "@good.ini"},
                   2,
                   "--backup -: only read -o writes"},
        MisuseCase{"ImageToStandardOutput",
                   {"read", "-o", "@r.ini", "--image", "-"},
                   2,
                   "--image -: only read -o writes"},
        MisuseCase{"LogToStandardOutput",
                   {"--log", "-", "verify", "@good.ini"},
                   2,
                   "--log -: only read -o writes"},
        MisuseCase{"BackupExists", {"write", "--backup", "@old.ini", "@good.ini"}, 2, "exists"},
        MisuseCase{"OutputInNoFolder", {"read", "-o", "@none/r.ini"}, 2, "none does not exist"},
        MisuseCase{
            "OutputInAFile", {"read", "-o", "@good.ini/r.ini"}, 2, "good.ini is not a folder"},
        MisuseCase{"ImageInNoFolder",
                   {"read", "-o", "@r.ini", "--image", "@none/r.bin"},
                   2,
                   "none/r.bin: the folder "},
        MisuseCase{
            "BackupOfEveryModuleInNoFolder",
            {"--all", "--expect", "1", "write", "--backup", "@bk/{serial}-{time}.ini", "@good.ini"},
            2,
            "bk does not exist"},
        MisuseCase{"BackupInAFolderNamedBySerialThatIsMissing",
                   {"write", "--backup", "@{serial}/old.ini", "@good.ini"},
                   2,
                   "KV000001/old.ini: the folder "},
        MisuseCase{"StationBackupInNoFolder",
                   {"station", "--count", "1", "--backup", "@bk/{serial}-{time}.ini", "@good.ini"},
                   2,
                   "bk does not exist"},
        MisuseCase{"StationBackupWithoutTime",
                   {"station", "--count", "1", "--backup", "@old-{serial}.ini", "@good.ini"},
                   2,
                   "must contain {time}"},
        MisuseCase{"StationBackupWithoutSerial",
                   {"station", "--count", "1", "--backup", "@old-{time}.ini", "@good.ini"},
                   2,
                   "must contain {serial}"},
        MisuseCase{"VerifyABadFile", {"verify", "@badpin.ini"}, 2, "PIN"},
        MisuseCase{"ExpectWithoutAll", {"--expect", "1", "verify", "@good.ini"}, 2, "--all"},
        MisuseCase{"ExpectOtherCount",
                   {"--all", "--expect", "2", "write", "@good.ini"},
                   1,
                   "1 KORVA modules found: KV000001 at 1-1"},
        MisuseCase{"IndexOfNoModule",
                   {"-d", "index=1", "write", "@good.ini"},
                   1,
                   "KORVA modules found: KV000001 at 1-1"},
        MisuseCase{"SerialOfNoModule",
                   {"-d", "KV000002", "write", "@good.ini"},
                   1,
                   "write: no such KORVA module"}),
    [](const testing::TestParamInfo<MisuseCase>& info) { return info.param.Name; });

// Serial numbers as they come from cloned chips: repeated, or holding bytes a name must not.
class ClonedChips : public CliTest {
protected:
    ClonedChips()
        : CliTest({{"KORVA", "KV1", "1-1"}, {"KORVA", "KV1", "1-2"}, {"KORVA", "../x/..", "1-3"}}) {
    }
};

TEST_F(ClonedChips, TwoModulesThatGiveOneNameAreRefusedBeforeAnyIsRead) {
    const CliRun run = Run({"read", "--all", "-o", "@{serial}.ini"});
    EXPECT_EQ(run.Status, 2) << run.Out;
    EXPECT_NE(run.Err.find("-o for KV1 and -o for KV1 would both be"), std::string::npos)
        << run.Err;
    for (int module = 0; module < 3; ++module)
        EXPECT_EQ(driver.Counters(module).FramesReceived, 0u);
    EXPECT_TRUE(folder.Names().empty());
}

// The station plans each plug-in's files before its module is touched: a backup whose folder,
// named by "{serial}", does not exist refuses that plug-in.
TEST_F(CliTest, AStationPlugInWhoseBackupFolderIsMissingIsRefused) {
    SaveValues("good.ini", SampleValues());
    const CliRun run =
        Run({"station", "--count", "1", "--backup", "@{serial}/{time}.ini", "@good.ini"});
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find("/KV000001 does not exist"), std::string::npos) << run.Err;
    EXPECT_EQ(driver.Counters(0).FramesReceived, 0u);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"good.ini"}));
}

// One bench, one station: while another holds the bench, a station is refused at start with the
// name of the one that runs, and touches no module.
TEST_F(CliTest, AStationIsRefusedWhileAnotherRunsTheBench) {
    SaveValues("good.ini", SampleValues());
    settings.BenchLock = File("bench.lock");
    BenchLock other;
    ASSERT_EQ(other.Take(settings.BenchLock, "korva-station"), std::nullopt);
    const CliRun run = Run({"station", "--count", "1", "@good.ini"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("korva-cli: korva-station (process " + std::to_string(::getpid()) +
                           ") runs this bench"),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(driver.Counters(0).FramesReceived, 0u);
}

// A folder this user cannot write to: one of mode 0500, or for root, who writes anywhere else,
// /proc/self.
TEST_F(CliTest, AnOutputInAFolderThatIsNotWritableIsRefusedBeforeTheRead) {
    const std::filesystem::path locked = folder / "locked";
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    std::string unwritable;
    for (const std::string& candidate : {locked.string(), std::string("/proc/self")})
        if (unwritable.empty() && ::access(candidate.c_str(), W_OK) != 0)
            unwritable = candidate;
    if (unwritable.empty())
        GTEST_SKIP() << "this user writes into every folder tried";
    const CliRun run = Run({"read", "-o", unwritable + "/site.ini"});
    EXPECT_EQ(run.Status, 2) << run.Err;
    EXPECT_NE(run.Err.find("-o " + unwritable + "/site.ini: the folder " + unwritable +
                           " is not writable"),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(driver.Counters(0).FramesReceived, 0u);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

// Plug-ins that would give one backup name within a second get copy numbers: each module is
// written after a backup of its own, its image beside it under the same name.
TEST_F(ClonedChips, AStationGivesClonedChipsArrivingTogetherBackupsOfTheirOwn) {
    SaveValues("site.ini", OtherValues());
    const CliRun run =
        Run({"station", "--count", "3", "--backup", "@bk-{serial}-{time}.ini", "@site.ini"});
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    const ImageBytes sample = sim::SampleConfiguration();
    std::set<std::string> backups;
    for (const std::string& name : folder.Names()) {
        if (name == "site.ini" || !name.ends_with(".ini"))
            continue;
        backups.insert(name);
        EXPECT_EQ(ReadBytes(folder / name), korva::ConfigFileTextOf(sample).Text) << name;
        const std::string image = name.substr(0, name.size() - 4) + ".bin";
        EXPECT_EQ(ReadBytes(folder / image), std::string(sample.begin(), sample.end())) << image;
    }
    EXPECT_EQ(backups.size(), 3u);
    EXPECT_EQ(folder.Names().size(), 1 + 2 * backups.size());
    for (int module = 0; module < 3; ++module)
        EXPECT_EQ(driver.Eeprom(module), Encoded(OtherValues())) << module;
}

TEST_F(ClonedChips, ASerialPutsOnlyNameBytesIntoAName) {
    ASSERT_EQ(Run({"read", "-d", "path=1-3", "-o", "@{serial}.ini"}).Status, 0);
    EXPECT_EQ(folder.Names(), std::set<std::string>{".._x_...ini"});
}

// The backup's image is written under the name its plan checked: a serial's dots are no
// extension.
TEST_F(ClonedChips, ABackupsImageIsNamedAsPlannedWhateverTheSerialHolds) {
    SaveValues("site.ini", OtherValues());
    const CliRun run = Run({"write", "-d", "path=1-3", "--backup", "@bk-{serial}", "@site.ini"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"site.ini", "bk-.._x_..", "bk-.._x_...bin"}));
}

} // namespace
} // namespace korva::test
