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
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace korva::test {
namespace {

// Each row holds a command line for Run and what must come of it. Misuse compares Status exactly
// but searches for Says anywhere in run.Err, so a row needs just the part of the message that
// tells its refusal from the others. An argument starting with "@" stands for a file in the test's
// folder. Name also becomes part of the googletest name, so it must be unique in the suite and
// hold no spaces or dashes.
struct MisuseCase {
    std::string Name;
    std::vector<std::string> Args;
    int Status;
    std::string Says; // on standard error
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MisuseCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const MisuseCase& c, std::ostream* os) {
    *os << c.Name;
}

// A KORVA module, an FTDI device that is none, and files good and bad.
class Refusals : public CliTest {
protected:
    // Two FTDI devices, one KORVA module. That is why "--expect 2" with --all finds only one
    // module, and why "index=1" finds none although a second device is plugged in. The checks on
    // driver index 0 are checks on the module.
    Refusals()
        : CliTest({sim::NumberedDevice("KORVA", 0), sim::NumberedDevice("FT232R UART", 1)}) {}

    // googletest builds a new fixture for each row, so each starts from this same set of files.
    // The order matters in places: gaps.ini is cut out of good.ini, which must be there first, and
    // readonly.ini gets its bytes before it loses its write permission. KV000001.ini carries the
    // module's serial number, so a pattern such as "{serial}.ini" lands on an existing file.
    void SetUp() override {
        SaveValues("good.ini", SampleValues());
        SaveValues("KV000001.ini", OtherValues());
        // One letter among the digits: the file is well formed and complete, and is refused for
        // this value alone, with the message "PIN: only digits 0-9 are allowed" under [SIM] Pin.
        PageValues badPin = SampleValues();
        badPin.Pin = "12a4";
        SaveValues("badpin.ini", badPin);
        // A key and a section missing.
        WriteBytes(folder / "gaps.ini",
                   std::regex_replace(std::regex_replace(ReadBytes(folder / "good.ini"),
                                                         std::regex("Phone3=.*\n"), ""),
                                      std::regex("\\[OUTPUT4\\][^\\[]*$"), ""));
        WriteBytes(folder / "empty.bin", "");
        // 300 bytes are enough to serve as a firmware argument but too few for an image of 1024.
        // WriteAShortImage quotes the 300 in its expected message, so the two change together.
        WriteBytes(folder / "fw.bin", std::string(300, '\x5a'));
        WriteBytes(folder / "old.ini", "kept\n");
        // A log with an earlier record: a refused run that appended to it or emptied it would show
        // up when Contents is compared.
        WriteBytes(folder / "bench.jsonl", "{\"earlier\":1}\n");
        WriteBytes(folder / "readonly.ini", "kept\n");
        // Without a further argument, permissions() replaces the whole mode, which leaves the
        // owner read access and nobody anything else.
        std::filesystem::permissions(folder / "readonly.ini", std::filesystem::perms::owner_read);
        std::filesystem::create_directory(folder / "folder");
        // An ordinary open of a FIFO for writing blocks until a reader comes, so a log opened
        // before its type is looked at would hang the test instead of failing it. The assertion is
        // fatal because googletest then skips the test body, where the row would otherwise run
        // against a missing file.
        ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
    }

    // Gives a map from name to bytes, so comparing two of them finds files created, removed,
    // renamed or changed. Entries that are no regular file get a fixed text, since reading the
    // FIFO would block. The iterator does not descend: what lies inside "folder" is not seen.
    std::map<std::string, std::string> Contents() const {
        std::map<std::string, std::string> contents;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            contents[entry.path().filename()] =
                entry.is_regular_file() ? ReadBytes(entry.path()) : "(not a file)";
        return contents;
    }
};

// Takes the parameter through WithParamInterface, not TestWithParam, because Refusals already
// brings in googletest's Test base and a second one would make it ambiguous.
class Misuse : public Refusals, public testing::WithParamInterface<MisuseCase> {};

TEST_P(Misuse, IsRefusedBeforeAnythingIsTouched) {
    // Must be taken before Run: the comparison below has no other record of what SetUp left.
    const auto before = Contents();
    const CliRun run = Run(GetParam().Args);
    EXPECT_EQ(run.Status, GetParam().Status) << run.Out << run.Err;
    EXPECT_NE(run.Err.find(GetParam().Says), std::string::npos) << run.Err;
    EXPECT_EQ(Contents(), before);
    // The two checks on the module catch different slips. A mere read would leave the EEPROM as it
    // was but raise the frame count, and the EEPROM check shows that the module still holds the
    // image it started with.
    EXPECT_EQ(driver.Counters(0).FramesReceived, 0u);
    EXPECT_EQ(driver.Eeprom(0), sim::SampleConfiguration());
}

// Status 2 marks a command line refused as such; the last three rows expect 1, where the command
// line is sound but the modules found do not fit it. The length rows sit right at the limit: 252
// letters and ".ini" make 256 bytes, one too many. In BackupImageNameTooLong the backup's own name
// has 252 + 2 = 254 bytes and would pass, but its image, with ".bin" in place of ".i", has 256.
// The rows with "{serial}" clash only once it is replaced by KV000001.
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
        MisuseCase{"ListLogToStandardOutput",
                   {"--log", "-", "list"},
                   2,
                   "--log -: only read -o writes to standard output; name a file\n"},
        MisuseCase{"ExpectNegative",
                   {"--all", "--expect", "-1", "read", "-o", "@{serial}.ini"},
                   2,
                   "korva-cli: --expect -1: expected a count of modules, 1 or more\n"},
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
                   "1 KORVA module found: KV000001 at 1-1"},
        MisuseCase{"IndexOfNoModule",
                   {"-d", "index=1", "write", "@good.ini"},
                   1,
                   "KORVA modules found: KV000001 at 1-1"},
        MisuseCase{"SerialOfNoModule",
                   {"-d", "KV000002", "write", "@good.ini"},
                   1,
                   "write: no such KORVA module"}),
    [](const testing::TestParamInfo<MisuseCase>& info) { return info.param.Name; });

