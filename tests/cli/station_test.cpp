// The station on the emulated bus: modules arriving one by one and together, unplugged
// mid-write, plugged in again, busy or not yet open to the user; --count and an interrupt.

#include "tests/cli/cli_fixture.h"

#include "cli/interrupt.h"
#include "cli/station.h"
#include "configfile/config_file.h"
#include "production/module_link.h"
#include "sim/arrival_schedule.h"
#include "sim/sample_configuration.h"

#include <future>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>

namespace korva::test {
namespace {

using namespace std::chrono_literals;
using korva::ModuleResult;
using korva::Status;

// An upper bound for a hang, not a delay: Eventually and both Finish methods return as soon as
// what they wait for has happened.
constexpr auto kDeadline = 10s;
// A configuration write and its read-back: one frame per page each.
constexpr std::uint64_t kWriteAndVerifyFrames = 2 * kImagePageCount;

// A stream that the station writes from its threads while the test reads it.
class SharedText : public std::streambuf {
public:
    // Returns a copy made under the lock, so callers search and parse a stable snapshot while the
    // station goes on writing.
    std::string Text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // The JSON records written so far with this event and serial.
    int Count(const std::string& event, const std::string& serial) {
        int count = 0;
        std::istringstream lines(Text());
        for (std::string line; std::getline(lines, line);) {
            // A snapshot can end in the middle of a record, so the parser is told not to throw: a
            // cut-off line becomes a discarded value, adds nothing, and is counted at a later look
            // when it is whole.
            const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
            count += !record.is_discarded() && record.value("event", "") == event &&
                     record.value("serial", "") == serial;
        }
        return count;
    }

protected:
    // The buffer never sets a put area, so single characters arrive here and blocks arrive in
    // xsputn; both append to text_ under the same lock.
    int overflow(int c) override {
        if (c != traits_type::eof()) {
            std::lock_guard lock(mutex_);
            text_.push_back(static_cast<char>(c));
        }
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    // Guards text_, which the station's threads append to while the test thread copies it.
    std::mutex mutex_;
    std::string text_;
};

// Waits for condition with a deadline, looking again every few milliseconds.
bool Eventually(const std::function<bool()>& condition) {
    // The condition is looked at before the clock, so it is tried at least once, and false is
    // returned only after a look that failed.
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms); // a look, not a wait for a time to pass
    }
    return true;
}

// Runs RunStation on a thread of its own while the test body plays the user at the sockets. A test
// changes plan and sets faults, calls Start, waits for records with Served or Eventually, and ends
// with Interrupt, or with Finish where plan.Count ends the run. The plan must be complete before
// Start, because the station's thread reads it from then on.
class Station : public testing::Test {
protected:
    // Four sockets: devices 0 to 3 on paths 1-1 to 1-4, all unplugged at start.
    explicit Station(std::vector<sim::EmulatedDevice> devices = Sockets(4),
                     sim::LineTiming timing = sim::LineTiming::Immediate)
        : driver(devices, timing) {
        // The interrupt is reached through free functions and so is shared by the tests of this
        // process; a request left over from elsewhere would end the station as soon as it starts.
        cli::ClearInterrupt();
        for (int device : driver.ModuleDevices()) {
            // Each module starts with an image that differs from the one the plan writes, so its
            // EEPROM shows later whether it was written.
            driver.SetEeprom(device, sim::SampleConfiguration());
            driver.Unplug(device);
        }
        plan.Op = korva::WriteOperation(Encoded(OtherValues()), true);
        plan.Poll = 10ms;
    }
    // An ASSERT that fails leaves the test with the station still running on this fixture's driver
    // and reporter, so it is stopped and waited for before they go. The request is cleared only
    // after the wait; cleared earlier, the station could miss it. The future is not valid if Start
    // was never called or Finish has already taken the results.
    ~Station() override {
        cli::RequestInterrupt();
        if (running.valid())
            running.wait();
        cli::ClearInterrupt();
    }

    static std::vector<sim::EmulatedDevice> Sockets(int count) {
        std::vector<sim::EmulatedDevice> devices;
        for (int i = 0; i < count; ++i)
            devices.push_back(sim::NumberedDevice("KORVA", i));
        return devices;
    }

