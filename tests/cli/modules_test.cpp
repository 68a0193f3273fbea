// What the commands do to the modules: the images written and read, files, several modules at
// once, the JSON records, a lost answer and an interrupt.

#include "tests/cli/cli_fixture.h"

#include "cli/interrupt.h"
#include "configfile/config_file.h"
#include "link/device_list.h"
#include "production/sha256.h"
#include "sim/sample_configuration.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

namespace korva::test {
namespace {

using namespace std::chrono_literals;
using sim::ModuleFault;

// A limit, not a delay: the interrupt test goes on as soon as its fourth frame has arrived and
// fails only if that takes longer than this.
constexpr auto kDeadline = std::chrono::milliseconds(10000);

// Makes an image comparable with what ReadBytes returns. Building the string from iterators keeps
// zero bytes, at which a conversion from a C string would stop.
std::string Bytes(const ImageBytes& image) {
    return std::string(image.begin(), image.end());
}

using OneModule = CliTest;

TEST_F(OneModule, WriteStoresTheEncodedImage) {
    const CliRun run = Run({"write", SaveValues("c.ini", OtherValues())});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Compares the entire image, not just the fields that differ, so a page left out or stored in
    // the wrong place fails as well.
    EXPECT_EQ(driver.Eeprom(0), Encoded(OtherValues()));
}

TEST_F(OneModule, ReadWritesWhatSaveToFileWritesForTheSamePages) {
    const CliRun run = Run({"read", "-o", "-", "--image", File("r.bin")});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Standard output must equal the saved file byte for byte, so nothing else may be printed
    // there; "-o -" keeps any report off it.
    EXPECT_EQ(run.Out, ReadBytes(SaveValues("saved.ini", SampleValues())));
    EXPECT_EQ(ReadBytes(folder / "r.bin"), Bytes(sim::SampleConfiguration()));
}

// The module holds the sample values and the file the other ones, which differ in three fields.
// The list of differences goes to standard output and the verdict to standard error. "32/32 pages"
// shows that the whole image was read and the failure lies in its content.
TEST_F(OneModule, VerifyNamesEachDifferingKeyWithBothValuesButThePins) {
    const CliRun run = Run({"verify", SaveValues("c.ini", OtherValues())});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out,
              "KV000001: [SIM] Pin: differs (not shown)\n"
              "KV000001: [INPUT6] AlarmSMS: file 'cellar flooded', module 'power failure'\n"
              "KV000001: [OUTPUT2] ActiveTime: file '42', module '50'\n");
    EXPECT_NE(run.Err.find("KV000001 at 1-1: verify failed, 32/32 pages"), std::string::npos)
        << run.Err;
    EXPECT_NE(run.Err.find("3 fields differ: [SIM] Pin, [INPUT6] AlarmSMS, [OUTPUT2] ActiveTime"),
              std::string::npos)
        << run.Err;
}

TEST_F(OneModule, ReadKeepsTheImageThatFailsItsChecksumButMakesNoFileOfIt) {
    ImageBytes broken = sim::SampleConfiguration();
    // Flips one bit of the stored checksum and leaves all the fields alone, so nothing but the
    // checksum can be the reason for the failure.
    broken[kChecksumFirst] ^= 1;
    driver.SetEeprom(0, broken);
    const CliRun run = Run({"read", "--json", "-o", "@r.ini", "--image", "@r.bin"});
    EXPECT_EQ(run.Status, 1);
    ASSERT_EQ(run.Results().size(), 1u) << run.Out;
    EXPECT_EQ(run.Results()[0]["status"], "image_checksum_failed");
    // The image file gets the bytes as the module sent them, wrong checksum included, so the state
    // of the module can still be looked into.
    EXPECT_EQ(ReadBytes(folder / "r.bin"), Bytes(broken));
    EXPECT_FALSE(std::filesystem::exists(folder / "r.ini"));
}

// One row per way in which an image can hold what a configuration file has no words for. Change is
// a plain function pointer, so the lambdas in the table may not capture anything.
struct UnkeptCase {
    std::string Name;
    void (*Change)(ImageBytes&);
    // Each string is searched for on its own, so two strings say nothing about their order. The
    // last row puts two fields into one string and thereby fixes both the order and the "; "
    // between them.
    std::vector<std::string> Named; // each field the error names, with the module's value
    bool KeepImage;                 // --image given
};

std::ostream& operator<<(std::ostream& out, const UnkeptCase& c) {
    return out << c.Name;
}

class AnImageTheFileCannotKeep : public CliTest, public testing::WithParamInterface<UnkeptCase> {};

// No configuration file that says other than the module holds: each field is named, and the
// image, which keeps every byte, is written when asked for and pointed to when not.
TEST_P(AnImageTheFileCannotKeep, MakesNoConfigurationFileAndNamesEachField) {
    ImageBytes image = sim::SampleConfiguration();
    GetParam().Change(image);
    // Recomputes the checksum after the change. Without this the read would end in a checksum
    // failure, as in the test above, and never come to the field under test.
    SealImage(image);
    driver.SetEeprom(0, image);
    std::vector<std::string> args = {"read", "-o", "@r.ini"};
    if (GetParam().KeepImage)
        args.insert(args.end(), {"--image", "@r.bin"});
    const CliRun run = Run(args);
    EXPECT_EQ(run.Status, 1);
    // The time taken differs from run to run, so the line is matched by a pattern. It still
    // reports all pages and a SHA-256 of 64 hex digits: the transfer went well, and only the
    // conversion to a file is refused.
    EXPECT_TRUE(std::regex_search(
        run.Err, std::regex("KV000001 at 1-1: read, 32/32 pages, [0-9.]+ s, sha256 "
                            "[0-9a-f]{64}, but the configuration file cannot keep "
                            "what the module holds; ")))
        << run.Err;
    for (const std::string& named : GetParam().Named)
        EXPECT_NE(run.Err.find(named), std::string::npos) << named << "\n" << run.Err;
    EXPECT_FALSE(std::filesystem::exists(folder / "r.ini"));
    if (GetParam().KeepImage) {
        EXPECT_EQ(ReadBytes(folder / "r.bin"), Bytes(image));
        EXPECT_NE(run.Err.find("kept whole in " + File("r.bin")), std::string::npos) << run.Err;
    } else {
        EXPECT_NE(run.Err.find("--image FILE.bin"), std::string::npos) << run.Err;
    }
}

// The first row leaves out --image and so expects the hint to use it; the others give it and
// expect the image kept. A line feed cannot stand inside a value of a line-based file, which is
// why the second row's text is refused.
INSTANTIATE_TEST_SUITE_P(
    Images, AnImageTheFileCannotKeep,
    testing::Values(UnkeptCase{"a_list_byte_that_is_no_item",
                               [](ImageBytes& m) { Layout(m).Inputs[0].Type = 0xFF; },
                               {"[INPUT1] Type: the module holds 255, which is no item"},
                               false},
                    UnkeptCase{"a_line_feed_in_a_text",
                               [](ImageBytes& m) { Layout(m).InputTexts[0].AlarmSms[2] = '\n'; },
                               {"[INPUT1] AlarmSMS: the module holds '"},
                               true},
                    UnkeptCase{
                        "several_fields_image_kept",
                        [](ImageBytes& m) {
                            // Arrays count from 0 and sections from 1, so Outputs[2] is [OUTPUT3].
                            // It is set first but named last: the message follows the order of the
                            // sections, not of the changes.
                            Layout(m).Outputs[2].Stability = 2;
                            // 0x80 is the 128 of the message. A value other than the known items
                            // is not taken for "on" just because it is not zero.
                            Layout(m).Inputs[7].Enabled = 0x80;
                        },
                        {"[INPUT8] Enabled: the module holds 128, which is no item; [OUTPUT3] "
                         "Stability: the module holds 2, which is no item"},
                        true}),
    [](const testing::TestParamInfo<UnkeptCase>& info) { return info.param.Name; });

TEST_F(OneModule, NeitherPinOfADifferingPinIsShownOrLogged) {
    PageValues values = SampleValues();
    values.Pin = "9876"; // the module's is 1234
    const std::string file = SaveValues("c.ini", values);
    // Both rounds append to the same log, so the second one searches the records of both runs for
    // the pins.
    for (const bool json : {false, true}) {
        std::vector<std::string> args = {"verify", "--log", "@log", file};
        if (json)
            args.insert(args.begin() + 1, "--json");
        const CliRun run = Run(args);
        EXPECT_EQ(run.Status, 1);
        // Looks at all three places a pin could leak to: standard output, standard error and the
        // log.
        for (const std::string& shown : {run.Out, run.Err, ReadBytes(folder / "log")})
            for (const std::string pin : {"9876", "1234"})
                EXPECT_EQ(shown.find(pin), std::string::npos) << shown;
        if (!json) {
            EXPECT_EQ(run.Out, "KV000001: [SIM] Pin: differs (not shown)\n");
            continue;
        }
        // Records of progress and the result are skipped here. The one difference left names the
        // key and has null for both values, where other fields would show them.
        std::vector<nlohmann::json> differences;
        for (const nlohmann::json& record : run.Records())
            if (record["event"] == "difference")
                differences.push_back(record);
        ASSERT_EQ(differences.size(), 1u) << run.Out;
        EXPECT_EQ(differences[0]["key"], "Pin");
        EXPECT_TRUE(differences[0]["file"].is_null() && differences[0]["module"].is_null())
            << differences[0];
    }
}

struct StoredWrongCase {
    std::string Name;
    // The number of page writes stored correctly before the fault strikes. Pages go out in order
    // from 0, so this is also the number of the damaged page. With 32 bytes to a page, the value 4
    // damages image byte 4 * 32 + 8 = 136.
    int PageWritesBefore; // the page stored with one bit flipped: byte 8 of this page
    void (*Change)(PageValues&);
    std::string Message;
};

void PrintTo(const StoredWrongCase& c, std::ostream* os) {
    *os << c.Name;
}

class APageStoredWrong : public CliTest, public testing::WithParamInterface<StoredWrongCase> {};

TEST_P(APageStoredWrong, FailsTheWriteNamingTheField) {
    PageValues values = OtherValues();
    GetParam().Change(values);
    // The fault strikes once, after the given number of good writes. It changes what is stored and
    // not what is answered, so only the comparison with the read-back can find it.
    driver.SetModuleFault(0, ModuleFault::CorruptStoredPage, 1, GetParam().PageWritesBefore);
    const CliRun run = Run({"write", "--json", SaveValues("c.ini", values)});
    EXPECT_EQ(run.Status, 1) << run.Err;
    ASSERT_EQ(run.Results().size(), 1u) << run.Out;
    const nlohmann::json result = run.Results()[0];
    EXPECT_EQ(result["status"], "verify_mismatch");
    EXPECT_EQ(result["message"], GetParam().Message);
    // All 32 pages were transferred; the failure concerns what came back, not how far the write
    // got.
    EXPECT_EQ(result["pages"], 32);
}

// In the second row both texts would read "fire", since the damaged byte lies behind the end of
// the text. Only a comparison of raw bytes finds it, and the message must still find the field the
// byte belongs to.
INSTANTIATE_TEST_SUITE_P(
    Places, APageStoredWrong,
    testing::Values(StoredWrongCase{"AListByte", 0, [](PageValues&) {},
                                    "read-back differs: [INPUT2] Type"},
                    // Image byte 136 lies in input 1's alarm text slot, after "fire" ends.
                    StoredWrongCase{"AByteAfterATextsEnd", 4,
                                    [](PageValues& v) { v.Inputs[0].AlarmSms = "fire"; },
                                    "read-back differs: [INPUT1] AlarmSMS"}),
    [](const testing::TestParamInfo<StoredWrongCase>& info) { return info.param.Name; });

TEST_F(OneModule, BackupKeepsTheOldImageAndRestoresIt) {
    ASSERT_EQ(
        Run({"write", "--backup", File("old.ini"), SaveValues("c.ini", OtherValues())}).Status, 0);
    EXPECT_EQ(driver.Eeprom(0), Encoded(OtherValues()));
    // No option names the image: it takes the backup's name with ".bin", here old.bin. It holds
    // the image from before the write, so the backup was read before page 0 was overwritten.
    EXPECT_EQ(ReadBytes(folder / "old.bin"), Bytes(sim::SampleConfiguration()));
    EXPECT_EQ(ReadBytes(folder / "old.ini"), ReadBytes(SaveValues("s.ini", SampleValues())));

    // Writing the image back closes the circle: the module ends with exactly the bytes it had at
    // first, which shows that the backup is complete.
    ASSERT_EQ(Run({"write", "--image", File("old.bin")}).Status, 0);
    EXPECT_EQ(driver.Eeprom(0), sim::SampleConfiguration());
}

// A backup whose name is longer than the file system allows is refused before the module is
// read: no backup, no write.
TEST_F(OneModule, NoBackupNoWrite) {
    // 300 letters and ".ini" make 304 bytes, above the limit of 255. The name can be judged
    // without the module, hence status 2 and no frame.
    const CliRun run = Run({"write", "--backup", File(std::string(300, 'o') + ".ini"),
                            SaveValues("c.ini", OtherValues())});
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("the name is longer than the 255 bytes"), std::string::npos) << run.Err;
    EXPECT_EQ(driver.Counters(0).FramesReceived, 0u);
    EXPECT_EQ(driver.Eeprom(0), sim::SampleConfiguration());
}

