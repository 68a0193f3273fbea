// The end line of a run on several modules, and the status words it and the result lines use.

#include "cli/summary.h"

#include "tests/cli/cli_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace korva::test {
namespace {

using korva::ModuleResult;
using korva::Status;

// A result without a serial is named by this path in the summary, as in "at 1-4: busy".
ModuleResult Result(std::string serial, Status code) {
    ModuleResult result;
    result.Serial = std::move(serial);
    result.Path = "1-4";
    result.Code = code;
    return result;
}

// Interrupted results are counted apart from the failed ones and are not named. The ok count is
// said even at 0, while the failed and interrupted parts appear only above 0.
TEST(Summary, CountsAndNamesEachFailure) {
    const struct {
        std::vector<ModuleResult> Results;
        const char* Line;
    } cases[] = {
        {{}, "0 modules: 0 ok"},
        {{Result("KV000001", Status::Ok)}, "1 module: 1 ok"},
        {{Result("KV000001", Status::Ok), Result("KV000007", Status::VerifyMismatch),
          Result("KV000002", Status::Ok)},
         "3 modules: 2 ok, 1 failed (KV000007: verify failed)"},
        {{Result("KV000003", Status::ConnectionLost), Result("", Status::Busy),
          Result("KV000004", Status::Interrupted)},
         "3 modules: 0 ok, 2 failed (KV000003: connection lost, at 1-4: busy), 1 interrupted"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::SummaryLine(c.Results), c.Line);
}

TEST(Summary, RecordKeepsTheCounts) {
    const nlohmann::json record = cli::SummaryRecord(
        {Result("A", Status::Ok), Result("B", Status::NoAnswer), Result("C", Status::Interrupted)});
    EXPECT_EQ(
        record,
        (nlohmann::json{
            {"event", "summary"}, {"modules", 3}, {"ok", 1}, {"failed", 1}, {"interrupted", 1}}));
}

TEST(StatusWords, EachStatusHasWordsOfItsOwnWithoutTokens) {
    std::set<std::string> seen;
    // Runs the numbers from 0 up to Interrupted, so a status numbered above it would go unchecked.
    // The second member of insert's result is false when an earlier status already has the same
    // words.
    for (int code = 0; code <= static_cast<int>(Status::Interrupted); ++code) {
        const std::string words(korva::Words(static_cast<Status>(code)));
        EXPECT_TRUE(seen.insert(words).second) << words;
        EXPECT_EQ(words.find('_'), std::string::npos) << words;
    }
}

class AllOfThree : public CliTest {
protected:
    AllOfThree() : CliTest(3) {}
};

TEST_F(AllOfThree, EndsWithTheSummaryInWordsOrAsARecord) {
    FT_HANDLE held = kNoHandle;
    // Indexes count from 0, so this holds the second module, KV000002, open, and both runs find it
    // busy. It must stay open until the second run is over, or that run would not count a failure.
    ASSERT_EQ(driver.FT_Open(1, &held), FT_OK);
    const std::string file = SaveValues("c.ini", OtherValues());
    const CliRun human = Run({"write", "--all", file});
    const CliRun json = Run({"write", "--all", "--json", file});
    driver.FT_Close(held);
    EXPECT_TRUE(human.Out.ends_with("3 modules: 2 ok, 1 failed (KV000002: busy)\n")) << human.Out;
    // Calling back() on an empty container is undefined, so the test stops here if there are no
    // records.
    ASSERT_FALSE(json.Records().empty());
    // Unlike the line in words, the record keeps interrupted at 0. The demo field comes on top of
    // those SummaryRecord gives.
    EXPECT_EQ(json.Records().back(), (nlohmann::json{{"event", "summary"},
                                                     {"modules", 3},
                                                     {"ok", 2},
                                                     {"failed", 1},
                                                     {"interrupted", 0},
                                                     {"demo", false}}));
}

// At a terminal the station says once, at its start, what it waits for; not at a terminal (a
// script's log), nothing is added.
TEST_F(AllOfThree, AStationAtATerminalSaysOnceWhatItWaitsFor) {
    SaveValues("site.ini", SampleValues());
    constexpr char kWaiting[] = "Waiting for KORVA modules; plug one in. Ctrl-C ends.\n";
    for (const bool terminal : {true, false}) {
        settings.ErrTerminal = terminal;
        const CliRun run = Run({"station", "--count", "3", "@site.ini"});
        EXPECT_EQ(run.Status, 0) << run.Err;
        // Searching backwards from position 0 can match only at the very start, so this is true
        // just when the output begins with the text. The next check looks from position 1 on;
        // together they ask for one copy at a terminal and none otherwise.
        EXPECT_EQ(run.Err.rfind(kWaiting, 0) == 0, terminal) << run.Err;
        EXPECT_EQ(run.Err.find(kWaiting, 1), std::string::npos) << run.Err;
    }
}

} // namespace
} // namespace korva::test