    void Start() {
        // The async policy is needed for a real thread: a deferred task would run only inside
        // get(), and the test could not plug anything in meanwhile.
        running = std::async(std::launch::async, [this] {
            return korva::RunStation(driver, plan, events, cli::Interrupt());
        });
    }
    std::vector<ModuleResult> Finish() {
        EXPECT_EQ(running.wait_for(kDeadline), std::future_status::ready);
        // get() also leaves the future invalid, which tells the destructor that there is nothing
        // left to wait for.
        std::vector<ModuleResult> results = running.get();
        EXPECT_TRUE(reporter.Flush());
        return results;
    }
    // The way to end a station that has no count: it asks for the stop and then collects the
    // results gathered so far.
    std::vector<ModuleResult> Interrupt() {
        cli::RequestInterrupt();
        return Finish();
    }

    static std::string Serial(int device) { return sim::NumberedDevice("KORVA", device).Serial; }
    // True at the first result of the module, whatever its status. For a module plugged in twice
    // this is already true from the first time, so the second result has to be awaited with an
    // exact count.
    bool Served(int device) {
        return Eventually([&] { return text.Count("result", Serial(device)) > 0; });
    }
    std::uint64_t Frames(int device) { return driver.Counters(device).FramesReceived; }

    sim::EmulatedDriver driver;
    SharedText text;
    std::ostream out{&text};
    // No test of this fixture reads this stream, so it needs no lock of its own, unlike text.
    std::ostringstream err;
    cli::Reporter reporter{out, err, {.Json = true}};
    cli::StationReport events{reporter};
    korva::StationPlan plan;
    // Declared last and so destroyed first, while the driver, plan and events that the task uses
    // still exist.
    std::future<std::vector<ModuleResult>> running;
};

// Also checks that no serial number has two results: emplace refuses the second one and the
// expectation fails. A test where a module is plugged in twice therefore can't use it.
std::map<std::string, Status> BySerial(const std::vector<ModuleResult>& results) {
    std::map<std::string, Status> statuses;
    for (const ModuleResult& result : results)
        EXPECT_TRUE(statuses.emplace(result.Serial, result.Code).second) << result.Serial;
    return statuses;
}

TEST_F(Station, WritesEachModuleArrivingOnceWhileItStaysPluggedIn) {
    Start();
    // Waiting for each result before the next plug-in makes these separate arrivals, and keeps
    // module 0 plugged in while modules 1 and 2 are found and written.
    for (int device = 0; device < 3; ++device) {
        driver.Replug(device);
        ASSERT_TRUE(Served(device)) << text.Text();
    }
    const std::vector<ModuleResult> results = Interrupt();
    EXPECT_EQ(BySerial(results),
              (std::map<std::string, Status>{
                  {Serial(0), Status::Ok}, {Serial(1), Status::Ok}, {Serial(2), Status::Ok}}));
    for (int device = 0; device < 3; ++device) {
        EXPECT_EQ(driver.Eeprom(device), Encoded(OtherValues()));
        // Still plugged in through the later arrivals' polls, and written once.
        EXPECT_EQ(Frames(device), kWriteAndVerifyFrames) << device;
        EXPECT_EQ(text.Count("plugged", Serial(device)), 1);
    }
}

TEST_F(Station, WritesModulesArrivingTogetherAndEndsAtTheCount) {
    // Plugged in before Start, so that the station finds all four at once. With a count of 3, one
    // of them has to stay unwritten.
    for (int device = 0; device < 4; ++device)
        driver.Replug(device);
    plan.Count = 3;
    Start();
    const std::vector<ModuleResult> results = Finish();
    ASSERT_EQ(results.size(), 3u) << text.Text();
    for (const ModuleResult& result : results)
        EXPECT_EQ(result.Code, Status::Ok) << result.Serial;
    // Which three are chosen is left open, so the test counts the written EEPROMs and does not
    // name them.
    int written = 0;
    for (int device = 0; device < 4; ++device)
        written += driver.Eeprom(device) == Encoded(OtherValues());
    EXPECT_EQ(written, 3);
}

TEST_F(Station, AModuleUnpluggedMidWriteIsLostAloneAndANewPlugInWhenBack) {
    // Holding an answer stops module 0 in the middle of its write until the fault is cleared, so
    // the unplug hits a write in progress and does not depend on timing. Module 1 has no fault and
    // must come through unharmed.
    driver.SetModuleFault(0, sim::ModuleFault::HoldAnswer, sim::kUntilCleared, 5);
    driver.Replug(0);
    driver.Replug(1);
    Start();
    ASSERT_TRUE(Eventually([&] { return driver.HeldAnswers(0) > 0; }));
    driver.Unplug(0);
    // Cleared only after the unplug, since the write could otherwise go on and finish first;
    // cleared before the next plug-in, since that write would otherwise be held too.
    driver.ClearModuleFaults(0);
    ASSERT_TRUE(Served(0)) << text.Text();
    ASSERT_TRUE(Served(1)) << text.Text();
    // The station learns of an absence by polling. Plugged in again before this record, the module
    // might never have been seen as gone, and would not count as a new plug-in.
    ASSERT_TRUE(Eventually([&] { return text.Count("unplugged", Serial(0)) == 1; }));
    driver.Replug(0);
    ASSERT_TRUE(Eventually([&] { return text.Count("result", Serial(0)) == 2; })) << text.Text();
    const std::vector<ModuleResult> results = Interrupt();
    ASSERT_EQ(results.size(), 3u);
    // Gives the status of the nth result of a serial number, counted from 0 in the order of the
    // results. For module 0 and nth 1, the first match only lowers nth to 0 and the second match
    // is returned. NotFound stands for a missing result and equals none of the expected values.
    const auto statusOf = [&](const std::string& serial, int nth) {
        for (const ModuleResult& result : results)
            if (result.Serial == serial && nth-- == 0)
                return result.Code;
        return Status::NotFound;
    };
    EXPECT_EQ(statusOf(Serial(0), 0), Status::ConnectionLost);
    EXPECT_EQ(statusOf(Serial(1), 0), Status::Ok);
    EXPECT_EQ(statusOf(Serial(0), 1), Status::Ok);
    EXPECT_EQ(driver.Eeprom(0), Encoded(OtherValues()));
    EXPECT_EQ(text.Count("plugged", Serial(0)), 2);
}

TEST_F(Station, ABusyModuleIsReportedOncePerPlugIn) {
    driver.Replug(0);
    FT_HANDLE other = 0;
    // The handle stays open until the end of the test, so each try of the station to open module 0
    // meets a device in use. Its result comes once the station gives up trying, well within
    // kDeadline.
    ASSERT_EQ(driver.FT_Open(0, &other), FT_OK); // another program holds it
    Start();
    ASSERT_TRUE(Served(0)) << text.Text();
    // Later arrivals mean later polls, which see the busy module again.
    for (int device = 1; device < 3; ++device) {
        driver.Replug(device);
        ASSERT_TRUE(Served(device)) << text.Text();
    }
    const std::vector<ModuleResult> results = Interrupt();
    // The comparison covers the "once" as well: a second busy result for module 0 would already
    // fail inside BySerial.
    EXPECT_EQ(BySerial(results),
              (std::map<std::string, Status>{
                  {Serial(0), Status::Busy}, {Serial(1), Status::Ok}, {Serial(2), Status::Ok}}));
    EXPECT_EQ(driver.Eeprom(0), sim::SampleConfiguration());
    EXPECT_EQ(driver.FT_Close(other), FT_OK);
}

// A fresh plug-in that the user may not open yet (udev gives access a moment after the module
// arrives), or that another program still holds: its open is tried again for a while.
struct Refusal {
    // What the driver answers to an open, and below it the status the station must report if the
    // opens never succeed.
    FT_STATUS Open;
    Status Result;
};

// GoogleTest finds this by argument-dependent lookup and shows the parameter as its token; without
// it a failure would print the raw bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* os) {
    *os << korva::Token(refusal.Result);
}