TEST_F(OneModule, NoBackupOfAnImageTheFileCannotKeepNoWrite) {
    ImageBytes image = sim::SampleConfiguration();
    Layout(image).Outputs[0].Type = 0xFF;
    // The checksum has to fit the changed byte, or the backup would fail for the checksum and not
    // for the field that no file can keep.
    SealImage(image);
    driver.SetEeprom(0, image);
    const CliRun run = Run({"write", "--backup", "@old.ini", SaveValues("c.ini", OtherValues())});
    // Status 1, where the test before has 2: this obstacle shows only when the module has been
    // read, so the command line itself was good.
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find("[OUTPUT1] Type: the module holds 255, which is no item"),
              std::string::npos)
        << run.Err;
    EXPECT_FALSE(std::filesystem::exists(folder / "old.ini"));
    // The module still holds the odd image, unrepaired. The write must not start when its backup
    // could not be made.
    EXPECT_EQ(driver.Eeprom(0), image);
}

struct SharedFileCase {
    std::string Name;
    std::vector<std::string> Args;
    std::string Message;
};

void PrintTo(const SharedFileCase& c, std::ostream* os) {
    *os << c.Name;
}

class OneFileInTwoRoles : public CliTest, public testing::WithParamInterface<SharedFileCase> {};

// Whatever the first role put in the file, the second would overwrite: the command is refused
// before any module or file is touched.
TEST_P(OneFileInTwoRoles, IsRefusedAsBadUsage) {
    SaveValues("c.ini", OtherValues());
    WriteBytes(folder / "old.bin", Bytes(Encoded(OtherValues())));
    // A second name for the same file. The row that uses it has two different paths in its
    // arguments, so comparing them as text would not find the clash.
    std::filesystem::create_symlink(folder / "c.ini", folder / "link.ini");
    std::map<std::string, std::string> before;
    for (const std::string& name : folder.Names())
        before[name] = ReadBytes(folder / name);

    const CliRun run = Run(GetParam().Args);
    EXPECT_EQ(run.Status, 2) << run.Out << run.Err;
    EXPECT_NE(run.Err.find(GetParam().Message), std::string::npos) << run.Err;
    // An empty list of frames means that the module was not even read, let alone written.
    EXPECT_TRUE(driver.Frames(0).empty()) << "the module was not asked";
    std::map<std::string, std::string> after;
    for (const std::string& name : folder.Names())
        after[name] = ReadBytes(folder / name);
    EXPECT_EQ(after, before);
}