// One row is run twice, as it stands and with "--json" taken out, so Args must be a refused
// command line either way. Fields is compared as a whole object: a field the record has beyond
// these, or lacks, fails the row.
struct JsonRefusalCase {
    std::string Name;
    std::vector<std::string> Args; // with --json
    int Status;
    nlohmann::json Fields; // the record's, beside "demo"; "@name" strings are the test's files
};

void PrintTo(const JsonRefusalCase& c, std::ostream* os) {
    *os << c.Name;
}

class JsonRefusal : public Refusals, public testing::WithParamInterface<JsonRefusalCase> {
protected:
    // fields with each "@name" in a string as the file's name in the test's folder.
    nlohmann::json Resolved(nlohmann::json fields) const {
        // Replaces each "@" in the string, not just a leading one, because messages name files in
        // mid-sentence: in "--log would both be @good.ini" the end becomes the full path. File("")
        // supplies the folder's part of that path.
        if (fields.is_string())
            return std::regex_replace(fields.get<std::string>(), std::regex("@"), File(""));
        // Structured means object or array. Iterating over a JSON object yields its values, so
        // keys stay as they are, and the recursion reaches the messages inside a "problems" array.
        // Numbers, booleans and nulls fall through unchanged.
        if (fields.is_structured())
            for (nlohmann::json& field : fields)
                field = Resolved(field);
        return fields;
    }
};

