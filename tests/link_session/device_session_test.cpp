// A device session without any window: connecting, each transfer with its events in order,
// each way a transfer ends, retries, and two sessions side by side.

#include "link/device_session.h"

#include "config/config_image.h"
#include "sim/emulated_driver.h"
#include "sim/sample_configuration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace korva {
namespace {

using namespace std::chrono_literals;
using sim::DriverCall;
using sim::EmulatedDriver;
using sim::ModuleFault;

// Upper bound for one wait, not a delay. A wait that reaches it gives false, so a session that
// hangs fails its test instead of blocking the run.
constexpr auto kPatience = 30s;

// Records the session's events; tells when a transfer has ended.
class Events : public SessionSink {
public:
    // Keeps the event in arrival order in `all` and copies the two kinds that tests wait for into
    // lists of their own. Nothing is locked, so this and the wait conditions that read the lists
    // have to run on the same thread.
    void OnEvent(const SessionEvent& event) override {
        all.push_back(event);
        if (const auto* end = std::get_if<TransferEnd>(&event))
            ends.push_back(*end);
        if (const auto* outcome = std::get_if<VerifyOutcome>(&event))
            verifies.push_back(*outcome);
    }

    // Log lines and notices go into one list in arrival order, so a count of lines or a look at
    // the last one takes in both kinds.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const SessionEvent& event : all) {
            if (const auto* line = std::get_if<LogLine>(&event))
                lines.push_back(line->Text);
            if (const auto* notice = std::get_if<Notice>(&event))
                lines.push_back(notice->Text);
        }
        return lines;
    }
    // Compares the whole text, so the page number and full stop belong in the argument: "Eeprom
    // page sent [3]." does not match the line for page 31.
    std::size_t Count(const std::string& line) const {
        const auto lines = Lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    std::vector<SessionEvent> all;
    std::vector<TransferEnd> ends;
    std::vector<VerifyOutcome> verifies;
};

// The id an event carries.
CommandId IdOf(const SessionEvent& event) {
    // The generic lambda has to compile for each alternative of the variant and give one return
    // type, so a new event type without an `Id` breaks the build here.
    return std::visit([](const auto& e) { return e.Id; }, event);
}

// Gives images that differ by seed, so that one written to the wrong module shows up. The values
// wrap at 256: with seed 7, byte 60 is 307 - 256 = 51. Sealing comes last, as bytes changed
// afterwards would no longer match the checksum.
ImageBytes Pattern(std::uint8_t seed) {
    ImageBytes image{};
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 5 + seed);
    SealImage(image);
    return image;
}

class Session : public testing::Test {
protected:
    // By default an ordinary cable sits at position 0 and the module at position 1, which is why
    // the tests built on this fixture ask the driver about device 1.
    explicit Session(std::vector<std::string> devices = {"FT232R USB UART", "KORVA"})
        : driver(std::move(devices)) {}

    // Serves events until line has been told times times; false at the deadline.
    bool ServeUntilLogged(const std::string& line, std::size_t times = 1) {
        // Counts from the start of the test, not from this call: a line told earlier counts at
        // once, and waiting for a second one takes times = 2.
        return session.ServeUntil([&] { return events.Count(line) >= times; }, Deadline());
    }

    // Serves events until `ends` transfers have ended; false at the deadline.
    bool ServeToTheEnd(std::size_t ends = 1) {
        // The count is cumulative here too. After a second command, pass 2 or clear `events.ends`
        // first, or the wait is met by the end of the earlier transfer.
        return session.ServeUntil([&] { return events.ends.size() >= ends; }, Deadline());
    }

    // Computed afresh on each call, so each wait gets the full patience. The return type is
    // qualified because inside the class the function's own name hides the type.
    static korva::Deadline Deadline() { return std::chrono::steady_clock::now() + kPatience; }

    EmulatedDriver driver;
    Events events;
    // Declared after the driver and the sink it is given, so it is built after them and destroyed
    // before them. Moving it up would hand it members that do not exist yet.
    DeviceSession session{driver, events, nullptr};
};

// ---- connecting ----