// A backup brings a second file with it, its name with ".bin". So "bk.bin" clashes with its own
// image, and "old.ini" with the old.bin that is to be written. In the last row "r.bin" and
// "./r.bin" are one file that does not exist yet, so the clash must be found from the paths,
// without a file to look at.
INSTANTIATE_TEST_SUITE_P(
    Files, OneFileInTwoRoles,
    testing::Values(
        SharedFileCase{"BackupNamedAsItsImage",
                       {"write", "--backup", "@bk.bin", "@c.ini"},
                       "--backup and the backup's image (its name with .bin) would both be"},
        SharedFileCase{"BackupOverTheFileToWrite",
                       {"write", "--backup", "@c.ini", "@c.ini"},
                       "the file to write and --backup would both be"},
        SharedFileCase{"BackupThroughALinkToTheFileToWrite",
                       {"write", "--backup", "@link.ini", "@c.ini"},
                       "the file to write and --backup would both be"},
        SharedFileCase{"BackupImageOverTheImageToWrite",
                       {"write", "--image", "@old.bin", "--backup", "@old.ini"},
                       "--image and the backup's image (its name with .bin) would both be"},
        SharedFileCase{"ReadImageOverItsFile",
                       {"read", "-o", "@r.bin", "--image", "@./r.bin"},
                       "-o and --image would both be"}),
    [](const testing::TestParamInfo<SharedFileCase>& info) { return info.param.Name; });

