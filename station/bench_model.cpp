/*
 * Folds the bench's events into what the station window shows: a tile per cable, the latest
 * results, the counts, the run's state and the trace log's problem. Apply takes a batch, first
 * giving tiles to cables not seen before, then applying the events in order, and returns what
 * changed. Tiles are added but not removed here, so an index into them stays good. Start and
 * Stopping move the run forward, and a RunEnded event brings it back to idle. Times are passed in,
 * not read from a clock on the way.
 */
#include "station/bench_model.h"

#include "station/port_order.h"

#include "link/wire_pace.h"

#include <algorithm>

namespace korva::station {
namespace {

// The backup and the verifying read-back are both reads, so they share a command.
Command TransferOf(Phase phase) {
    return phase == Phase::Write ? Command::ConfigWrite : Command::ConfigRead;
}

const std::string& PathOf(const BenchEvent& event) {
    // Static, since the function returns a reference that must outlive the call.
    static const std::string kNone;
    return std::visit(
        [](const auto& e) -> const std::string& {
            if constexpr (requires { e.Path; })
                return e.Path;
            else
                return kNone;
        },
        event);
}

// The tile as it is with no module at its cable.
Tile Emptied(const Tile& tile) {
    // Starting from a fresh tile drops the serial number, progress and result together; only what
    // belongs to the cable is carried over.
    Tile empty;
    empty.Number = tile.Number;
    empty.Path = tile.Path;
    return empty;
}

} // namespace

// The steady clock measures the run, unaffected when the system time is changed; the wall clock
// dates the result rows.
Instant Instant::Now() {
    return {std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
}

// Covers the current transfer only, not a read-back still to come. With 3 of 8 pages done it is
// the wire time of 5 pages.
std::chrono::duration<double> TimeLeft(const Tile& tile) {
    if (tile.State != TileState::Working || !tile.Transfer)
        return {};
    const std::uint32_t left = tile.Total - std::min(tile.Done, tile.Total);
    return WireTime(PageWire(TransferOf(*tile.Transfer)).Both() * left);
}

bool BenchModel::Start(Instant now) {
    if (run_ != RunState::Idle)
        return false;
    run_ = RunState::Running;
    // Only the counts and times begin anew; tiles and result rows from the previous run stay.
    counts_ = {};
    started_ = now.Steady;
    ended_.reset();
    return true;
}

bool BenchModel::Stopping() {
    if (run_ != RunState::Running)
        return false;
    run_ = RunState::Stopping;
    return true;
}

// Failed and interrupted modules count too: 30 in 900 seconds make 120 an hour. Once the run has
// ended, its end replaces now and the rate stands still.
std::optional<double> BenchModel::PerHour(std::chrono::steady_clock::time_point now) const {
    if (!started_)
        return std::nullopt;
    const std::chrono::duration<double> elapsed = ended_.value_or(now) - *started_;
    if (elapsed < kRateWarmUp)
        return std::nullopt;
    const std::size_t modules = counts_.Ok + counts_.Failed + counts_.Interrupted;
    return static_cast<double>(modules) * 3600.0 / elapsed.count();
}

Changes BenchModel::Apply(const std::vector<BenchEvent>& events, Instant now) {
    Changes changes;
    // Done for the whole batch first, so that numbers follow port order rather than arrival, and
    // each Take for a plug-in, progress or result finds its tile.
    NumberNewCables(events, changes);
    for (const BenchEvent& event : events) {
        std::visit(
            [&](const auto& e) {
                using Event = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<Event, ModuleResult>) {
                    Take(e, now, changes);
                } else if constexpr (std::is_same_v<Event, TraceLogFailed>) {
                    // Compared before the assignment below, so the same message repeated reports
                    // no change.
                    changes.TraceLog |= traceLogProblem_ != e.Message;
                    traceLogProblem_ = e.Message;
                } else if constexpr (std::is_same_v<Event, TraceLogWritable>) {
                    changes.TraceLog |= !traceLogProblem_.empty();
                    traceLogProblem_.clear();
                } else if constexpr (std::is_same_v<Event, RunEnded>) {
                    changes.Run |= run_ != RunState::Idle;
                    // A RunEnded that arrives while idle must not move the recorded end, which
                    // would alter the rate.
                    if (run_ != RunState::Idle)
                        ended_ = now.Steady;
                    run_ = RunState::Idle;
                } else {
                    Take(e, changes);
                }
            },
            event);
    }
    // Several events at one cable list its tile more than once: 2, 0, 2 becomes 0, 2.
    std::sort(changes.Tiles.begin(), changes.Tiles.end());
    changes.Tiles.erase(std::unique(changes.Tiles.begin(), changes.Tiles.end()),
                        changes.Tiles.end());
    return changes;
}

void BenchModel::NumberNewCables(const std::vector<BenchEvent>& events, Changes& changes) {
    std::vector<std::string> fresh;
    for (const BenchEvent& event : events) {
        const std::string& path = PathOf(event);
        const bool module = std::holds_alternative<ModulePlugged>(event) ||
                            std::holds_alternative<ModuleProgress>(event) ||
                            std::holds_alternative<ModuleResult>(event);
        // An unplugging is left out above, so it never creates a tile; the search in fresh keeps a
        // cable with several events from getting two.
        if (module && TileAt(path) == tiles_.size() &&
            std::find(fresh.begin(), fresh.end(), path) == fresh.end())
            fresh.push_back(path);
    }
    std::sort(fresh.begin(), fresh.end(),
              [](const std::string& a, const std::string& b) { return ComparePorts(a, b) < 0; });
    for (std::string& path : fresh) {
        // Taken before the tile is added, so the size is its index: after three tiles the next has
        // index 3 and Number 4.
        changes.Tiles.push_back(tiles_.size());
        Tile& tile = tiles_.emplace_back();
        tile.Number = static_cast<int>(tiles_.size());
        tile.Path = std::move(path);
    }
}

// Returns tiles_.size() when no tile has the path; check for that before indexing unless
// NumberNewCables has seen the event.
std::size_t BenchModel::TileAt(const std::string& path) const {
    return static_cast<std::size_t>(
        std::find_if(tiles_.begin(), tiles_.end(), [&](const Tile& t) { return t.Path == path; }) -
        tiles_.begin());
}

void BenchModel::Take(const ModulePlugged& event, Changes& changes) {
    const std::size_t index = TileAt(event.Path);
    Tile& tile = tiles_[index];
    // Clears what the previous module left, even if its unplugging was never reported.
    tile = Emptied(tile);
    tile.State = TileState::Working;
    tile.Serial = event.Serial;
    changes.Tiles.push_back(index);
}

void BenchModel::Take(const ModuleProgress& event, Changes& changes) {
    const std::size_t index = TileAt(event.Path);
    Tile& tile = tiles_[index];
    // Progress of a module whose result is in came late: the result stands.
    if (tile.State == TileState::Finished && tile.Serial == event.Serial)
        return;
    tile.State = TileState::Working;
    tile.Serial = event.Serial;
    tile.Transfer = event.Transfer;
    tile.Total = event.Total;
    tile.Done = std::min(event.Done, event.Total);
    changes.Tiles.push_back(index);
}

void BenchModel::Take(const ModuleResult& event, Instant now, Changes& changes) {
    const std::size_t index = TileAt(event.Path);
    Tile& tile = tiles_[index];
    tile.State = TileState::Finished;
    tile.Serial = event.Serial;
    tile.Result = event;
    changes.Tiles.push_back(index);

    results_.push_front(ResultRow{now.Wall, tile.Number, event});
    if (results_.size() > kResultRows)
        results_.pop_back();
    // Capped because only kResultRows rows are kept, so no more than that can be new.
    changes.NewResults = std::min(changes.NewResults + 1, kResultRows);
    switch (VerdictOf(event.Code)) {
    case Verdict::Passed:
        ++counts_.Ok;
        break;
    case Verdict::Interrupted:
        ++counts_.Interrupted;
        break;
    case Verdict::Failed:
        ++counts_.Failed;
        ++changes.NewFailures;
        break;
    }
}

void BenchModel::Take(const ModuleUnplugged& event, Changes& changes) {
    // May find no tile, as a departure does not create one.
    const std::size_t index = TileAt(event.Path);
    // A module that left before any other event of it, or one that another has replaced.
    if (index == tiles_.size() || tiles_[index].Serial != event.Serial)
        return;
    tiles_[index] = Emptied(tiles_[index]);
    changes.Tiles.push_back(index);
}

} // namespace korva::station