// With --json, a run refused before any module is touched answers with one record on standard
// output, whose message is the one standard error gives, and standard error stays as it is.
TEST_P(JsonRefusal, AnswersWithOneRecordAndSaysTheSameOnStandardError) {
    const JsonRefusalCase& c = GetParam();
    const auto before = Contents();
    std::vector<std::string> plain = c.Args;
    // Removes the option wherever the row put it; the rows place it first, in the middle and last.
    std::erase(plain, "--json");
    const CliRun text = Run(plain);
    // Runs on the same folder and module as the plain run before it. That works because a refused
    // run leaves nothing behind, which the checks at the end confirm for both runs together.
    const CliRun json = Run(c.Args);
    EXPECT_EQ(json.Status, c.Status) << json.Err;
    EXPECT_EQ(text.Status, c.Status) << text.Err;
    EXPECT_EQ(json.Err, text.Err);
    const std::vector<nlohmann::json> records = json.Records();
    // Fatal, because records[0] is read from here on and would not exist in an empty list.
    ASSERT_EQ(records.size(), 1u) << json.Out;
    nlohmann::json expected = Resolved(c.Fields);
    // Looks for an argument that is exactly "--demo". The ParseErrorOfADemo row therefore expects
    // true, while DemoInHex, whose argument is "--demo=0x2", expects false: a refused count starts
    // no demo.
    expected["demo"] = std::ranges::find(c.Args, "--demo") != c.Args.end();
    EXPECT_EQ(records[0], expected);
    // Each message a record carries ends a line of standard error.
    std::vector<nlohmann::json> said = records[0].value("problems", std::vector<nlohmann::json>{});
    // The two kinds of record keep their messages in different places. A usage or expect record
    // has one at its top and no "problems", for which value() gives an empty list; a check record
    // has messages only in its problems. Adding the record itself to the list lets one loop cover
    // both.
    said.push_back(records[0]);
    for (const nlohmann::json& part : said)
        if (part.contains("message")) {
            // The added line feed ties the message to the end of a line. Its beginning is left
            // open, since a line may start with the program's name, as in "korva-cli: --expect -1:
            // ...".
            EXPECT_NE(text.Err.find(part["message"].get<std::string>() + "\n"), std::string::npos)
                << part;
        }
    EXPECT_EQ(Contents(), before);
    // Counts over both runs, so neither the plain nor the JSON one may have sent a frame.
    EXPECT_EQ(driver.Counters(0).FramesReceived, 0u);
}

// nlohmann::json turns a braced list into an object when every element is a pair that starts with
// a string. An element of any other shape added here would turn the whole record into an array.
nlohmann::json Usage(const std::string& message) {
    return {{"event", "usage"}, {"message", message}, {"exit", 2}};
}

// The record has no message or exit field of its own; those belong to usage records. Taking the
// problems as a vector keeps them an array even when there is just one.
nlohmann::json Invalid(const std::string& file, const std::vector<nlohmann::json>& problems) {
    return {{"event", "check"}, {"file", file}, {"status", "invalid"}, {"problems", problems}};
}

// section and key are JSON values so that a row can pass nullptr. A missing key names both, a
// missing section has a null key, and a file that cannot be read or has the wrong size has null
// for both.
nlohmann::json Problem(const std::string& file, const nlohmann::json& section,
                       const nlohmann::json& key, const std::string& message) {
    return {{"file", file}, {"section", section}, {"key", key}, {"message", message}};
}

// "found" is computed from the list of modules, so the expected record cannot contradict itself.
// The message is passed in whole and must state the same count.
nlohmann::json Expected(int expected, const std::vector<nlohmann::json>& modules,
                        const std::string& message) {
    return {{"event", "expect"},
            {"expected", expected},
            {"found", modules.size()},
            {"modules", modules},
            {"message", message}};
}

// --all --expect with a value that is no count of modules, --json last.
JsonRefusalCase NoCount(const std::string& name, const std::string& value,
                        std::vector<std::string> command) {
    // Puts the options ahead of the subcommand, where they belong to the program.
    // NoCount("ExpectZero", "0", {"list"}) gives --all --expect 0 list --json.
    command.insert(command.begin(), {"--all", "--expect", value});
    command.push_back("--json");
    // The message repeats the value as it was typed, not as a number: "0x1" comes back as
    // "--expect 0x1: expected a count of modules, 1 or more".
    return {name, command, 2,
            Usage("--expect " + value + ": expected a count of modules, 1 or more")};
}

// The row with --demo expects this module too, so a plain --demo has to offer one module with the
// same serial number and path as the test's own.
const nlohmann::json kFirstModule = {
    {"position", 0}, {"path", "1-1"}, {"serial", "KV000001"}, {"busy", false}};