TEST_F(OneModule, PermissionDeniedSaysHowToGetPermission) {
    // Only the opening fails, so the module is still found and the refusal belongs to it as a
    // result rather than to the search for modules.
    driver.FailCall(sim::DriverCall::Open, FT_ACCESS_DENIED);
    const CliRun run = Run({"read", "--json", "-o", "@r.ini"});
    EXPECT_EQ(run.Status, 1);
    ASSERT_EQ(run.Results().size(), 1u) << run.Out;
    EXPECT_EQ(run.Results()[0]["status"], "permission_denied");
    EXPECT_EQ(run.Results()[0]["message"],
              "No permission to open the USB device: install the korva-configurator package (or "
              "its udev rule 70-korva-ftdi.rules) and re-plug the module.");
    EXPECT_FALSE(std::filesystem::exists(folder / "r.ini"));
}

TEST_F(OneModule, AModuleThatStopsAnsweringFailsAfterTheResends) {
    driver.SetModuleFault(0, ModuleFault::NoAnswer);
    const CliRun run = Run({"write", "--json", SaveValues("c.ini", OtherValues())});
    EXPECT_EQ(run.Status, 1);
    ASSERT_EQ(run.Results().size(), 1u);
    EXPECT_EQ(run.Results()[0]["status"], "no_answer");
    // Page 0 is the first frame of a write, and without an answer to it no later page may be sent.
    const sim::ReceivedFrame page0{sim::FrameCode::EepromPageWrite, 0};
    // One sending and two resends make three equal frames. Comparing the whole list also rules out
    // any other frame, such as an attempt to read afterwards.
    EXPECT_EQ(driver.Frames(0), std::vector<sim::ReceivedFrame>(3, page0))
        << "page 0, then exactly two resends";
}

