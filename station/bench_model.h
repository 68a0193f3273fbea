#pragma once
// What the station window shows, without Qt: a tile per cable, numbered in the order the cables
// came and kept in its place for the window's life; the results, newest first; the counts and
// the modules per hour of the run; the run's state and the trace log's trouble. The window
// feeds it the bench's events in batches (an EventInbox's Take) and redraws what changed.
//
// Numbering: the cables first seen in one batch are numbered in port order (ComparePorts),
// after every cable seen before; a cable seen later takes the next number, even when its path
// sorts between others. So a bench whose modules are all plugged in when it starts gets its
// tiles in port order, and no tile ever moves under the operator's eyes.

#include "station/bench_events.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace korva::station {

// A moment: steady for the rate, the wall clock for the results' times of day.
struct Instant {
    std::chrono::steady_clock::time_point Steady;
    std::chrono::system_clock::time_point Wall;

    static Instant Now();
};

enum class TileState : std::uint8_t {
    Waiting,  // no module at this cable
    Working,  // a module being written
    Finished, // its result stays until the module is unplugged
};

struct Tile {
    int Number = 0;   // from 1
    std::string Path; // the cable's USB bus-port path
    TileState State = TileState::Waiting;
    std::string Serial;            // of the module at the cable; empty while waiting
    std::optional<Phase> Transfer; // working: none until its first progress
    std::uint32_t Done = 0;        // pages of the transfer
    std::uint32_t Total = 0;
    ModuleResult Result; // finished
};

// The time the transfer's pages still to go take on the wire; zero unless working.
std::chrono::duration<double> TimeLeft(const Tile& tile);

struct ResultRow {
    std::chrono::system_clock::time_point Time; // when the window took the result
    int Cable = 0;                              // the tile's number
    ModuleResult Result;
};

struct Counts {
    std::size_t Ok = 0;
    std::size_t Failed = 0;
    std::size_t Interrupted = 0; // by Stop: neither ok nor a fault of the module
};

enum class RunState : std::uint8_t { Idle, Running, Stopping };

// What one Apply changed, for the window to redraw.
struct Changes {
    std::vector<std::size_t> Tiles; // indices into Tiles(), ascending, each once; new ones too
    std::size_t NewResults = 0;     // rows added at the front of Results()
    std::size_t NewFailures = 0;    // results neither ok nor interrupted
    bool TraceLog = false;          // TraceLogProblem() changed
    bool Run = false;               // Run() changed
};

class BenchModel {
public:
    static constexpr std::size_t kResultRows = 200;
    // The rate says nothing before this much of a run has passed: a first module after a few
    // seconds would promise hundreds an hour.
    static constexpr std::chrono::seconds kRateWarmUp{60};

    // A run begins (from Idle; false otherwise): counts and the rate start from zero; the tiles
    // and the results stay.
    bool Start(Instant now);
    // Stop was asked for (from Running; false otherwise); RunEnded ends the run.
    bool Stopping();
    Changes Apply(const std::vector<BenchEvent>& events, Instant now);

    const std::vector<Tile>& Tiles() const { return tiles_; }
    // Newest first, at most kResultRows.
    const std::deque<ResultRow>& Results() const { return results_; }
    // Of the run, or of the last run once it has ended.
    const Counts& Counted() const { return counts_; }
    // Modules ended an hour at the pace of the run so far; none before kRateWarmUp of it.
    std::optional<double> PerHour(std::chrono::steady_clock::time_point now) const;
    RunState Run() const { return run_; }
    // Why the trace log cannot be written; empty while it can.
    const std::string& TraceLogProblem() const { return traceLogProblem_; }

private:
    // Numbers the cables first seen in events, in port order.
    void NumberNewCables(const std::vector<BenchEvent>& events, Changes& changes);
    std::size_t TileAt(const std::string& path) const;
    void Take(const ModulePlugged& event, Changes& changes);
    void Take(const ModuleProgress& event, Changes& changes);
    void Take(const ModuleResult& event, Instant now, Changes& changes);
    void Take(const ModuleUnplugged& event, Changes& changes);

    std::vector<Tile> tiles_;
    std::deque<ResultRow> results_;
    Counts counts_;
    RunState run_ = RunState::Idle;
    std::optional<std::chrono::steady_clock::time_point> started_;
    std::optional<std::chrono::steady_clock::time_point> ended_;
    std::string traceLogProblem_;
};

} // namespace korva::station
