// A bench run as the station window drives it, on emulated modules: every module plugged in is
// written once and traced by one record carrying the tag and the input's SHA-256; a log that
// cannot be appended to holds new plug-ins, keeps what it owes and writes it once it can; Stop
// ends the modules in flight after their frame; Start again writes the modules still there.

#include "config/decoder.h"
#include "configfile/config_file.h"
#include "configfile/ini_file.h"
#include "production/bench_run.h"
#include "production/sha256.h"
#include "sim/emulated_driver.h"
#include "sim/sample_configuration.h"
#include "tests/configfile/temp_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>

namespace korva::test {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kDeadline = 30s;

// What the bench told, for the test's thread to wait on.
class Recorded final : public BenchEvents {
public:
    void Progress(const ModuleResult&, const korva::Progress&) override {}
    void Difference(const ModuleResult&, const Field&, const std::optional<std::string>&,
                    const std::optional<std::string>&) override {}
    void Data(std::string) override {}
    void Plugged(const ListedDevice&) override {}
    void Unplugged(const ListedDevice&) override {}
    void Result(const ModuleResult& result) override {
        Tell([&] { results.push_back(result); });
    }
    void LogProblem(const std::string& why) override {
        Tell([&] { logProblems.push_back(why); });
    }
    void Ended(const std::vector<ModuleResult>& all,
               const std::vector<std::string>& left) override {
        Tell([&] {
            ended = true;
            endedWith = all;
            unwritten = left;
        });
    }

    // Waits for condition, under the lock, with a deadline.
    bool Await(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kDeadline, condition);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ModuleResult> results;
    std::vector<std::string> logProblems;
    bool ended = false;
    std::vector<ModuleResult> endedWith;
    std::vector<std::string> unwritten;

private:
    void Tell(const std::function<void()>& change) {
        std::lock_guard lock(mutex);
        change();
        changed.notify_all();
    }
};

class Bench : public testing::Test {
protected:
    Bench() : driver(Devices()) {
        for (int device : driver.ModuleDevices()) {
            driver.SetEeprom(device, sim::SampleConfiguration());
            driver.Unplug(device);
        }
        PageValues values;
        DecodeConfigImage(sim::SampleConfiguration(), values);
        values.Pin = "9876";
        site = (folder / "site.ini").string();
        IniFile file(site);
        SaveConfigFile(file, values);
        const Loaded<BenchInput> loaded = LoadBenchInput(site);
        EXPECT_TRUE(std::holds_alternative<BenchInput>(loaded));
        input = std::get<BenchInput>(loaded);
        options.Poll = 10ms;
        options.Log = (folder / "trace.jsonl").string();
        options.Tag = "lot 7";
    }

    static std::vector<sim::EmulatedDevice> Devices() {
        return {sim::NumberedDevice("KORVA", 0), sim::NumberedDevice("KORVA", 1),
                sim::NumberedDevice("KORVA", 2)};
    }

    std::vector<nlohmann::json> LogRecords() const {
        std::vector<nlohmann::json> records;
        std::istringstream lines(ReadBytes(options.Log));
        for (std::string line; std::getline(lines, line);)
            records.push_back(nlohmann::json::parse(line));
        return records;
    }

    // Whether the module gets a frame within many polls.
    bool Touched(int device) {
        return driver.WaitForCounters(
            device, [](const sim::ModuleCounters& c) { return c.FramesReceived > 0; },
            20 * options.Poll);
    }

    bool ResultsReach(std::size_t count) {
        return events.Await([&] { return events.results.size() >= count; });
    }