TEST_F(OneModule, ALostAnswerIsResentAndTheWriteCompletes) {
    // One answer is lost after five good ones. Pages 0 to 4 are acknowledged, so the silence falls
    // on page 5.
    driver.SetModuleFault(0, ModuleFault::NoAnswer, 1, 5);
    const CliRun run = Run({"write", "--json", SaveValues("c.ini", OtherValues())});
    ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
    EXPECT_EQ(driver.Eeprom(0), Encoded(OtherValues()));
    // Collects the page writes only, because the read-back that follows sends frames of its own,
    // which would spoil the count.
    std::vector<std::uint16_t> writes;
    for (const sim::ReceivedFrame& frame : driver.Frames(0))
        if (frame.Code == sim::FrameCode::EepromPageWrite)
            writes.push_back(frame.Page);
    EXPECT_EQ(std::ranges::count(writes, 5), 2) << "the page whose answer was lost, resent";
    // 32 pages and one resend make 33 writes. With page 5 counted twice, each other page was sent
    // once.
    EXPECT_EQ(writes.size(), kImagePageCount + 1) << "no other page sent twice";
}

// The documented fields of each JSON record, as the README lists them.
const std::map<std::string, std::set<std::string>> kDocumentedFields = {
    {"progress",
     {"event", "serial", "path", "operation", "phase", "transfer", "done", "total", "demo"}},
    {"result",
     {"event", "serial", "path", "operation", "status", "phase", "pages", "pages_total",
      "duration_s", "sha256", "message", "demo"}},
    {"difference", {"event", "serial", "path", "section", "key", "file", "module", "demo"}},
    {"device",
     {"event", "position", "path", "serial", "description", "module", "busy", "readable", "demo"}},
};

// Field names alone, without values, so a field that is present but null still counts as there.
std::set<std::string> Keys(const nlohmann::json& record) {
    std::set<std::string> keys;
    for (const auto& [key, value] : record.items())
        keys.insert(key);
    return keys;
}

TEST_F(OneModule, JsonRecordsCarryTheDocumentedFields) {
    const std::string file = SaveValues("c.ini", OtherValues());
    for (const auto& args : {std::vector<std::string>{"write", "--json", file},
                             std::vector<std::string>{"verify", "--json", file}}) {
        // The write in the first round leaves the other values in the module. Without this reset
        // verify would find no difference and the fields of a difference record would go
        // unchecked.
        driver.SetEeprom(0, sim::SampleConfiguration());
        std::set<std::string> events;
        for (const nlohmann::json& record : Run(args).Records()) {
            const std::string event = record.at("event");
            events.insert(event);
            // Fatal and ahead of at(), which would throw for an event that the map does not know.
            ASSERT_TRUE(kDocumentedFields.contains(event)) << record;
            EXPECT_EQ(Keys(record), kDocumentedFields.at(event)) << record;
        }
        // Guards against a loop that passes because there was nothing to look at: both kinds of
        // record must have come.
        EXPECT_TRUE(events.contains("progress") && events.contains("result")) << args[0];
    }
    const nlohmann::json result = Run({"write", "--json", file}).Results().at(0);
    EXPECT_EQ(result["status"], "ok");
    EXPECT_EQ(result["pages"], 32);
    EXPECT_EQ(result["demo"], false);
    // A SHA-256 is 32 bytes, written as 64 hex digits.
    EXPECT_EQ(result["sha256"].get<std::string>().size(), 64u);
}

TEST_F(OneModule, LogAppendsOneTracedRecordPerRun) {
    const std::string file = SaveValues("c.ini", OtherValues());
    ASSERT_EQ(Run({"write", "--log", File("log"), "--tag", "bench 7", file}).Status, 0);
    ASSERT_EQ(Run({"verify", "--log", File("log"), file}).Status, 0);
    // One JSON record per line; parse throws on a line that is not complete JSON, which fails the
    // test.
    std::istringstream lines(ReadBytes(folder / "log"));
    std::vector<nlohmann::json> records;
    for (std::string line; std::getline(lines, line);)
        records.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["operation"], "write");
    EXPECT_EQ(records[0]["tag"], "bench 7");
    // Without --tag the field is left out, not written as null or an empty text.
    EXPECT_FALSE(records[1].contains("tag"));
    for (const nlohmann::json& record : records) {
        EXPECT_EQ(record["input"]["path"], file);
        // The hash is worked out here from the file's bytes, so the log must describe the file as
        // it was given, not the image made from it.
        EXPECT_EQ(record["input"]["sha256"], korva::Sha256Hex(ReadBytes(file)));
        EXPECT_TRUE(record.contains("time") && record.contains("version")) << record;
    }
}