struct ConnectCase {
    // Also becomes the suffix of the generated test name, so it has to be unique and made of
    // letters, digits or underscores.
    const char* name;
    std::vector<std::string> devices;
    // Puts the driver into the state the case needs before the session exists; left empty when a
    // plain bench will do.
    std::function<void(EmulatedDriver&)> prepare;
    // Left at its default it takes the first module: FirstModule expects position 1, past the
    // ordinary cable at 0.
    DeviceChoice choice;
    ConnectResult result;
    int position; // of the open device when connected
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// otherwise it would fall back to dumping the bytes of the struct.
void PrintTo(const ConnectCase& c, std::ostream* os) {
    *os << c.name;
}

class Connecting : public testing::TestWithParam<ConnectCase> {};

TEST_P(Connecting, GivesItsResult) {
    const ConnectCase& c = GetParam();
    EmulatedDriver driver(c.devices);
    // Calling an empty std::function throws std::bad_function_call, hence the check.
    if (c.prepare)
        c.prepare(driver);
    Events events;
    DeviceSession session(driver, events, nullptr);
    EXPECT_EQ(session.Connect(c.choice), c.result);
    // A failed connect must leave nothing behind, whichever step failed: no running worker and no
    // open position.
    EXPECT_EQ(session.WorkerRunning(), c.result == ConnectResult::Connected);
    EXPECT_EQ(session.OpenPosition(), c.result == ConnectResult::Connected ? c.position : -1);
}

// Modules are at positions 1 and 2, so position 3 is the first one not listed.
const std::vector<std::string> kTwoModules = {"FT232R USB UART", "KORVA", "KORVA"};

// NoModule lists "KORVA " with a trailing space: the name has to match exactly. SetUpFails lets
// the open succeed and fails the reset after it, which has to come out as OpenFailed and not as a
// half-open device.
INSTANTIATE_TEST_SUITE_P(
    Results, Connecting,
    testing::Values(
        ConnectCase{"FirstModule", kTwoModules, {}, {}, ConnectResult::Connected, 1},
        ConnectCase{"ByPosition",
                    kTwoModules,
                    {},
                    DeviceChoice::AtPosition(2),
                    ConnectResult::Connected,
                    2},
        ConnectCase{"NoModule", {"FT232R USB UART", "KORVA "}, {}, {}, ConnectResult::NotFound, -1},
        ConnectCase{"PositionNotListed",
                    kTwoModules,
                    {},
                    DeviceChoice::AtPosition(3),
                    ConnectResult::NotFound,
                    -1},
        ConnectCase{"UnknownSerial",
                    kTwoModules,
                    {},
                    DeviceChoice::WithSerial("NOSUCH"),
                    ConnectResult::NotFound,
                    -1},
        ConnectCase{"Busy",
                    kTwoModules,
                    [](EmulatedDriver& d) {
                        // The handle is dropped without being closed, so device 1 stays open for
                        // as long as the driver lives. The default choice then reports Busy and
                        // does not move on to the free module at position 2.
                        FT_HANDLE held = kNoHandle;
                        d.FT_Open(1, &held);
                    },
                    {},
                    ConnectResult::Busy,
                    -1},
        ConnectCase{"PermissionDenied",
                    kTwoModules,
                    [](EmulatedDriver& d) { d.FailCall(DriverCall::Open, FT_ACCESS_DENIED); },
                    {},
                    ConnectResult::PermissionDenied,
                    -1},
        ConnectCase{"SetUpFails",
                    kTwoModules,
                    [](EmulatedDriver& d) { d.FailCall(DriverCall::ResetDevice, FT_IO_ERROR); },
                    {},
                    ConnectResult::OpenFailed,
                    -1}),
    [](const auto& info) { return info.param.name; });

// Three devices with the same name, so only the serial number or the path can tell them apart. The
// index in the list is expected to be the position that opens.
TEST(Connecting, BySerialAndByPathReachTheListedDevice) {
    EmulatedDriver driver({"KORVA", "KORVA", "KORVA"});
    Events events;
    DeviceSession session(driver, events, nullptr);
    const std::vector<ListedDevice> listed = ListDevices(driver);
    ASSERT_EQ(listed.size(), 3u);
    // An empty serial or path would not single out a device, so the test stops here instead of
    // connecting by one.
    ASSERT_FALSE(listed[2].Serial.empty());
    ASSERT_FALSE(listed[1].Path.empty());
    EXPECT_EQ(session.Connect(DeviceChoice::WithSerial(listed[2].Serial)),
              ConnectResult::Connected);
    EXPECT_EQ(session.OpenPosition(), 2);
    // Connects again without a Close in between; the session itself has to let go of position 2.
    EXPECT_EQ(session.Connect(DeviceChoice::AtPath(listed[1].Path)), ConnectResult::Connected);
    EXPECT_EQ(session.OpenPosition(), 1);
    EXPECT_FALSE(driver.IsOpen(2)); // the earlier device was closed
}

// ---- a bench of more cables than the window's device table has records ----

// An ordinary FTDI cable, then modules: with 17 of them the last two sit at positions 16, 17.
std::vector<std::string> BenchOf(int modules) {
    std::vector<std::string> devices{"FT232R USB UART"};
    devices.insert(devices.end(), static_cast<std::size_t>(modules), "KORVA");
    return devices;
}

TEST(LargeBench, ModulesBeyondTheSixteenthOpenAndWriteVerified) {
    EmulatedDriver driver(BenchOf(17));
    const std::vector<ListedDevice> listed = ListDevices(driver);
    ASSERT_EQ(listed.size(), 18u);
    // One pass for each way of choosing a device. The path leads to position 16, the serial and
    // the plain position both to 17.
    for (const DeviceChoice& choice :
         {DeviceChoice::AtPath(listed[16].Path), DeviceChoice::WithSerial(listed[17].Serial),
          DeviceChoice::AtPosition(17)}) {
        Events events;
        DeviceSession session(driver, events, nullptr);
        ASSERT_EQ(session.Connect(choice), ConnectResult::Connected);
        const int position = session.OpenPosition();
        // Guards the point of the test: the device really lies beyond the table, which has records
        // for positions 0 to kDeviceTableSize - 1.
        EXPECT_GE(position, kDeviceTableSize);
        // Seeding with the position ties the image to its device, so data that reached another
        // module would not compare equal.
        const ImageBytes image = Pattern(static_cast<std::uint8_t>(position));
        session.WriteConfiguration(image, true);
        ASSERT_TRUE(session.ServeUntil([&] { return !events.verifies.empty(); },
                                       std::chrono::steady_clock::now() + kPatience));
        EXPECT_EQ(events.verifies.front().Result, VerifyResult::Holds);
        EXPECT_EQ(driver.Eeprom(position), image);
        // Needed before the next pass, which may choose the same device: position 17 is opened
        // twice in a row and would be busy if still held.
        session.Close();
        EXPECT_FALSE(driver.IsOpen(position));
    }
}

TEST(LargeBench, SessionsOnEveryModuleRunSideBySide) {
    constexpr int kModules = 18;
    EmulatedDriver driver(BenchOf(kModules));
    // Indexed by position, so slot 0, the ordinary cable, stays unused. NotDone is the starting
    // value, so a thread that cannot connect or runs out of time fails the check below. The vector
    // is never resized while threads run, and each writes only its own element, so no lock is
    // needed.
    std::vector<VerifyResult> results(kModules + 1, VerifyResult::NotDone);
    std::vector<std::thread> threads;
    for (int position = 1; position <= kModules; ++position)
        threads.emplace_back([&, position] {
            // Each thread has its own sink and session and serves its own events; only the driver
            // is shared between them.
            Events events;
            DeviceSession session(driver, events, nullptr);
            if (session.Connect(DeviceChoice::AtPosition(position)) != ConnectResult::Connected)
                return;
            session.WriteConfiguration(Pattern(static_cast<std::uint8_t>(position)), true);
            const Deadline deadline = std::chrono::steady_clock::now() + kPatience;
            if (session.ServeUntil([&] { return !events.verifies.empty(); }, deadline))
                results[static_cast<std::size_t>(position)] = events.verifies.front().Result;
        });
    // The results may be read only after the joins, which order the threads' writes before the
    // checks.
    for (std::thread& thread : threads)
        thread.join();
    for (int position = 1; position <= kModules; ++position) {
        EXPECT_EQ(results[static_cast<std::size_t>(position)], VerifyResult::Holds)
            << "position " << position;
        EXPECT_EQ(driver.Eeprom(position), Pattern(static_cast<std::uint8_t>(position)));
    }
}

// A client can hand its own table to the session, which then keeps the port settings there and
// cannot open a position without a record.
TEST(LargeBench, AClientsDeviceTableBoundsWhatItsSessionOpens) {
    EmulatedDriver driver(BenchOf(17));
    DeviceTable table{};
    Events events;
    DeviceSession session(driver, events, nullptr, {}, &table);
    // The bench has 18 devices, so this position exists and would open without a table, as the
    // test above shows. The refusal comes from the table's size alone.
    EXPECT_EQ(session.Open(kDeviceTableSize), ConnectResult::OpenFailed);
    EXPECT_FALSE(driver.IsOpen(kDeviceTableSize));
    EXPECT_EQ(session.OpenPosition(), -1);
    // A refused open must not have touched any record.
    for (const PortSettings& record : table)
        EXPECT_EQ(record.Handle, kNoHandle);

    // The last record of the table is the open device's.
    ASSERT_EQ(session.Open(kDeviceTableSize - 1), ConnectResult::Connected);
    EXPECT_NE(table[kDeviceTableSize - 1].Handle, kNoHandle);
    // The table started out zeroed, so this value shows that opening filled in the client's own
    // record.
    EXPECT_EQ(table[kDeviceTableSize - 1].ReadTimeout, 300);
    // Open only opens the device, so the worker is started by a separate call here; after Connect
    // it is already running.
    session.Start();
    const ImageBytes image = Pattern(15);
    // Without the verify argument there is no VerifyOutcome, so the wait is for the transfer's
    // end.
    session.WriteConfiguration(image);
    ASSERT_TRUE(session.ServeUntil([&] { return !events.ends.empty(); },
                                   std::chrono::steady_clock::now() + kPatience));
    EXPECT_EQ(driver.Eeprom(kDeviceTableSize - 1), image);
    session.Close();
    // Closing gives the record back: a client that reads the table sees the device as no longer
    // open.
    EXPECT_EQ(table[kDeviceTableSize - 1].Handle, kNoHandle);
}

// ---- transfers ----

TEST_F(Session, WriteTellsProgressLinesAndItsEndInOrder) {
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    const ImageBytes image = Pattern(1);
    session.WriteConfiguration(image);
    ASSERT_TRUE(ServeToTheEnd());
    EXPECT_EQ(driver.Eeprom(1), image);

    ASSERT_FALSE(events.all.empty());
    // The first event gives the total with nothing done yet, so a progress bar can be set up
    // before the first page goes out.
    const auto* first = std::get_if<Progress>(&events.all.front());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Done, 0u);
    EXPECT_EQ(first->Total, 32u);
    std::uint32_t lastDone = 0;
    for (const SessionEvent& event : events.all)
        if (const auto* progress = std::get_if<Progress>(&event)) {
            // Progress may repeat a value but must never go back.
            EXPECT_GE(progress->Done, lastDone);
            lastDone = progress->Done;
        }
    EXPECT_EQ(lastDone, 32u);
    // The end has to be the very last event; whoever receives it may count on nothing more coming
    // from this transfer.
    const auto* end = std::get_if<TransferEnd>(&events.all.back());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->Transfer, Command::ConfigWrite);
    EXPECT_EQ(end->Outcome, TransferOutcome::Completed);
    EXPECT_EQ(end->PagesDone, 32u);
    EXPECT_EQ(events.Lines().back(), "Send finished.");
    // 32 pages with a sent line and an acknowledgement each make 64, and "Send finished." is the
    // 65th.
    EXPECT_EQ(events.Lines().size(), 65u);
}