// The place of --json varies on purpose. In JsonAfterTheUnknownOption and ParseErrorOfADemo the
// command line cannot be parsed to its end, yet the answer must still be a record. Usage and check
// records go with status 2, expect records with 1. Compare ExpectWithoutAll with
// ListExpectOtherCount: verify refuses --expect without --all, while list accepts it and counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRefusal,
    testing::Values(
        JsonRefusalCase{"ArgumentNotExpected",
                        {"--json", "list", "extra"},
                        2,
                        Usage("The following argument was not expected: extra")},
        JsonRefusalCase{"JsonAfterTheUnknownOption",
                        {"list", "--bogus", "--json"},
                        2,
                        Usage("The following argument was not expected: --bogus")},
        JsonRefusalCase{"ValueMissingAtTheEnd",
                        {"--json", "read", "-o"},
                        2,
                        Usage("--output: 1 required TEXT missing")},
        JsonRefusalCase{
            "RequiredOptionMissing", {"read", "--json"}, 2, Usage("--output is required")},
        JsonRefusalCase{"NoCommand", {"--json"}, 2, Usage("A subcommand is required")},
        JsonRefusalCase{"ParseErrorOfADemo",
                        {"--demo", "--json", "list", "extra"},
                        2,
                        Usage("The following argument was not expected: extra")},
        JsonRefusalCase{"OptionTwice",
                        {"--json", "--all", "--all", "list"},
                        2,
                        Usage("--all is given more than once")},
        JsonRefusalCase{"DemoInHex",
                        {"--json", "--demo=0x2", "list"},
                        2,
                        Usage("--demo=0x2: expected a count of modules from 1 to 64")},
        NoCount("ExpectNegative", "-1", {"write", "@good.ini"}),
        NoCount("ExpectZero", "0", {"list"}), NoCount("ExpectText", "two", {"list"}),
        NoCount("ExpectInHex", "0x1", {"read", "-o", "@{serial}.ini"}),
        NoCount("ExpectBeyondAnyCount", "99999999999", {"list"}),
        JsonRefusalCase{"ExpectEmpty",
                        {"--json", "--all", "--expect", "", "list"},
                        2,
                        Usage("--expect: an empty value")},
        JsonRefusalCase{"ExpectWithoutAll",
                        {"--json", "--expect", "1", "verify", "@good.ini"},
                        2,
                        Usage("--expect counts the modules of --all")},
        JsonRefusalCase{"BadIndex",
                        {"--json", "-d", "index=x", "verify", "@good.ini"},
                        2,
                        Usage("-d index=x: expected a serial number, path=BUS-PORT or index=N")},
        JsonRefusalCase{"WriteNothing",
                        {"--json", "write"},
                        2,
                        Usage("write takes a configuration file or --image FILE.bin, one of them")},
        JsonRefusalCase{"ListLogToStandardOutput",
                        {"--json", "--log", "-", "list"},
                        2,
                        Usage("--log -: only read -o writes to standard output; name a file")},
        JsonRefusalCase{"FileInTwoRoles",
                        {"--json", "--log", "@good.ini", "write", "@good.ini"},
                        2,
                        Usage("the file to write and --log would both be @good.ini")},
        JsonRefusalCase{"PlanOfTheModulesFound",
                        {"--json", "write", "--backup", "@{serial}/old.ini", "@good.ini"},
                        2,
                        Usage("--backup @KV000001/old.ini: the folder @KV000001 does not exist")},
        JsonRefusalCase{"CheckAFileWithGaps",
                        {"--json", "check", "@gaps.ini"},
                        2,
                        Invalid("@gaps.ini", {Problem("@gaps.ini", "SIM", "Phone3", "missing"),
                                              Problem("@gaps.ini", "OUTPUT4", nullptr,
                                                      "the section is missing")})},
        JsonRefusalCase{"VerifyAValueTheModuleRefuses",
                        {"--json", "verify", "@badpin.ini"},
                        2,
                        Invalid("@badpin.ini", {Problem("@badpin.ini", "SIM", "Pin",
                                                        "PIN: only digits 0-9 are allowed")})},
        JsonRefusalCase{
            "WriteAFileThatIsNot",
            {"--json", "write", "@none.ini"},
            2,
            Invalid("@none.ini", {Problem("@none.ini", nullptr, nullptr, "cannot read the file")})},
        JsonRefusalCase{"WriteAShortImage",
                        {"write", "--json", "--image", "@fw.bin"},
                        2,
                        Invalid("@fw.bin", {Problem("@fw.bin", nullptr, nullptr,
                                                    "an image has 1024 bytes, this file 300")})},
        JsonRefusalCase{"StationWithAFileWithGaps",
                        {"--json", "station", "--count", "1", "@gaps.ini"},
                        2,
                        Invalid("@gaps.ini", {Problem("@gaps.ini", "SIM", "Phone3", "missing"),
                                              Problem("@gaps.ini", "OUTPUT4", nullptr,
                                                      "the section is missing")})},
        JsonRefusalCase{"EmptyFirmware",
                        {"--json", "firmware", "@empty.bin"},
                        2,
                        Invalid("@empty.bin", {Problem("@empty.bin", nullptr, nullptr,
                                                       "Firmware file is empty.")})},
        JsonRefusalCase{
            "ExpectOtherCount",
            {"--json", "--all", "--expect", "2", "write", "@good.ini"},
            1,
            Expected(2, {kFirstModule}, "--expect 2: 1 KORVA module found: KV000001 at 1-1")},
        JsonRefusalCase{
            "ListExpectOtherCount",
            {"--json", "--expect", "2", "list"},
            1,
            Expected(2, {kFirstModule}, "--expect 2: 1 KORVA module found: KV000001 at 1-1")},
        JsonRefusalCase{
            "ExpectOtherCountOfDemoModules",
            {"--demo", "--json", "--all", "--expect", "3", "read", "-o", "@{serial}.ini"},
            1,
            Expected(3, {kFirstModule}, "--expect 3: 1 KORVA module found: KV000001 at 1-1")}),
    [](const testing::TestParamInfo<JsonRefusalCase>& info) { return info.param.Name; });