TEST_F(OneModule, InterruptFinishesTheFrameInFlightAndSaysHowFarItCame) {
    // The fourth acknowledgement is held back, so the interrupt finds a frame in flight.
    driver.SetModuleFault(0, ModuleFault::HoldAnswer, sim::kUntilCleared, 3);
    CliRun run;
    // Run blocks until the command ends, so it needs a thread of its own. That thread writes to
    // run, which may therefore be read only after join().
    std::thread cli([&] { run = Run({"write", "--json", SaveValues("c.ini", OtherValues())}); });
    // Waits for the fourth frame to reach the module. An interrupt sent earlier could fall between
    // two frames, and the counts below would no longer hold.
    ASSERT_TRUE(driver.WaitForCounters(
        0, [](const sim::ModuleCounters& c) { return c.FramesReceived >= 4; }, kDeadline));
    cli::RequestInterrupt();
    cli.join();
    // 130 is 128 plus 2, the number of SIGINT: what a shell reports for a program ended by Ctrl-C.
    EXPECT_EQ(run.Status, 130) << run.Out << run.Err;
    ASSERT_EQ(run.Results().size(), 1u) << run.Out;
    EXPECT_EQ(run.Results()[0]["status"], "interrupted");
    // Only acknowledged pages count. Three answers came through, and the fourth page was sent but
    // not confirmed.
    EXPECT_EQ(run.Results()[0]["pages"], 3);
    EXPECT_EQ(driver.Counters(0).FramesReceived, 4u) << "no frame after the interrupt";
}

class ThreeModules : public CliTest {
protected:
    ThreeModules() : CliTest(3) {}
};

TEST_F(ThreeModules, AllWritesEveryFreeModuleAndFailsForTheBusyOne) {
    // Opens the second module straight through the driver, as another program would, so the
    // command finds it in use.
    FT_HANDLE held = kNoHandle;
    ASSERT_EQ(driver.FT_Open(1, &held), FT_OK);
    const CliRun run = Run({"write", "--all", "--json", SaveValues("c.ini", OtherValues())});
    driver.FT_Close(held);
    EXPECT_EQ(run.Status, 1);
    // A multiset compares the three statuses without regard to order, so the test does not depend
    // on which module finishes first. A set would merge the two "ok" into one.
    std::multiset<std::string> statuses;
    for (const nlohmann::json& result : run.Results())
        statuses.insert(result["status"].get<std::string>());
    EXPECT_EQ(statuses, (std::multiset<std::string>{"busy", "ok", "ok"})) << run.Out;
    EXPECT_EQ(driver.Eeprom(0), Encoded(OtherValues()));
    // The busy module keeps its old image, while the failure on it did not stop the writes to the
    // other two.
    EXPECT_EQ(driver.Eeprom(1), sim::SampleConfiguration());
    EXPECT_EQ(driver.Eeprom(2), Encoded(OtherValues()));
}

TEST_F(ThreeModules, AllNamesEachModulesFilesBySerial) {
    for (int i = 0; i < 3; ++i) {
        PageValues values = SampleValues();
        // Pins 1000, 1001 and 1002 make the three images differ, so a file stored under another
        // module's serial number would be noticed.
        values.Pin = std::to_string(1000 + i);
        driver.SetEeprom(i, Encoded(values));
    }
    const CliRun run =
        Run({"read", "--all", "-o", File("m-{serial}.ini"), "--image", File("m-{serial}.bin")});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Asks the driver which serial number sits at which position, so the expected names do not
    // rest on the order of the modules.
    const std::vector<ListedDevice> devices = ListDevices(driver);
    ASSERT_EQ(devices.size(), 3u);
    for (const ListedDevice& device : devices) {
        const ImageBytes eeprom = driver.Eeprom(device.Position);
        ASSERT_FALSE(device.Serial.empty());
        EXPECT_EQ(ReadBytes(folder / ("m-" + device.Serial + ".bin")), Bytes(eeprom));
    }
    // Three modules with two files each make six; a name shared by two modules would leave fewer.
    EXPECT_EQ(folder.Names().size(), 6u) << "each module's files of their own";
}