class StationRefused : public Station, public testing::WithParamInterface<Refusal> {
protected:
    // Module 0 plugged in, refused and to be tried for an hour, once its first open is refused.
    void PlugInRefusedForAnHour() {
        // An hour is far beyond kDeadline for both the patience and the refusal, so a result that
        // arrives in time can't come from the tries running out or from the module opening.
        plan.OpenPatience = 1h;
        driver.RefuseOpens(0, GetParam().Open, 1h);
        driver.Replug(0);
        Start();
        // Waits until the station is in its tries, so that the unplug or interrupt that follows
        // lands among them and not before the first open.
        ASSERT_TRUE(Eventually([&] { return driver.RefusedOpens(0) > 0; }));
    }
};

TEST_P(StationRefused, ForHalfASecondTheModuleIsWrittenOnceItOpens) {
    // The refusal ends well inside the patience of about two seconds, so a later try has to
    // succeed.
    driver.RefuseOpens(0, GetParam().Open, 500ms);
    driver.Replug(0);
    Start();
    ASSERT_TRUE(Served(0)) << text.Text();
    EXPECT_EQ(BySerial(Interrupt()), (std::map<std::string, Status>{{Serial(0), Status::Ok}}));
    // Proves that the module was refused at first; without it the test would also pass if the
    // refusal had never taken effect.
    EXPECT_GE(driver.RefusedOpens(0), 1);
    EXPECT_EQ(driver.Eeprom(0), Encoded(OtherValues()));
}

