// The model behind the station window: tiles numbered once and kept in place, a module's way
// from plugged in to unplugged, the results bounded and newest first, the counts and the rate
// of a run, and the trace log's trouble.

#include "station/bench_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace korva::station;
using korva::Phase;
using korva::Status;
using namespace std::chrono_literals;

const Instant kStart{std::chrono::steady_clock::time_point(1000s),
                     std::chrono::system_clock::time_point(1800000000s)};

Instant After(std::chrono::seconds elapsed) {
    return {kStart.Steady + elapsed, kStart.Wall + elapsed};
}

ModuleResult Result(const std::string& serial, const std::string& path, Status status) {
    const bool ok = status == Status::Ok;
    return {serial, path, status, ok ? "written and verified" : "failed", ok ? "" : "why", 3.2};
}

std::vector<std::string> Paths(const BenchModel& model) {
    std::vector<std::string> paths;
    for (const Tile& tile : model.Tiles()) {
        EXPECT_EQ(tile.Number, static_cast<int>(paths.size()) + 1);
        paths.push_back(tile.Path);
    }
    return paths;
}

TEST(BenchModel, CablesOfOneBatchInPortOrderLaterOnesAppended) {
    BenchModel model;
    const Changes first = model.Apply(
        {ModulePlugged{"KV10", "1-10"}, ModuleProgress{"KV2", "1-2", Phase::Write, 1, 32},
         ModulePlugged{"KV9", "1-9"}, ModulePlugged{"KV23", "1-2.3"}, ModulePlugged{"KV9", "1-9"}},
        kStart);
    EXPECT_EQ(Paths(model), (std::vector<std::string>{"1-2", "1-2.3", "1-9", "1-10"}));
    EXPECT_EQ(first.Tiles, (std::vector<std::size_t>{0, 1, 2, 3}));

    // A cable that comes later sorts between the others but takes the next number; the
    // tiles that were there keep theirs, through their modules leaving and coming back.
    model.Apply({ModuleUnplugged{"KV9", "1-9"}, ModulePlugged{"KV5", "1-5"}}, After(5s));
    model.Apply({ModulePlugged{"KV99", "1-9"}, ModulePlugged{"KV1", "1-1"}}, After(9s));
    EXPECT_EQ(Paths(model),
              (std::vector<std::string>{"1-2", "1-2.3", "1-9", "1-10", "1-5", "1-1"}));
    EXPECT_EQ(model.Tiles()[2].Serial, "KV99");

    // Events of the run and a module leaving that was never seen make no tile.
    model.Apply({ModuleUnplugged{"KV7", "3-1"}, TraceLogFailed{"x"}, RunEnded{}}, After(10s));
    EXPECT_EQ(model.Tiles().size(), 6u);
}

TEST(BenchModel, AModuleFromPlugInToUnplug) {
    BenchModel model;
    model.Apply({ModulePlugged{"KV3", "1-3"}}, kStart);
    const Tile& tile = model.Tiles().front();
    EXPECT_EQ(tile.State, TileState::Working);
    EXPECT_EQ(tile.Serial, "KV3");
    EXPECT_FALSE(tile.Transfer);
    EXPECT_EQ(TimeLeft(tile).count(), 0);

    // Pages left at the wire's pace: a whole 32-page transfer is 1.6 s, a read as a write.
    model.Apply({ModuleProgress{"KV3", "1-3", Phase::Backup, 0, 32}}, kStart);
    EXPECT_DOUBLE_EQ(TimeLeft(tile).count(), 1.6);
    model.Apply({ModuleProgress{"KV3", "1-3", Phase::Write, 12, 32}}, kStart);
    EXPECT_EQ(tile.Transfer, Phase::Write);
    EXPECT_EQ(tile.Done, 12u);
    EXPECT_DOUBLE_EQ(TimeLeft(tile).count(), 1.0);
    model.Apply({ModuleProgress{"KV3", "1-3", Phase::Verify, 24, 32}}, kStart);
    EXPECT_DOUBLE_EQ(TimeLeft(tile).count(), 0.4);

    // The result stays, late progress or not, until the module leaves.
    model.Apply({Result("KV3", "1-3", Status::VerifyMismatch),
                 ModuleProgress{"KV3", "1-3", Phase::Verify, 32, 32}},
                kStart);
    EXPECT_EQ(tile.State, TileState::Finished);
    EXPECT_EQ(tile.Result.Code, Status::VerifyMismatch);
    EXPECT_EQ(tile.Result.Message, "why");
    EXPECT_EQ(TimeLeft(tile).count(), 0);

    // Another module's leaving at this cable is old news; this one's empties the tile.
    model.Apply({ModuleUnplugged{"KV2", "1-3"}}, kStart);
    EXPECT_EQ(tile.State, TileState::Finished);
    const Changes left = model.Apply({ModuleUnplugged{"KV3", "1-3"}}, kStart);
    EXPECT_EQ(left.Tiles, std::vector<std::size_t>{0});
    EXPECT_EQ(tile.State, TileState::Waiting);
    EXPECT_EQ(tile.Serial, "");
    EXPECT_EQ(tile.Number, 1);
    EXPECT_EQ(tile.Path, "1-3");
}