// Module 2 is held by another program; module 3 could not be read (no permission, and no
// name from sysfs either).
class ModulesNotAllUsable : public ThreeModules {
protected:
    // Driver indexes count from 0: index 1 is the second module and index 2 the third.
    ModulesNotAllUsable() {
        driver.SetAccess(1, sim::DeviceAccess::HeldElsewhere);
        driver.SetAccess(2, sim::DeviceAccess::Unreadable);
    }

    // Two tests append this to their expected text. It ends without a line feed because one of
    // them compares it with a JSON message, and the other adds the line feed itself.
    static constexpr const char* kUnreadable =
        "1 FTDI device found whose name cannot be read, most likely for lack of permission: "
        "install the korva-configurator package (or its udev rule 70-korva-ftdi.rules) and "
        "re-plug the module";
};

// A busy module is still listed with its serial number and name, while the unreadable device has
// "-" and a question in their place. Neither is an error for list, which ends with status 0.
TEST_F(ModulesNotAllUsable, ListSaysWhichIsBusyAndWhichCannotBeRead) {
    const CliRun human = Run({"list"});
    EXPECT_EQ(human.Status, 0);
    EXPECT_EQ(human.Out, "0  1-1  KV000001  KORVA  module\n"
                         "1  1-2  KV000002  KORVA  module  busy\n"
                         "2  1-3  -  cannot be read: no permission?\n");

    std::vector<nlohmann::json> records = Run({"list", "--json"}).Records();
    // Three devices and the closing list record make four. Its count of 3 is a count of devices,
    // so it includes the one that cannot be read.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records.back(), (nlohmann::json{{"event", "list"}, {"count", 3}, {"demo", false}}));
    // Takes off the closing record, whose fields are others, so that the loop sees device records
    // only.
    records.pop_back();
    for (const nlohmann::json& record : records)
        EXPECT_EQ(Keys(record), kDocumentedFields.at("device")) << record;
    const auto state = [&](std::size_t i) {
        return std::tuple(records[i]["module"], records[i]["busy"], records[i]["readable"]);
    };
    EXPECT_EQ(state(0), std::tuple(true, false, true));
    EXPECT_EQ(state(1), std::tuple(true, true, true));
    // Without a name the device cannot be told to be a KORVA module, so "module" is false, and it
    // is not called busy either.
    EXPECT_EQ(state(2), std::tuple(false, false, false));
    EXPECT_EQ(records[2]["description"], "");
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(driver.IsOpen(i)) << "listing opens no module";
}

TEST_F(ModulesNotAllUsable, ExpectSaysWhatKeptModulesFromUseBeforeAnyIsTouched) {
    const CliRun run = Run({"--all", "--expect", "3", "write", SaveValues("c.ini", OtherValues())});
    EXPECT_EQ(run.Status, 1);
    // The busy module is among the two found, while the unreadable one cannot be counted. The
    // message names both reasons, so the user can tell why three were expected and two seen.
    EXPECT_NE(run.Err.find("--expect 3: 2 KORVA modules found: KV000001 at 1-1, KV000002 at 1-2; "
                           "KORVA KV000002 at 1-2 is in use by another program; " +
                           std::string(kUnreadable) + "\n"),
              std::string::npos)
        << run.Err;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(driver.Frames(i).empty()) << i;
}

// list --expect counts the KORVA modules as --all --expect does, the busy one too, and says so in
// the same words.
TEST_F(ModulesNotAllUsable, ListExpectCountsTheModulesAsAllDoes) {
    // Two is the right count here, so the table is printed although one of the two modules is
    // busy.
    const CliRun two = Run({"list", "--expect", "2"});
    EXPECT_EQ(two.Status, 0) << two.Err;
    EXPECT_NE(two.Out.find("KV000002  KORVA  module  busy\n"), std::string::npos) << two.Out;
    const CliRun list = Run({"list", "--expect", "3"});
    const CliRun all = Run({"--all", "--expect", "3", "write", SaveValues("c.ini", OtherValues())});
    EXPECT_EQ(list.Status, 1);
    // With a wrong count the table is held back, so a script that reads standard output cannot
    // take it for a complete bench.
    EXPECT_EQ(list.Out, "");
    EXPECT_EQ(list.Err, all.Err);
}

TEST_F(ModulesNotAllUsable, AModuleNotFoundIsToldWhatCouldNotBeRead) {
    const CliRun run = Run({"read", "--json", "-d", "KV000003", "-o", "@r.ini"});
    EXPECT_EQ(run.Status, 1);
    ASSERT_EQ(run.Results().size(), 1u) << run.Out;
    // The unreadable device cannot be matched by its serial number, so asking for one ends as not
    // found. The message adds what could not be read, since the module wanted may be that very
    // device.
    EXPECT_EQ(run.Results()[0]["status"], "not_found");
    EXPECT_EQ(run.Results()[0]["message"],
              "no such KORVA module; KORVA modules found: KV000001 at 1-1, KV000002 at 1-2; "
              "KORVA KV000002 at 1-2 is in use by another program; " +
                  std::string(kUnreadable));
}