TEST_F(Session, ReadHandsTheImageOverBeforeItsEnd) {
    driver.SetEeprom(1, sim::SampleConfiguration());
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    session.ReadConfiguration();
    ASSERT_TRUE(ServeToTheEnd());
    // Keeps the index below from wrapping: size() is unsigned, so size() - 2 on a shorter list
    // would be a huge number.
    ASSERT_GE(events.all.size(), 2u);
    // The image comes directly before the end, so a receiver already holds it when it learns that
    // the read is over.
    const auto* read = std::get_if<ReadImage>(&events.all[events.all.size() - 2]);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Image, sim::SampleConfiguration());
    EXPECT_EQ(events.ends.back().Outcome, TransferOutcome::Completed);
}

TEST_F(Session, FirmwareUploadKeepsWhatAnEarlierFileLeftInItsLastPage) {
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    // Fills 256 bytes with 0x77 first, so that bytes the second upload leaves alone can be told
    // from bytes it clears.
    const std::vector<std::uint8_t> earlier(256, 0x77);
    const std::vector<std::uint8_t> file(130, 0x11);
    session.UploadFirmware(earlier);
    ASSERT_TRUE(ServeToTheEnd(1));
    session.UploadFirmware(file);
    // Waits for 2 ends, because the end of the first upload is still in the list.
    ASSERT_TRUE(ServeToTheEnd(2));
    EXPECT_EQ(events.ends.back().PagesTotal, 2u);
    const FirmwareBytes store = driver.Firmware(1);
    // The file's 130 bytes need two pages, the second only partly filled. Byte 129 is the last of
    // the file, while 130 to 255 must still hold the earlier 0x77 instead of padding.
    EXPECT_EQ(store[129], 0x11);
    EXPECT_EQ(store[130], 0x77);
    EXPECT_EQ(store[255], 0x77);
}