// read -o - keeps standard output for the configuration: a refusal's record goes to standard
// error after its line, also when CLI11 refused the command line before reading all of it.
TEST_F(Refusals, ARefusalOfARunThatWritesToStandardOutputAnswersOnStandardError) {
    // Three spellings of the same output, "-o -", "-o-" and "--output=-", each in a command
    // refused for another reason. In the first, --json comes before the unknown option, in the
    // last it ends the line.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", "read", "-o", "-", "--bogus"},
          std::vector<std::string>{"--json", "read", "-o-", "--all"},
          std::vector<std::string>{"read", "--output=-", "--image", "@readonly.ini", "--json"}}) {
        // Needs at least four arguments in each list. Elements 2 and 3 differ between the three
        // lists, so a failure tells which one it was.
        SCOPED_TRACE(args[2] + " " + args[3]);
        std::vector<std::string> plain = args;
        std::erase(plain, "--json");
        const CliRun text = Run(plain);
        const CliRun json = Run(args);
        EXPECT_EQ(json.Status, 2);
        // A caller that pipes standard output into a file must get either a configuration or
        // nothing, never a JSON record in its place.
        EXPECT_EQ(json.Out, "");
        // Fatal, because substr below throws when standard error is shorter than the plain text it
        // is cut after.
        ASSERT_TRUE(json.Err.starts_with(text.Err)) << json.Err;
        // Everything after the plain text is parsed as one JSON value without a parse exception;
        // stray text around the record leaves no object, and the checks on its fields then fail.
        const nlohmann::json record =
            nlohmann::json::parse(json.Err.substr(text.Err.size()), nullptr, false);
        EXPECT_EQ(record["event"], "usage") << json.Err;
        EXPECT_NE(text.Err.find(record["message"].get<std::string>()), std::string::npos);
    }
}