TEST_P(StationRefused, ForLongerTheTriesEndAfterAboutTwoSecondsAtAModestPace) {
    driver.RefuseOpens(0, GetParam().Open, 1h);
    driver.Replug(0);
    // Taken before Start, so the measured time includes the start of the station. That can only
    // lengthen it, which the lower bound below tolerates.
    const auto start = std::chrono::steady_clock::now();
    Start();
    ASSERT_TRUE(Served(0)) << text.Text();
    const auto tried = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(BySerial(Interrupt()),
              (std::map<std::string, Status>{{Serial(0), GetParam().Result}}));
    // The last try comes less than one pace before the patience has run out.
    EXPECT_GE(tried, korva::kFreshPlugInPatience - korva::kOpenRetryPace);
    // A loose lower bound, as a loaded machine may fit in fewer tries than the pace allows.
    EXPECT_GE(driver.RefusedOpens(0), 3);
    // Two seconds at one try per 100 ms give 20 intervals, so 21 tries with the one at time zero.
    EXPECT_LE(driver.RefusedOpens(0), 21) << "tried more often than every 100 ms";
    EXPECT_EQ(driver.Eeprom(0), sim::SampleConfiguration());
}

// Tries that would go on for an hour end when the module leaves, or at once at an interrupt.
TEST_P(StationRefused, TriesForAnHourEndWhenTheModuleLeaves) {
    // An ASSERT inside the helper returns only from the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(PlugInRefusedForAnHour());
    driver.Unplug(0);
    ASSERT_TRUE(Served(0)) << text.Text();
    // The module has left, yet its result is still the reason for which the opens were refused,
    // not a lost connection.
    EXPECT_EQ(BySerial(Interrupt()),
              (std::map<std::string, Status>{{Serial(0), GetParam().Result}}));
}

TEST_P(StationRefused, TriesForAnHourEndAtAnInterrupt) {
    ASSERT_NO_FATAL_FAILURE(PlugInRefusedForAnHour());
    // No write had begun, so the result is again the refusal and not Interrupted.
    EXPECT_EQ(BySerial(Interrupt()),
              (std::map<std::string, Status>{{Serial(0), GetParam().Result}}));
}

INSTANTIATE_TEST_SUITE_P(Opens, StationRefused,
                         testing::Values(Refusal{FT_ACCESS_DENIED, Status::PermissionDenied},
                                         Refusal{FT_DEVICE_BUSY, Status::Busy}),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             // The token becomes part of the test's name, where GoogleTest wants
                             // unique names of letters, digits and underscores.
                             return std::string(korva::Token(info.param.Result));
                         });

// The records' events and serials in order, progress left out.
std::vector<std::string> Events(const std::string& text) {
    std::vector<std::string> events;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Parses strictly, unlike SharedText::Count: it is used after the station has ended, when
        // a line that is not whole JSON is an error and should fail the test.
        const nlohmann::json record = nlohmann::json::parse(line);
        if (record["event"] != "progress")
            events.push_back(record["event"].get<std::string>() + " " +
                             record["serial"].get<std::string>());
    }
    return events;
}