// ---- command ids and the verified write ----

TEST_F(Session, EveryEventOfACommandCarriesItsId) {
    driver.SetEeprom(1, sim::SampleConfiguration());
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    const CommandId write = session.WriteConfiguration(Pattern(6));
    ASSERT_TRUE(ServeToTheEnd(1));
    // Marks the border between the commands: events below this index belong to the write, the rest
    // to the read. That works because the read is given only after the write has ended.
    const std::size_t writeEvents = events.all.size();
    const CommandId read = session.ReadConfiguration();
    ASSERT_TRUE(ServeToTheEnd(2));
    // kNoCommand is no valid id for a command that was taken, and two commands in a row must not
    // share one.
    EXPECT_NE(write, kNoCommand);
    EXPECT_NE(read, write);
    for (std::size_t i = 0; i < events.all.size(); ++i)
        EXPECT_EQ(IdOf(events.all[i]), i < writeEvents ? write : read) << "event " << i;
}

TEST_F(Session, EveryEventOfATransferNamesItsPhase) {
    driver.SetEeprom(1, sim::SampleConfiguration());
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    const std::vector<std::uint8_t> firmware(300, 0x5A);
    // Pairs a command with the phase its events must name. The lambdas capture by reference and
    // run inside the loop below, while `firmware` and the fixture still exist.
    const struct {
        std::function<void()> give;
        TransferPhase phase;
    } commands[] = {
        {[&] { session.UploadFirmware(firmware); }, TransferPhase::Firmware},
        {[&] { session.WriteConfiguration(Pattern(6)); }, TransferPhase::Write},
        {[&] { session.ReadConfiguration(); }, TransferPhase::Read},
    };
    for (const auto& command : commands) {
        // Both lists are cleared: a leftover end would satisfy ServeToTheEnd() at once, and
        // leftover events would name the previous command's phase.
        events.all.clear();
        events.ends.clear();
        command.give();
        ASSERT_TRUE(ServeToTheEnd());
        std::size_t named = 0;
        for (const SessionEvent& event : events.all) {
            const std::optional<TransferPhase> phase = std::visit(
                [](const auto& e) -> std::optional<TransferPhase> {
                    // Decided at compile time for each event type; types without a Phase give
                    // nullopt and are skipped. A new type that has one is checked without a change
                    // here.
                    if constexpr (requires { e.Phase; })
                        return e.Phase;
                    return std::nullopt;
                },
                event);
            if (phase) {
                EXPECT_EQ(*phase, command.phase) << "event " << named;
                ++named;
            }
        }
        // Makes sure the loop had something to check; with no named events the comparisons above
        // would pass by never running.
        EXPECT_GT(named, 3u);
    }
}