// Serial numbers as they come from cloned chips: repeated, or holding bytes a name must not.
class ClonedChips : public CliTest {
protected:
    // The first two modules share a serial number and differ in path alone. The third's serial
    // would lead out of the folder if it went into a file name unchanged.
    ClonedChips()
        : CliTest({{"KORVA", "KV1", "1-1"}, {"KORVA", "KV1", "1-2"}, {"KORVA", "../x/..", "1-3"}}) {
    }
};

TEST_F(ClonedChips, TwoModulesThatGiveOneNameAreRefusedBeforeAnyIsRead) {
    const CliRun run = Run({"read", "--all", "-o", "@{serial}.ini"});
    EXPECT_EQ(run.Status, 2) << run.Out;
    // Both names come out as KV1.ini. The message names the option and the serial for each side,
    // which here read the same.
    EXPECT_NE(run.Err.find("-o for KV1 and -o for KV1 would both be"), std::string::npos)
        << run.Err;
    // The third module clashes with nobody but is not read either: the command is refused as a
    // whole, not for the two modules alone.
    for (int module = 0; module < 3; ++module)
        EXPECT_EQ(driver.Counters(module).FramesReceived, 0u);
    // This fixture saves no files of its own, so an empty folder means that nothing was created.
    EXPECT_TRUE(folder.Names().empty());
}

// The station plans each plug-in's files before its module is touched: a backup whose folder,
// named by "{serial}", does not exist refuses that plug-in.
TEST_F(CliTest, AStationPlugInWhoseBackupFolderIsMissingIsRefused) {
    SaveValues("good.ini", SampleValues());
    // The pattern holds both "{serial}" and "{time}", so it passes the check made at the station's
    // start. That its folder is missing can only show once a serial number is known.
    const CliRun run =
        Run({"station", "--count", "1", "--backup", "@{serial}/{time}.ini", "@good.ini"});
    // Status 1, not the 2 of a refused command line: the station did start, and its one plug-in
    // failed. StationBackupInNoFolder gives 2 because its folder "bk" does not depend on the
    // module.
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Err.find("/KV000001 does not exist"), std::string::npos) << run.Err;
    EXPECT_EQ(driver.Counters(0).FramesReceived, 0u);
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"good.ini"}));
}