TEST_F(Station, DemoModulesArriveOneAfterAnotherAndLeaveAfterTheirResult) {
    // Here the schedule plugs the modules in and out, not the test body. It must exist before
    // Start and stay alive until the station has finished.
    const sim::ArrivalSchedule schedule(driver, {.Gap = 5ms, .Stay = 5ms, .Unserved = 10s});
    plan.Count = 3;
    Start();
    ASSERT_EQ(Finish().size(), 3u);
    std::vector<std::string> expected;
    // Three events for each of three modules make nine, in strict sequence: no module may arrive
    // before the one ahead of it has left. Removing the last leaves eight.
    for (int device = 0; device < 3; ++device)
        for (const char* event : {"plugged", "result", "unplugged"})
            expected.push_back(event + (" " + Serial(device)));
    expected.pop_back(); // the station ends at its count, before the last one leaves
    EXPECT_EQ(Events(text.Text()), expected);
}

class StationOnTheWire : public Station {
protected:
    // With the timing of a 9600 baud line the frames take real time, so an interrupt can land
    // inside a write; with immediate timing the writes might be over before it.
    StationOnTheWire() : Station(Sockets(2), sim::LineTiming::Wire9600) {}
};

TEST_F(StationOnTheWire, AnInterruptStopsTheModulesInFlightAfterTheirFrame) {
    driver.Replug(0);
    driver.Replug(1);
    Start();
    // Both modules must be some frames into their write, or one of them could be stopped with no
    // page done.
    ASSERT_TRUE(Eventually([&] { return Frames(0) > 2 && Frames(1) > 2; }));
    const std::vector<ModuleResult> results = Interrupt();
    EXPECT_EQ(BySerial(results), (std::map<std::string, Status>{{Serial(0), Status::Interrupted},
                                                                {Serial(1), Status::Interrupted}}));
    // More than none and fewer than all pages: the write had begun and was cut short.
    for (const ModuleResult& result : results) {
        EXPECT_GT(result.Pages, 0u);
        EXPECT_LT(result.Pages, result.PagesTotal);
    }
}

} // namespace
} // namespace korva::test

namespace korva::test {
namespace {

// Lines of text that contain all of the parts.
int LinesWith(const std::string& text, std::initializer_list<std::string> parts) {
    // Counts lines, not matches: a line adds one however often the parts occur in it, and parts
    // spread over two lines add nothing.
    int count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        count += std::ranges::all_of(
            parts, [&](const std::string& part) { return line.find(part) != std::string::npos; });
    return count;
}

// A bench of four cables (paths 1-1 to 1-4) and ten modules taking turns at them, the first
// four plugged in at start.
class Bench : public testing::Test {
protected:
    // With more modules than cables, some share a path: devices 0, 4 and 8 are all on 1-1. A test
    // unplugs one before it plugs in the next on the same cable.
    static constexpr int kModules = 10;
    static constexpr int kCables = 4;

    Bench() : driver(Modules()) {
        cli::ClearInterrupt();
        for (int device : driver.ModuleDevices())
            driver.SetEeprom(device, sim::SampleConfiguration());
    }
    // As in Station, a test that ends early must not leave the command working on a driver and
    // streams that are about to be destroyed.
    ~Bench() override {
        cli::RequestInterrupt();
        if (running.valid())
            running.wait();
        cli::ClearInterrupt();
    }

    static std::vector<sim::EmulatedDevice> Modules() {
        std::vector<sim::EmulatedDevice> devices;
        for (int i = 0; i < kModules; ++i) {
            sim::EmulatedDevice device = sim::NumberedDevice("KORVA", i);
            // Device 6 gets 6 % 4 + 1 = 3, so path 1-3. Serial numbers count from 1, which makes
            // it the KV000007 at 1-3 of the test below.
            device.Path = "1-" + std::to_string(i % kCables + 1);
            devices.push_back(device);
        }
        return devices;
    }
    static std::string Serial(int device) { return sim::NumberedDevice("KORVA", device).Serial; }
    // Results that failed go to standard error, the rest to standard output.
    std::string Shown() { return outText.Text() + errText.Text(); }