TEST_F(Session, VerifiedWriteEndsInOneOutcomeAfterAReadBackOfItsOwn) {
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    const ImageBytes image = Pattern(7);
    const CommandId id = session.WriteConfiguration(image, true);
    ASSERT_TRUE(session.ServeUntil([&] { return !events.verifies.empty(); }, Deadline()));
    const VerifyOutcome& outcome = events.verifies.front();
    EXPECT_EQ(outcome.Id, id);
    EXPECT_EQ(outcome.Result, VerifyResult::Holds);
    // The outcome carries the end of the transfer that settled it, here the read-back and not the
    // write.
    EXPECT_EQ(outcome.End.Transfer, Command::ConfigRead);
    EXPECT_EQ(outcome.End.PagesDone, 32u);
    // The write's end and the outcome; the read-back hands neither an image nor an end over.
    ASSERT_EQ(events.ends.size(), 1u);
    EXPECT_EQ(events.ends.front().Transfer, Command::ConfigWrite);
    EXPECT_TRUE(std::holds_alternative<VerifyOutcome>(events.all.back()));
    // Each event of a transfer names its phase: the write's, then the read-back's.
    EXPECT_EQ(events.ends.front().Phase, TransferPhase::Write);
    EXPECT_EQ(outcome.End.Phase, TransferPhase::ReadBack);
    // Within a verified write the only ConfigRead is the read-back, so the command settles the
    // phase. This does not hold for a read given by itself, whose phase is Read.
    const auto phaseOf = [](Command transfer) {
        return transfer == Command::ConfigRead ? TransferPhase::ReadBack : TransferPhase::Write;
    };
    std::size_t readBackLines = 0;
    std::size_t readBackProgress = 0;
    for (const SessionEvent& event : events.all) {
        EXPECT_FALSE(std::holds_alternative<ReadImage>(event));
        EXPECT_EQ(IdOf(event), id);
        if (const auto* line = std::get_if<LogLine>(&event)) {
            EXPECT_EQ(line->Phase, phaseOf(line->Transfer)) << line->Text;
            // The comparison adds 1 or 0, so this counts the lines of the read-back.
            readBackLines += line->Phase == TransferPhase::ReadBack;
        }
        if (const auto* progress = std::get_if<Progress>(&event)) {
            EXPECT_EQ(progress->Phase, phaseOf(progress->Transfer)) << progress->Done;
            readBackProgress += progress->Phase == TransferPhase::ReadBack;
        }
    }
    // Two lines for each of the 32 pages, the request and the receipt, plus one more: 65, as for
    // the write.
    EXPECT_EQ(readBackLines, 65u);
    // One event at 0 pages done and one after each of the 32 pages.
    EXPECT_EQ(readBackProgress, 33u);
    EXPECT_EQ(driver.Eeprom(1), image);
}