    TempFolder folder;
    sim::EmulatedDriver driver;
    std::string site;
    BenchInput input;
    BenchOptions options;
    Recorded events;
    BenchRun bench{driver, events};
};

TEST_F(Bench, WritesEachModuleOnceWithARecordCarryingTheTagAndTheInput) {
    driver.Replug(0);
    driver.Replug(1);
    options.Count = 2;
    bench.Start(input, options);
    ASSERT_TRUE(events.Await([&] { return events.ended; }));
    ASSERT_EQ(events.endedWith.size(), 2u);
    for (const ModuleResult& result : events.endedWith)
        EXPECT_EQ(result.Code, Status::Ok) << result.Serial << ": " << result.Message;
    EXPECT_EQ(driver.Eeprom(0), input.Image);
    EXPECT_EQ(driver.Eeprom(1), input.Image);
    const std::vector<nlohmann::json> records = LogRecords();
    ASSERT_EQ(records.size(), 2u);
    for (const nlohmann::json& record : records) {
        EXPECT_EQ(record["status"], "ok");
        EXPECT_EQ(record["operation"], "write");
        EXPECT_EQ(record["tag"], "lot 7");
        EXPECT_EQ(record["input"]["path"], site);
        EXPECT_EQ(record["input"]["sha256"], Sha256Hex(ReadBytes(site)));
        EXPECT_EQ(record["demo"], false);
    }
    EXPECT_TRUE(events.unwritten.empty());
    EXPECT_FALSE(bench.Running());
}

TEST_F(Bench, BacksEachModuleUpIntoTheFolderUnderItsSerialAndTime) {
    driver.Replug(0);
    options.Count = 1;
    options.BackupFolder = (folder / "backups").string();
    std::filesystem::create_directory(options.BackupFolder);
    bench.Start(input, options);
    ASSERT_TRUE(events.Await([&] { return events.ended; }));
    ASSERT_EQ(events.endedWith.at(0).Code, Status::Ok) << events.endedWith.at(0).Message;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(options.BackupFolder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    ASSERT_EQ(names.size(), 2u);
    const std::string serial = sim::NumberedDevice("KORVA", 0).Serial;
    EXPECT_EQ(names[0].rfind(serial + "-", 0), 0u) << names[0];
    EXPECT_TRUE(names[0].ends_with("Z.bin")) << names[0];
    EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 4) + ".ini");
    const ImageBytes before = sim::SampleConfiguration();
    EXPECT_EQ(ReadBytes(std::filesystem::path(options.BackupFolder) / names[0]),
              std::string(before.begin(), before.end()));
}

// The log's folder is missing at Start: nothing is written until it exists; then the module
// waiting is written and traced, and the problem is told to have passed.
TEST_F(Bench, ALogThatCannotBeAppendedToHoldsPlugInsUntilItCan) {
    options.Log = (folder / "logs" / "trace.jsonl").string();
    driver.Replug(0);
    bench.Start(input, options);
    ASSERT_TRUE(events.Await([&] { return !events.logProblems.empty(); }));
    EXPECT_NE(events.logProblems.front().find("cannot be created"), std::string::npos)
        << events.logProblems.front();
    // Polls go by; the module waits untouched.
    EXPECT_FALSE(Touched(0));

    std::filesystem::create_directory(folder / "logs");
    ASSERT_TRUE(ResultsReach(1));
    ASSERT_TRUE(events.Await([&] { return events.logProblems.back().empty(); }));
    bench.Stop();
    bench.Wait();
    EXPECT_EQ(LogRecords().size(), 1u);
}

// The log turns into a folder after the first record: the second module's record is owed, a
// third module waits, and once the log can be appended to again the record goes in and the
// third is written.
TEST_F(Bench, ARecordTheLogCouldNotTakeIsKeptAndWrittenLater) {
    bench.Start(input, options);
    driver.Replug(0);
    ASSERT_TRUE(ResultsReach(1));
    std::filesystem::rename(options.Log, folder / "first.jsonl");
    std::filesystem::create_directory(options.Log);
    driver.Replug(1);
    ASSERT_TRUE(ResultsReach(2));
    ASSERT_TRUE(events.Await([&] { return !events.logProblems.back().empty(); }));
    EXPECT_NE(events.logProblems.back().find("1 record waits"), std::string::npos)
        << events.logProblems.back();
    driver.Replug(2);
    EXPECT_FALSE(Touched(2));

    std::filesystem::remove(options.Log);
    ASSERT_TRUE(ResultsReach(3));
    bench.Stop();
    bench.Wait();
    EXPECT_EQ(LogRecords().size(), 2u); // the second's, then the third's
    EXPECT_TRUE(events.unwritten.empty());
}

