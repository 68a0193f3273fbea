/*
 * Runs a station on a thread of its own and, when a log is named, appends a trace record for each
 * result. The input and options become a plan for RunStation, which reports back through Station;
 * Station passes the events on and queues the records the log refuses. Until a retry clears a log
 * problem, the plan's Hold answers true. Start, Stop and Wait control the thread, and records
 * still unwritten at the end go out with Ended.
 */
#include "production/bench_run.h"

#include "production/file_plan.h"
#include "production/sha256.h"
#include "production/trace_log.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>

namespace korva {

// A .bin file, in either letter case, is the image itself and is hashed over those bytes. Any
// other file is encoded into Image but hashed over its text, so the two kinds of hash cannot be
// compared.
Loaded<BenchInput> LoadBenchInput(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".bin") {
        const Loaded<ImageBytes> image = LoadRawImage(path);
        if (const InputError* error = std::get_if<InputError>(&image))
            return *error;
        const ImageBytes& bytes = std::get<ImageBytes>(image);
        return BenchInput{path, bytes, Sha256Hex(bytes)};
    }
    BenchInput input{path, {}, {}};
    const Loaded<ConfigurationFile> file = LoadAndEncode(path, false, input.Image);
    if (const InputError* error = std::get_if<InputError>(&file))
        return *error;
    input.Sha256 = Sha256Hex(std::get<ConfigurationFile>(file).Text);
    return input;
}

// Both files share one stem, so a backup and its image can be matched by name. Without a backup
// folder the plan has no files.
std::vector<NamedFile> BenchFiles(const BenchOptions& options) {
    if (options.BackupFolder.empty())
        return {};
    const std::filesystem::path folder(options.BackupFolder);
    const std::string name = std::string(kSerialField) + "-" + std::string(kTimeField);
    return {{"the backup", (folder / (name + ".ini")).string(), FileUse::Created, false,
             FileKind::Backup},
            {"the backup's image", (folder / (name + ".bin")).string(), FileUse::Created, false,
             FileKind::BackupImage}};
}

// One run of the station: its events passed on, each result's record appended to the log, and
// the records the log could not take kept until it can.
class BenchRun::Station final : public StationEvents {
public:
    Station(BenchEvents& events, const BenchInput& input, const BenchOptions& options)
        : events_(events), options_(options), context_{options.Tag, input.Path, input.Sha256} {
        plan_.Op = WriteOperation(input.Image, options.Verify);
        plan_.Count = options.Count;
        plan_.Files = BenchFiles(options);
        plan_.Transfer = options.Transfer;
        plan_.Poll = options.Poll;
        plan_.KeepResults = options.KeepResults;
        // The callback keeps this pointer, so the Station must stay at one address while the plan
        // is in use.
        plan_.Hold = [this] { return Holding(); };
    }

    // Every plug-in's result, and the records the log still could not take.
    std::pair<std::vector<ModuleResult>, std::vector<std::string>> Run(FtDriver& driver,
                                                                       const StopRequest& stop) {
        // A log that cannot be appended to holds the first plug-in too.
        if (!options_.Log.empty())
            if (std::string problem = LogProblem(); !problem.empty())
                SayLog(std::move(problem));
        std::vector<ModuleResult> results = RunStation(driver, plan_, *this, stop);
        AppendOwed();
        std::vector<std::string> unwritten;
        for (const nlohmann::json& record : owed_)
            unwritten.push_back(TraceLine(record));
        return {std::move(results), std::move(unwritten)};
    }

    void Progress(const ModuleResult& where, const korva::Progress& progress) override {
        events_.Progress(where, progress);
    }
    void Difference(const ModuleResult& where, const Field& field,
                    const std::optional<std::string>& file,
                    const std::optional<std::string>& module) override {
        events_.Difference(where, field, file, module);
    }
    void Data(std::string bytes) override { events_.Data(std::move(bytes)); }
    void Plugged(const ListedDevice& device) override { events_.Plugged(device); }
    void Unplugged(const ListedDevice& device) override { events_.Unplugged(device); }

    // The record goes in first: a result shown is a result traced, or one the log owes.
    void Result(const ModuleResult& result) override {
        if (!options_.Log.empty()) {
            owed_.push_back(TraceRecord(ResultRecord(result, options_.Demo), context_));
            AppendOwed();
        }
        events_.Result(result);
    }

private:
    // The station's thread, at each poll: true while the log owes records or cannot be
    // appended to.
    bool Holding() {
        if (problem_.empty())
            return false;
        // With nothing owed, no append would show whether the log has recovered, so its path is
        // checked instead.
        if (owed_.empty()) {
            std::string problem = LogProblem();
            if (!problem.empty()) {
                SayLog(std::move(problem));
                return true;
            }
            SayLog({});
        }
        AppendOwed();
        return !problem_.empty();
    }

    // Oldest first, and a record leaves the queue only once appended, so the log keeps the order
    // of the results. With three owed and the second append failing, the message says 2 records
    // wait.
    void AppendOwed() {
        while (!owed_.empty()) {
            if (const std::error_code error = AppendTrace(options_.Log, owed_.front())) {
                SayLog("cannot append to " + options_.Log + ": " + error.message() + "; " +
                       std::to_string(owed_.size()) +
                       (owed_.size() == 1 ? " record waits" : " records wait"));
                return;
            }
            owed_.pop_front();
        }
        SayLog({});
    }

    std::string LogProblem() const {
        return PlanProblem({{"the log", options_.Log, FileUse::Appended}});
    }

    // An unchanged problem is told once, not at every poll; a new count of waiting records changes
    // the text and is told again. An empty text tells the client that the problem has cleared.
    void SayLog(std::string problem) {
        if (problem == problem_)
            return;
        problem_ = std::move(problem);
        events_.LogProblem(problem_);
    }

    BenchEvents& events_;
    BenchOptions options_;
    TraceContext context_;
    StationPlan plan_;
    std::deque<nlohmann::json> owed_;
    std::string problem_;
};

BenchRun::BenchRun(FtDriver& driver, BenchEvents& events) : driver_(driver), events_(events) {}

BenchRun::~BenchRun() {
    Stop();
    Wait();
}

// The old run is joined before anything is reset: clearing the stop request earlier could make its
// thread miss it, and replacing station_ would destroy an object still in use.
void BenchRun::Start(const BenchInput& input, const BenchOptions& options) {
    Stop();
    Wait();
    stop_.Clear();
    station_ = std::make_unique<Station>(events_, input, options);
    // Set before the thread exists, so a run that ends at once cannot have its false overwritten.
    running_.store(true, std::memory_order_release);
    thread_ = std::jthread([this] {
        const auto [results, unwritten] = station_->Run(driver_, stop_);
        // Cleared before Ended, so a client that looks during that event finds the run over.
        running_.store(false, std::memory_order_release);
        events_.Ended(results, unwritten);
    });
}

void BenchRun::Stop() {
    stop_.Request();
}

// Must not be called from Ended, which runs on the very thread that is joined here.
void BenchRun::Wait() {
    if (thread_.joinable())
        thread_.join();
}

} // namespace korva