TEST_F(Session, VerifiedWriteNamesWhatTheModuleStoredWrong) {
    // Page 0, byte 8: input 2's contact type.
    driver.SetModuleFault(1, ModuleFault::CorruptStoredPage, 1);
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    // A real configuration instead of a pattern, since the difference is to be named by the field
    // it falls in.
    session.WriteConfiguration(sim::SampleConfiguration(), true);
    ASSERT_TRUE(session.ServeUntil([&] { return !events.verifies.empty(); }, Deadline()));
    const VerifyOutcome& outcome = events.verifies.front();
    EXPECT_EQ(outcome.Result, VerifyResult::Differs);
    // The changed byte also breaks the checksum of the image read back. The result is still
    // Differs, which says more, while the end keeps the checksum failure.
    EXPECT_EQ(outcome.End.Outcome, TransferOutcome::ImageChecksumFailed);
    ASSERT_EQ(outcome.Differences.Fields.size(), 1u);
    EXPECT_EQ(outcome.Differences.Fields.front()->Label, "Input 2 type");
}

TEST_F(Session, VerifiedWriteThatEndsEarlyIsNotDone) {
    // Stopped during the read-back: after page 5 of it.
    driver.SetModuleFault(1, ModuleFault::HoldAnswer, 1, 32 + 5);
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    session.WriteConfiguration(Pattern(8), true);
    // Waits until the request for page 5 is out. Its answer is held: the write used up answers 0
    // to 31, so number 37 is page 5 of the read-back.
    ASSERT_TRUE(ServeUntilLogged("Eeprom read request, page [5]."));
    // Stop has to come before the release. The other way round the worker could ask for more pages
    // first and the count below would vary.
    session.Stop();
    driver.ReleaseHeldAnswers(1);
    ASSERT_TRUE(session.ServeUntil([&] { return !events.verifies.empty(); }, Deadline()));
    EXPECT_EQ(events.verifies.front().Result, VerifyResult::NotDone);
    EXPECT_EQ(events.verifies.front().End.Transfer, Command::ConfigRead);
    EXPECT_EQ(events.verifies.front().End.Outcome, TransferOutcome::Stopped);
    // Pages 0 to 5: the one in flight when Stop came is still finished and counted.
    EXPECT_EQ(events.verifies.front().End.PagesDone, 6u);

    // A write the driver refuses: its own end comes first, then the outcome naming it.
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    // Set only after connecting, so that the refusal hits the transfer and not the connect.
    driver.FailCall(DriverCall::Write, FT_IO_ERROR);
    session.WriteConfiguration(Pattern(9), true);
    // Waits for two outcomes because the one from the stopped read-back is still in the list.
    ASSERT_TRUE(session.ServeUntil([&] { return events.verifies.size() == 2; }, Deadline()));
    EXPECT_EQ(events.ends.back().Outcome, TransferOutcome::SendFailed);
    EXPECT_EQ(events.verifies.back().Result, VerifyResult::NotDone);
    EXPECT_EQ(events.verifies.back().End.Transfer, Command::ConfigWrite);
}

TEST_F(Session, CommandGivenBeforeTheWriteEndsCancelsItsReadBack) {
    // Holds the answer to page 31, the last one, so the write has sent everything but cannot end
    // yet.
    driver.SetModuleFault(1, ModuleFault::HoldAnswer, 1, 31);
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    session.WriteConfiguration(Pattern(10), true);
    ASSERT_TRUE(ServeUntilLogged("Eeprom page sent [31]."));
    const std::vector<std::uint8_t> firmware(128, 0x42);
    // Given while the write still waits for its last answer, which is the latest moment before the
    // read-back would begin.
    const CommandId upload = session.UploadFirmware(firmware);
    driver.ReleaseHeldAnswers(1);
    // Waits for the upload by its id, since an end that belongs to the write may come first.
    ASSERT_TRUE(session.ServeUntil(
        [&] { return !events.ends.empty() && events.ends.back().Id == upload; }, Deadline()));
    EXPECT_TRUE(events.verifies.empty());
    // Looks at what reached the module: the read-back must not even have asked for a page.
    for (const auto& frame : driver.Frames(1))
        EXPECT_NE(frame.Code, sim::FrameCode::EepromReadRequest);
}