// A record the log cannot take when the station ends is handed over with the results, not lost.
TEST_F(Bench, ARecordStillOwedAtTheEndIsHandedOver) {
    driver.SetModuleFault(0, sim::ModuleFault::HoldAnswer, sim::kUntilCleared, 5);
    driver.Replug(0);
    bench.Start(input, options);
    ASSERT_TRUE(driver.WaitForCounters(
        0, [](const sim::ModuleCounters& c) { return c.FramesReceived >= 5; }, kDeadline));
    std::filesystem::create_directory(options.Log);
    bench.Stop();
    driver.ClearModuleFaults(0);
    bench.Wait();
    ASSERT_EQ(events.unwritten.size(), 1u);
    const nlohmann::json record = nlohmann::json::parse(events.unwritten[0]);
    EXPECT_EQ(record["status"], "interrupted");
    EXPECT_EQ(record["serial"], sim::NumberedDevice("KORVA", 0).Serial);
    EXPECT_EQ(record["tag"], "lot 7");
}

// A bench that runs for days keeps no result for its end, and still ends at its count.
TEST_F(Bench, ARunThatKeepsNoResultsStillEndsAtItsCount) {
    driver.Replug(0);
    driver.Replug(1);
    options.Count = 2;
    options.KeepResults = false;
    bench.Start(input, options);
    ASSERT_TRUE(events.Await([&] { return events.ended; }));
    EXPECT_EQ(events.results.size(), 2u);
    EXPECT_TRUE(events.endedWith.empty());
    EXPECT_EQ(LogRecords().size(), 2u);
}

TEST_F(Bench, StopEndsAModuleInFlightAndStartWritesItAgain) {
    driver.SetModuleFault(0, sim::ModuleFault::HoldAnswer, sim::kUntilCleared, 5);
    driver.Replug(0);
    bench.Start(input, options);
    ASSERT_TRUE(driver.WaitForCounters(
        0, [](const sim::ModuleCounters& c) { return c.FramesReceived >= 5; }, kDeadline));
    bench.Stop();
    driver.ClearModuleFaults(0);
    bench.Wait();
    ASSERT_EQ(events.endedWith.size(), 1u);
    EXPECT_EQ(events.endedWith[0].Code, Status::Interrupted);
    EXPECT_EQ(events.endedWith[0].Phase, Phase::Write);

    options.Count = 1;
    bench.Start(input, options);
    bench.Wait();
    ASSERT_EQ(events.endedWith.size(), 1u);
    EXPECT_EQ(events.endedWith[0].Code, Status::Ok) << events.endedWith[0].Message;
    EXPECT_EQ(driver.Eeprom(0), input.Image);
    EXPECT_EQ(LogRecords().size(), 2u);
}

TEST(BenchInputs, AnImageByItsNameAndEveryProblemOfAFile) {
    TempFolder folder;
    const ImageBytes image = sim::SampleConfiguration();
    WriteBytes(folder / "good.BIN", std::string(image.begin(), image.end()));
    const Loaded<BenchInput> loaded = LoadBenchInput((folder / "good.BIN").string());
    ASSERT_TRUE(std::holds_alternative<BenchInput>(loaded));
    EXPECT_EQ(std::get<BenchInput>(loaded).Image, image);
    EXPECT_EQ(std::get<BenchInput>(loaded).Sha256, Sha256Hex(image));

    WriteBytes(folder / "bad.ini", "[SIM]\nPin=12a\n");
    const Loaded<BenchInput> bad = LoadBenchInput((folder / "bad.ini").string());
    ASSERT_TRUE(std::holds_alternative<InputError>(bad));
    EXPECT_GT(std::get<InputError>(bad).Messages.size(), 1u);
}

} // namespace
} // namespace korva::test