// One bench, one station: while another holds the bench, a station is refused at start with the
// name of the one that runs, and touches no module.
TEST_F(CliTest, AStationIsRefusedWhileAnotherRunsTheBench) {
    SaveValues("good.ini", SampleValues());
    // Set before anything takes the lock: the other holder and the station must use the same file
    // for one to shut out the other.
    settings.BenchLock = File("bench.lock");
    BenchLock other;
    // An empty optional means the lock was taken. The name given here is the one the refused
    // station has to quote.
    ASSERT_EQ(other.Take(settings.BenchLock, "korva-station"), std::nullopt);
    const CliRun run = Run({"station", "--count", "1", "@good.ini"});
    EXPECT_EQ(run.Status, 1);
    // The process number is this test's own, because the holder and the refused station run in one
    // process. The lock must therefore also shut out a second holder in the same process, which a
    // POSIX record lock taken with fcntl would not do.
    EXPECT_NE(run.Err.find("korva-cli: korva-station (process " + std::to_string(::getpid()) +
                           ") runs this bench"),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(driver.Counters(0).FramesReceived, 0u);
}

// With --json, the refusal is a record too; standard error says the same as without.
TEST_F(CliTest, AStationRefusedItsBenchSaysSoInJson) {
    SaveValues("good.ini", SampleValues());
    settings.BenchLock = File("bench.lock");
    BenchLock other;
    ASSERT_EQ(other.Take(settings.BenchLock, "korva-station"), std::nullopt);
    const CliRun text = Run({"station", "--count", "1", "@good.ini"});
    // Both runs happen while the other holder keeps the lock, so they meet the same refusal and
    // their standard error can be compared as a whole.
    const CliRun json = Run({"station", "--count", "1", "--json", "@good.ini"});
    EXPECT_EQ(json.Status, 1);
    EXPECT_EQ(json.Err, text.Err);
    const std::vector<nlohmann::json> records = json.Records();
    ASSERT_EQ(records.size(), 1u) << json.Out;
    // The message is the line on standard error without the "korva-cli: " in front. Unlike a usage
    // record, this one has no exit field, and the comparison of the whole object holds it to that.
    EXPECT_EQ(records[0],
              (nlohmann::json{{"event", "bench"},
                              {"message", "korva-station (process " + std::to_string(::getpid()) +
                                              ") runs this bench"},
                              {"demo", false}}));
}

// A folder this user cannot write to: one of mode 0500, or for root, who writes anywhere else,
// /proc/self.
TEST_F(CliTest, AnOutputInAFolderThatIsNotWritableIsRefusedBeforeTheRead) {
    const std::filesystem::path locked = folder / "locked";
    std::filesystem::create_directory(locked);
    // Read and search permission without write: the folder can be listed and entered, but no file
    // can be created in it.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    std::string unwritable;
    // Keeps the first candidate that access() says cannot be written. For an ordinary user that is
    // the locked folder; root passes that check, and the loop goes on to the second.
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
    // All three modules are plugged in from the start, so their backups are likely to fall into
    // the same second, where two serials KV1 give one name.
    const CliRun run =
        Run({"station", "--count", "3", "--backup", "@bk-{serial}-{time}.ini", "@site.ini"});
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    const ImageBytes sample = sim::SampleConfiguration();
    std::set<std::string> backups;
    for (const std::string& name : folder.Names()) {
        // Only the .ini backups are picked here. Each one leads to its .bin image below, and the
        // count at the end makes sure that no image is without its backup.
        if (name == "site.ini" || !name.ends_with(".ini"))
            continue;
        backups.insert(name);
        // All modules start with the sample image, so each backup must hold its text. A backup
        // taken after the write would hold the values of site.ini instead.
        EXPECT_EQ(ReadBytes(folder / name), korva::ConfigFileTextOf(sample).Text) << name;
        // Cuts the four characters of ".ini" and adds ".bin", so a copy number in the name must
        // appear in both names alike.
        const std::string image = name.substr(0, name.size() - 4) + ".bin";
        EXPECT_EQ(ReadBytes(folder / image), std::string(sample.begin(), sample.end())) << image;
    }
    EXPECT_EQ(backups.size(), 3u);
    // site.ini and two files for each of three backups make 7. Anything more would be a leftover,
    // anything less an image missing.
    EXPECT_EQ(folder.Names().size(), 1 + 2 * backups.size());
    for (int module = 0; module < 3; ++module)
        EXPECT_EQ(driver.Eeprom(module), Encoded(OtherValues())) << module;
}

TEST_F(ClonedChips, ASerialPutsOnlyNameBytesIntoAName) {
    // Chosen by path, since the serial number is the very thing under test. Its slashes become "_"
    // and its dots stay: "../x/.." turns into ".._x_..", and with ".ini" into a name with three
    // dots in a row.
    ASSERT_EQ(Run({"read", "-d", "path=1-3", "-o", "@{serial}.ini"}).Status, 0);
    EXPECT_EQ(folder.Names(), std::set<std::string>{".._x_...ini"});
}

// The backup's image is written under the name its plan checked: a serial's dots are no
// extension.
TEST_F(ClonedChips, ABackupsImageIsNamedAsPlannedWhateverTheSerialHolds) {
    SaveValues("site.ini", OtherValues());
    const CliRun run = Run({"write", "-d", "path=1-3", "--backup", "@bk-{serial}", "@site.ini"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // The image's name is the backup's whole name with ".bin" added. Replacing an extension would
    // take the last dot of "bk-.._x_.." for one and give "bk-.._x_..bin", one dot short.
    EXPECT_EQ(folder.Names(), (std::set<std::string>{"site.ini", "bk-.._x_..", "bk-.._x_...bin"}));
}

} // namespace
} // namespace korva::test