// ---- how transfers end ----

TEST_F(Session, BadImageChecksumEndsTheReadWithTheImageMarkedBroken) {
    ImageBytes broken = sim::SampleConfiguration();
    // Flips one bit without sealing again, so the stored checksum no longer fits the data.
    broken[500] ^= 1;
    driver.SetEeprom(1, broken);
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    session.ReadConfiguration();
    ASSERT_TRUE(ServeToTheEnd());
    EXPECT_EQ(events.ends.back().Outcome, TransferOutcome::ImageChecksumFailed);
    ASSERT_GE(events.all.size(), 2u);
    const auto* read = std::get_if<ReadImage>(&events.all[events.all.size() - 2]);
    ASSERT_NE(read, nullptr);
    // The image is handed over even though it is broken, byte for byte as read, with the flag
    // telling the receiver so.
    EXPECT_FALSE(read->ChecksumHolds);
    EXPECT_EQ(read->Image, broken);
}

TEST_F(Session, RefusedSendEndsTheTransferAtOnce) {
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    driver.FailCall(DriverCall::Write, FT_IO_ERROR);
    session.WriteConfiguration(Pattern(2));
    ASSERT_TRUE(ServeToTheEnd());
    EXPECT_EQ(events.ends.back().Outcome, TransferOutcome::SendFailed);
    EXPECT_EQ(events.ends.back().PagesDone, 0u);
}

TEST_F(Session, PulledCableEndsTheTransferAndTheWorker) {
    // The module stays silent on page 3, which keeps the worker waiting there. Otherwise the write
    // could run on before the cable is pulled.
    driver.SetModuleFault(1, ModuleFault::NoAnswer, 1, 3);
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    session.WriteConfiguration(Pattern(3));
    ASSERT_TRUE(ServeUntilLogged("Eeprom page sent [3]."));
    driver.Unplug(1);
    ASSERT_TRUE(ServeToTheEnd());
    EXPECT_EQ(events.ends.back().Outcome, TransferOutcome::ConnectionLost);
    // Pages 0 to 2 were acknowledged. Page 3 was sent but not answered, so it does not count.
    EXPECT_EQ(events.ends.back().PagesDone, 3u);
    EXPECT_EQ(events.Count("Connection to KORVA lost."), 1u);
}

TEST_F(Session, StopFinishesTheFrameInFlightAndSaysHowFarItCame) {
    // Holds the answer to page 5, so that Stop arrives at a known point with a frame in flight.
    driver.SetModuleFault(1, ModuleFault::HoldAnswer, 1, 5);
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    session.WriteConfiguration(Pattern(4));
    ASSERT_TRUE(ServeUntilLogged("Eeprom page sent [5]."));
    session.Stop();
    driver.ReleaseHeldAnswers(1);
    ASSERT_TRUE(ServeToTheEnd());
    EXPECT_EQ(events.ends.back().Outcome, TransferOutcome::Stopped);
    EXPECT_EQ(events.ends.back().PagesDone, 6u);
    // The end of the transfer may be told before the worker has wound down, so its stop is waited
    // for separately.
    ASSERT_TRUE(session.ServeUntil([&] { return !session.WorkerRunning(); }, Deadline()));
    // Pages 0 to 5 and nothing after them: the stop lets the current frame finish but sends no
    // further one.
    EXPECT_EQ(driver.Frames(1).size(), 6u);
}

// ---- retries ----

class Retrying : public Session {
protected:
    // Set before Connect, so the worker starts with these values. The short timeout keeps the
    // waits for lost answers brief.
    Retrying() {
        session.Options.Retry = true;
        session.Options.AnswerTimeout = 200ms;
    }
};

TEST_F(Retrying, LostAnswerIsResentAndTheWriteCompletes) {
    driver.SetModuleFault(1, ModuleFault::NoAnswer, 1, 4);
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    const ImageBytes image = Pattern(5);
    session.WriteConfiguration(image);
    ASSERT_TRUE(ServeToTheEnd());
    EXPECT_EQ(events.ends.back().Outcome, TransferOutcome::Completed);
    EXPECT_EQ(driver.Eeprom(1), image);
    EXPECT_EQ(driver.Frames(1).size(), 33u); // page 4 twice
}

