#pragma once
// A bench's run as a window drives it: the configuration read once at Start, the station on a
// thread of its own, each result appended to the trace log as korva-cli's --log appends it. A
// log that cannot be appended to holds new plug-ins until it can again, and keeps the records
// it owes meanwhile: no result is lost.

#include "config/config_image.h"
#include "link/ft_driver.h"
#include "production/input_files.h"
#include "production/station.h"
#include "production/stop_request.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace korva {

// A configuration to write at the bench: its file, the image it gives and the SHA-256 that
// the records carry (of the file's bytes).
struct BenchInput {
    std::string Path;
    ImageBytes Image{};
    std::string Sha256;
};

// A name ending in ".bin" (in any case) is a raw image; any other a configuration file, read
// strictly and checked as korva-cli's write checks it.
Loaded<BenchInput> LoadBenchInput(const std::string& path);

struct BenchOptions {
    bool Verify = true;
    std::string BackupFolder; // empty: no backup; else "{serial}-{time}.ini" and ".bin" there
    std::string Log;          // the trace log; empty: none
    std::string Tag;          // carried by every record
    int Count = 0;            // end after this many plug-ins; 0: at Stop
    bool Demo = false;        // every record says so
    bool KeepResults = true;  // false: Ended gets no results (a bench that runs for days)
    TransferOptions Transfer{.Retry = true};
    std::chrono::milliseconds Poll = kStationPoll;
};

// The files of a plug-in at the bench: its backup and the backup's image, when asked for.
std::vector<NamedFile> BenchFiles(const BenchOptions& options);

class BenchEvents : public StationEvents {
public:
    // Why the trace log cannot be appended to; empty once every record owed is in it.
    virtual void LogProblem(const std::string& why) = 0;
    // The station has ended (at Stop or at the count), with every plug-in's result (none when
    // the options keep none), and the records the log still could not take (each a line of
    // JSON), so that they are not lost.
    virtual void Ended(const std::vector<ModuleResult>& results,
                       const std::vector<std::string>& unwritten) = 0;
};

class BenchRun {
public:
    // events: called from the station's threads, never from the caller's.
    BenchRun(FtDriver& driver, BenchEvents& events);
    // Stops and waits for the station.
    ~BenchRun();
    BenchRun(const BenchRun&) = delete;
    BenchRun& operator=(const BenchRun&) = delete;

    // Starts the station; every module already plugged in is a new plug-in. A run still going
    // is stopped first.
    void Start(const BenchInput& input, const BenchOptions& options);
    // The modules in flight stop after their frame in flight; Ended follows.
    void Stop();
    // Waits until the station has ended.
    void Wait();
    // From Start until the station has ended (before Ended is told).
    bool Running() const { return running_.load(std::memory_order_acquire); }

private:
    class Station;

    FtDriver& driver_;
    BenchEvents& events_;
    StopRequest stop_;
    std::unique_ptr<Station> station_;
    std::atomic<bool> running_{false};
    std::jthread thread_;
};

} // namespace korva