    void Start(std::vector<std::string> args) {
        // args is captured by copy because Start returns, and its parameter is gone, while the
        // command may still be reading it.
        running = std::async(std::launch::async, [this, args] {
            return cli::RunCli(args, driver, out, err, settings);
        });
    }
    int Finish() {
        EXPECT_EQ(running.wait_for(kDeadline), std::future_status::ready);
        return running.get();
    }
    // Waits for a number of write lines counted since the start, failed ones included, so a
    // module's second plug-in is awaited with 2.
    bool Results(int device, int count) {
        return Eventually([&] {
            return LinesWith(Shown(), {Serial(device) + " at", ": write "}) == count;
        });
    }
    bool Unplugged(int device, int count) {
        return Eventually([&] {
            return LinesWith(Shown(), {Serial(device) + " at", ": unplugged"}) == count;
        });
    }
    // Plugs the devices in together, waits for their results and unplugs them.
    void Serve(std::initializer_list<int> devices, int times = 1) {
        // All are plugged in before the first wait, so that they are served side by side. The wait
        // for the unplugged line matters too: a module that returns sooner might not be taken as a
        // new arrival. The argument times is the running total for each module, not a number of
        // repeats.
        for (int device : devices)
            driver.Replug(device);
        for (int device : devices) {
            ASSERT_TRUE(Results(device, times)) << Shown();
            driver.Unplug(device);
            ASSERT_TRUE(Unplugged(device, times)) << Shown();
        }
    }

    sim::EmulatedDriver driver;
    cli::CliSettings settings;
    SharedText outText;
    SharedText errText;
    std::ostream out{&outText};
    std::ostream err{&errText};
    std::future<int> running;
    TempFolder folder;
};

// The plug-ins add up to the count: four at the start, devices 4 and 5, device 6 twice, 7 and 8,
// 9, and device 0 again make 12. One of them fails, which gives the 11 ok and 1 failed of the
// summary.
TEST_F(Bench, TwelvePlugInsOnFourCablesGiveARecordEachAndTheSummary) {
    const std::string site = (folder / "site.ini").string();
    const std::string log = (folder / "bench.jsonl").string();
    IniFile file(site);
    SaveConfigFile(file, OtherValues());
    Start({"station", site, "--log", log, "--tag", "lot 42", "--count", "12"});

    // The first four arrived together.
    for (int device = 0; device < kCables; ++device) {
        ASSERT_TRUE(Results(device, 1)) << Shown();
        driver.Unplug(device);
    }
    Serve({4});
    Serve({5});
    // Module 7 is pulled out mid-write, then plugged in again.
    driver.SetModuleFault(6, sim::ModuleFault::HoldAnswer, sim::kUntilCleared, 5);
    driver.Replug(6);
    // The unplug waits for a held answer, so it is sure to hit the write and produce the one
    // failure expected.
    ASSERT_TRUE(Eventually([&] { return driver.HeldAnswers(6) > 0; }));
    driver.Unplug(6);
    driver.ClearModuleFaults(6);
    ASSERT_TRUE(Results(6, 1)) << Shown();
    ASSERT_TRUE(Unplugged(6, 1)) << Shown();
    Serve({6}, 2);
    Serve({7, 8});
    Serve({9});
    // Module 1 comes back: a new plug-in.
    driver.Replug(0);
    // The twelfth result ends the command by itself; no interrupt is sent.
    const int status = Finish();

    // One failed plug-in is enough for status 1, even though the same module was written at its
    // second try.
    EXPECT_EQ(status, 1) << Shown();
    EXPECT_EQ(LinesWith(Shown(), {"KV000007 at 1-3: write connection lost"}), 1) << Shown();
    EXPECT_EQ(LinesWith(Shown(), {"12 modules: 11 ok, 1 failed (KV000007: connection lost)"}), 1)
        << Shown();
    std::map<std::string, int> okPerSerial;
    std::istringstream records(ReadBytes(log));
    int lines = 0;
    for (std::string line; std::getline(records, line); ++lines) {
        const nlohmann::json record = nlohmann::json::parse(line);
        EXPECT_EQ(record["tag"], "lot 42");
        // A failed record adds 0.
        okPerSerial[record["serial"]] += record["status"] == "ok";
    }
    EXPECT_EQ(lines, 12);
    for (int device = 0; device < kModules; ++device) {
        // Device 0 was written twice, so 2. Device 6 was plugged in twice but lost once, so 2 - 1
        // = 1. The others were served once.
        EXPECT_EQ(okPerSerial[Serial(device)], device == 0 || device == 6 ? 2 - (device == 6) : 1)
            << device;
        EXPECT_EQ(driver.Eeprom(device), Encoded(OtherValues())) << device;
    }
}

} // namespace
} // namespace korva::test