TEST_F(Retrying, LateDuplicateOfAResentPageIsNotCountedAgain) {
    driver.SetModuleFault(1, ModuleFault::HoldAnswer, 1, 4);
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    const ImageBytes image = Pattern(6);
    session.WriteConfiguration(image);
    // Page 4 is resent and answered; then the first answer to page 4 comes late.
    ASSERT_TRUE(ServeUntilLogged("Eeprom page sent [4].", 2));
    // Four acknowledgements belong to pages 0 to 3, so the fifth is the one for the resent page 4.
    // Only from then on is the held answer a duplicate.
    ASSERT_TRUE(ServeUntilLogged("Page receive ack.", 5));
    driver.ReleaseHeldAnswers(1);
    ASSERT_TRUE(ServeToTheEnd());
    EXPECT_EQ(events.ends.back().Outcome, TransferOutcome::Completed);
    // Still one for each page. A 33rd would mean the late duplicate was taken as the answer to a
    // later page.
    EXPECT_EQ(events.Count("Page receive ack."), 32u);
    EXPECT_EQ(driver.Eeprom(1), image);
}

TEST_F(Retrying, ReadTakesOnlyThePageAskedFor) {
    driver.SetEeprom(1, sim::SampleConfiguration());
    // The third answer, once, carries a page other than the one asked for.
    driver.SetModuleFault(1, ModuleFault::WrongPage, 1, 2);
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    session.ReadConfiguration();
    ASSERT_TRUE(ServeToTheEnd());
    EXPECT_EQ(events.ends.back().Outcome, TransferOutcome::Completed);
    // The wrong page is neither logged as received nor put into the count; the right one follows
    // and the read still completes.
    EXPECT_EQ(events.Count("Eeprom page received."), 32u);
}

TEST_F(Retrying, ModuleThatNeverAnswersEndsAfterTwoResends) {
    driver.SetModuleFault(1, ModuleFault::NoAnswer, sim::kUntilCleared, 2);
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    session.WriteConfiguration(Pattern(7));
    ASSERT_TRUE(ServeToTheEnd());
    EXPECT_EQ(events.ends.back().Outcome, TransferOutcome::NoAnswer);
    // Pages 0 and 1 were answered; page 2 never was, though it was sent three times.
    EXPECT_EQ(events.ends.back().PagesDone, 2u);
    EXPECT_EQ(driver.Frames(1).size(), 3u + 2u); // pages 0 to 2, page 2 twice more
}

TEST_F(Session, WithoutRetriesALostAnswerIsToldOnceAndWaitedFor) {
    // Only shortens the time until the notice. With Retry left alone, running out of time does not
    // end the transfer.
    session.Options.AnswerTimeout = 100ms;
    driver.SetModuleFault(1, ModuleFault::HoldAnswer, 1, 1);
    ASSERT_EQ(session.Connect(), ConnectResult::Connected);
    session.WriteConfiguration(Pattern(8));
    ASSERT_TRUE(ServeUntilLogged("No answer from the module."));
    // After the notice the transfer is still open, so the held answer can complete it.
    EXPECT_TRUE(events.ends.empty());
    driver.ReleaseHeldAnswers(1);
    ASSERT_TRUE(ServeToTheEnd());
    EXPECT_EQ(events.ends.back().Outcome, TransferOutcome::Completed);
    // One frame for each page: the silent page was not sent a second time.
    EXPECT_EQ(driver.Frames(1).size(), 32u);
}

// ---- side by side ----

TEST(SideBySide, TwoSessionsWriteTheirOwnModulesAtOnce) {
    // The line timing makes the transfers take time, so that the two overlap instead of one
    // finishing before the other starts.
    EmulatedDriver driver({"KORVA", "KORVA"}, sim::LineTiming::Wire9600);
    const ImageBytes images[] = {Pattern(10), Pattern(20)};
    // Any start value but Completed will do: a thread that returns early then fails the check
    // below.
    std::vector<TransferOutcome> outcomes(2, TransferOutcome::NoAnswer);
    std::vector<std::thread> threads;
    for (int module = 0; module < 2; ++module)
        threads.emplace_back([&, module] {
            Events events;
            DeviceSession session(driver, events, nullptr);
            if (session.Connect(DeviceChoice::AtPosition(module)) != ConnectResult::Connected)
                return;
            session.WriteConfiguration(images[module]);
            const Deadline deadline = std::chrono::steady_clock::now() + kPatience;
            if (session.ServeUntil([&] { return !events.ends.empty(); }, deadline))
                outcomes[module] = events.ends.back().Outcome;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int module = 0; module < 2; ++module) {
        EXPECT_EQ(outcomes[module], TransferOutcome::Completed);
        EXPECT_EQ(driver.Eeprom(module), images[module]);
    }
}

} // namespace
} // namespace korva