TEST(BenchModel, ProgressBeyondItsTotalIsHeldAtTheTotal) {
    BenchModel model;
    model.Apply({ModuleProgress{"KV1", "1-1", Phase::Write, 40, 32}}, kStart);
    EXPECT_EQ(model.Tiles().front().Done, 32u);
    EXPECT_EQ(TimeLeft(model.Tiles().front()).count(), 0);
    model.Apply({ModuleProgress{"KV1", "1-1", Phase::Write, 0, 0}}, kStart);
    EXPECT_EQ(TimeLeft(model.Tiles().front()).count(), 0);
}

TEST(BenchModel, ResultsNewestFirstBoundedWhileTheCountsGoOn) {
    BenchModel model;
    model.Start(kStart);
    std::vector<BenchEvent> events;
    for (int i = 0; i < 250; ++i)
        events.push_back(Result("KV" + std::to_string(i), "1-" + std::to_string(i % 4 + 1),
                                i % 10 == 0 ? Status::ConnectionLost : Status::Ok));
    events.push_back(Result("KVX", "1-1", Status::Interrupted));
    const Changes changes = model.Apply(events, After(60s));
    EXPECT_EQ(changes.NewResults, BenchModel::kResultRows);
    EXPECT_EQ(changes.NewFailures, 25u);
    ASSERT_EQ(model.Results().size(), BenchModel::kResultRows);
    EXPECT_EQ(model.Results().front().Result.Serial, "KVX");
    EXPECT_EQ(model.Results()[1].Result.Serial, "KV249");
    EXPECT_EQ(model.Results()[1].Cable, 2);                  // 1-2
    EXPECT_EQ(model.Results().back().Result.Serial, "KV51"); // 251 in all
    EXPECT_EQ(model.Results().front().Time, After(60s).Wall);
    EXPECT_EQ(model.Counted().Ok, 225u);
    EXPECT_EQ(model.Counted().Failed, 25u);
    EXPECT_EQ(model.Counted().Interrupted, 1u);

    // An interrupted module is no failure to sound.
    EXPECT_EQ(model.Apply({Result("KVY", "1-1", Status::Interrupted)}, After(61s)).NewFailures, 0u);
}

TEST(BenchModel, ARunCountsAndRatesFromItsStart) {
    BenchModel model;
    EXPECT_FALSE(model.PerHour(kStart.Steady));
    model.Apply({Result("KV0", "1-1", Status::Ok)}, kStart); // before any run
    EXPECT_FALSE(model.Stopping());

    EXPECT_TRUE(model.Start(kStart));
    EXPECT_FALSE(model.Start(kStart));
    EXPECT_EQ(model.Run(), RunState::Running);
    EXPECT_EQ(model.Counted().Ok, 0u);
    EXPECT_EQ(model.Results().size(), 1u);

    for (int minute = 1; minute <= 30; ++minute)
        model.Apply({Result("KV" + std::to_string(minute), "1-1", Status::Ok)},
                    After(std::chrono::minutes(minute)));
    EXPECT_FALSE(model.PerHour(kStart.Steady + BenchModel::kRateWarmUp - 1s));
    EXPECT_DOUBLE_EQ(*model.PerHour(kStart.Steady + 30min), 60.0);
    EXPECT_DOUBLE_EQ(*model.PerHour(kStart.Steady + 60min), 30.0);

    // Stopping, then ended: the rate stays that of the run.
    EXPECT_TRUE(model.Stopping());
    EXPECT_EQ(model.Run(), RunState::Stopping);
    const Changes ended = model.Apply({RunEnded{}}, After(45min));
    EXPECT_TRUE(ended.Run);
    EXPECT_EQ(model.Run(), RunState::Idle);
    EXPECT_DOUBLE_EQ(*model.PerHour(kStart.Steady + 10h), 40.0);
    EXPECT_FALSE(model.Apply({RunEnded{}}, After(46min)).Run);

    // The next run starts from nothing; the results of the last stay listed.
    EXPECT_TRUE(model.Start(After(50min)));
    EXPECT_EQ(model.Counted().Ok, 0u);
    EXPECT_EQ(model.Results().size(), 31u);
    EXPECT_FALSE(model.PerHour(kStart.Steady + 50min + BenchModel::kRateWarmUp - 1s));
    EXPECT_DOUBLE_EQ(*model.PerHour(kStart.Steady + 50min + BenchModel::kRateWarmUp), 0.0);
}

TEST(BenchModel, TheTraceLogsTroubleComesAndGoes) {
    BenchModel model;
    Changes changes = model.Apply({TraceLogFailed{"trace.jsonl: No space left on device"}}, kStart);
    EXPECT_TRUE(changes.TraceLog);
    EXPECT_EQ(model.TraceLogProblem(), "trace.jsonl: No space left on device");
    EXPECT_FALSE(
        model.Apply({TraceLogFailed{"trace.jsonl: No space left on device"}}, kStart).TraceLog);
    changes = model.Apply({TraceLogWritable{}}, kStart);
    EXPECT_TRUE(changes.TraceLog);
    EXPECT_EQ(model.TraceLogProblem(), "");
    EXPECT_FALSE(model.Apply({TraceLogWritable{}}, kStart).TraceLog);
}

TEST(BenchEvents, OnlyOkPassesAndOnlyAStopHalts) {
    // Every status there is: any but these two is a module that is not right.
    for (int code = 0; code <= static_cast<int>(Status::Interrupted); ++code) {
        const auto status = static_cast<Status>(code);
        const Verdict expected = status == Status::Ok            ? Verdict::Passed
                                 : status == Status::Interrupted ? Verdict::Interrupted
                                                                 : Verdict::Failed;
        EXPECT_EQ(VerdictOf(status), expected) << Token(status);
    }
}

} // namespace