TEST_F(ModulesNotAllUsable, TheHeldModuleIsBusyAndTheUnreadableOneIsNoModule) {
    const CliRun run = Run({"read", "--all", "--json", "-o", "@m-{serial}.ini"});
    EXPECT_EQ(run.Status, 1);
    std::multiset<std::string> statuses;
    for (const nlohmann::json& result : run.Results())
        statuses.insert(result["status"].get<std::string>());
    // Two results for three devices: the unreadable one yields none, neither good nor bad, because
    // --all goes over the modules that were recognized.
    EXPECT_EQ(statuses, (std::multiset<std::string>{"busy", "ok"})) << run.Out;
}

class NoDevice : public CliTest {
protected:
    NoDevice() : CliTest(0) {}
};

TEST_F(NoDevice, ListSaysNoFtdiDeviceIsPluggedIn) {
    const CliRun run = Run({"list"});
    // An empty bench is no failure for list. The remark goes to standard error, so whoever reads
    // standard output gets an empty list.
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "korva-cli: no FTDI device is plugged in\n");
}

// With nothing found, --json still answers: a list record that counts none.
TEST_F(NoDevice, ListInJsonCountsNothingFound) {
    const CliRun run = Run({"--json", "list"});
    EXPECT_EQ(run.Status, 0);
    const std::vector<nlohmann::json> records = run.Records();
    ASSERT_EQ(records.size(), 1u) << run.Out;
    EXPECT_EQ(records[0], (nlohmann::json{{"event", "list"}, {"count", 0}, {"demo", false}}));
    EXPECT_EQ(run.Err, "korva-cli: no FTDI device is plugged in\n");
}

// With no module to name, the result says what discovery saw, as a sentence; JSON keeps its
// token.
TEST_F(NoDevice, AReadSaysNoModuleWasFoundAndWhy) {
    const CliRun run = Run({"read", "-o", "@r.ini"});
    EXPECT_EQ(run.Status, 1);
    // Without a module there is no serial number or path to put in front, so the line starts with
    // the command instead.
    EXPECT_EQ(run.Err, "read: no KORVA module found; no FTDI device is plugged in\n");
    const CliRun json = Run({"--json", "read", "-o", "@r.ini"});
    ASSERT_EQ(json.Results().size(), 1u);
    EXPECT_EQ(json.Results()[0]["status"], "not_found");
    // The record has the same sentence without the "read: " in front, and the status as a token of
    // its own, so a program need not search the text.
    EXPECT_EQ(json.Results()[0]["message"], "no KORVA module found; no FTDI device is plugged in");
}

// A serial number holding a dot: the files are named once, the backup and its image as the plan
// checked them ("old-FT.1234" and "old-FT.1234.bin"), never with the serial's last part taken for
// an extension.
class DottedSerial : public CliTest {
protected:
    DottedSerial() : CliTest({{"KORVA", "FT.1234", "1-1"}}) {}
};

TEST_F(DottedSerial, WritesTheBackupNamesItPlanned) {
    const CliRun run =
        Run({"write", "--backup", File("old-{serial}"), SaveValues("c.ini", OtherValues())});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Had "1234" been taken for an extension, the image would have been named old-FT.bin and this
    // file would be missing.
    EXPECT_EQ(ReadBytes(folder / "old-FT.1234.bin"), Bytes(sim::SampleConfiguration()));
    EXPECT_EQ(ReadBytes(folder / "old-FT.1234"), ReadBytes(SaveValues("s.ini", SampleValues())));
    EXPECT_EQ(driver.Eeprom(0), Encoded(OtherValues()));
}

// A backup the plan finds taken is refused before the module is touched, named as a file.
TEST_F(DottedSerial, RefusesATakenBackupByItsNameBeforeTheModuleIsTouched) {
    // Occupies only the name of the image; the backup's own name, old-FT.1234, is still free. What
    // the file contains plays no part, its presence alone must be enough for the refusal.
    SaveValues("old-FT.1234.bin", SampleValues());
    const CliRun run =
        Run({"write", "--backup", File("old-{serial}"), SaveValues("c.ini", OtherValues())});
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find(File("old-FT.1234.bin") + " exists"), std::string::npos) << run.Err;
    // The user has to find the file in the way, so the message gives the name as filled in and not
    // the pattern that was typed.
    EXPECT_EQ(run.Err.find("{serial}"), std::string::npos) << run.Err;
    EXPECT_EQ(driver.Counters(0).FramesReceived, 0u);
}

} // namespace
} // namespace korva::test
