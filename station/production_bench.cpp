/*
 * Carries the window's Check, Start, Stop and Finish to a BenchRun and its callbacks back as
 * events. Check and Start load the file the same way, so both describe a bad file in the same
 * words. A Start either returns why it refused or leaves run_ going, whose callbacks then push to
 * inbox_. That pointer changes only between runs, after Stop and Wait, and the inbox must outlive
 * the run that reports to it.
 */
#include "station/production_bench.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace korva::station {
namespace {

// How the production layer names a verify's mismatch, and how the window says it.
constexpr std::string_view kReadBackDiffers = "read-back differs: ";

// A file that loads gives its digest and no problems, one that doesn't gives at least one problem.
// The fallback text matters: an empty list would read as a file that may be started.
ConfigurationCheck CheckOf(const Loaded<BenchInput>& loaded) {
    if (const auto* input = std::get_if<BenchInput>(&loaded))
        return {input->Sha256, {}};
    const InputError& error = std::get<InputError>(loaded);
    return {{},
            error.Messages.empty() ? std::vector<std::string>{"cannot be read"} : error.Messages};
}

// Puts the problems on one line for Start's answer: "a" and "b" become "a; b", and no lines give
// an empty text.
std::string Joined(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : "; ") + line;
    return joined;
}

} // namespace

ModuleResult ShownResult(const korva::ModuleResult& result) {
    ModuleResult shown{result.Serial,  result.Path,   result.Code, std::string(Words(result.Code)),
                       result.Message, result.Seconds};
    // A success is worded by its last phase: only a run that ended in Verify may claim that the
    // module was verified.
    if (result.Code == Status::Ok)
        shown.Words = result.Phase == korva::Phase::Verify ? "written and verified" : "written";
    else if (result.Code == Status::VerifyMismatch && shown.Message.starts_with(kReadBackDiffers))
        shown.Message = shown.Message.substr(kReadBackDiffers.size()) + " differs";
    else if (result.Phase != korva::Phase::None && result.Code != Status::VerifyMismatch)
        shown.Words += WhereItStopped(result);
    return shown;
}

std::string MakeFolders(const std::string& folder) {
    if (folder.empty())
        return {};
    std::filesystem::path made;
    // Goes down from the top: for "/a/b" it tries "/", "/a" and "/a/b", as mkdir makes one level
    // at a time. Levels that exist answer EEXIST and are passed over.
    for (const std::filesystem::path& part : std::filesystem::path(folder)) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot create the folder " + made.string() + ": " + std::strerror(errno);
    }
    // EEXIST also comes when a plain file has that name, so the last level is checked to be a
    // folder.
    std::error_code error;
    if (!std::filesystem::is_directory(made, error))
        return made.string() + " is no folder";
    return {};
}

ProductionBench::ProductionBench(FtDriver& driver, bool demo, std::function<void()> started)
    : demo_(demo), started_(std::move(started)), run_(driver, *this) {}

ConfigurationCheck ProductionBench::Check(const std::string& configuration) {
    return CheckOf(LoadBenchInput(configuration));
}

std::string ProductionBench::Start(const BenchSettings& settings, EventInbox& inbox) {
    // Read once more: what is written is the file as it is now, not as it was checked.
    const Loaded<BenchInput> loaded = LoadBenchInput(settings.Configuration);
    // Each refusal returns before the run that may be going is stopped, so a refused Start leaves
    // it and its inbox as they were.
    if (std::holds_alternative<InputError>(loaded))
        return Joined(CheckOf(loaded).Problems);
    // A log path without a folder part has an empty parent, for which MakeFolders creates nothing
    // and reports no problem.
    if (!settings.TraceLog.empty())
        if (std::string problem =
                MakeFolders(std::filesystem::path(settings.TraceLog).parent_path().string());
            !problem.empty())
            return "the trace log's folder: " + problem;
    BenchOptions options;
    options.Verify = settings.Verify;
    // A folder may stay chosen while backups are off, so it is passed on only when they are on.
    if (settings.Backup)
        options.BackupFolder = settings.BackupFolder;
    options.Log = settings.TraceLog;
    options.Tag = settings.Tag;
    options.Count = settings.Count;
    options.Demo = demo_;
    // Each result reaches the window as it comes: the run keeps none for its end.
    options.KeepResults = false;
    // The callbacks of the run before use inbox_ without a lock, so that run must have ended
    // before the pointer changes.
    run_.Stop();
    run_.Wait();
    inbox_ = &inbox;
    // Before the station's first look at the cables: a demo's modules arrive from now on.
    if (started_)
        started_();
    run_.Start(std::get<BenchInput>(loaded), options);
    return {};
}

void ProductionBench::Stop() {
    run_.Stop();
}

// Blocks until the run has ended. After it returns no callback of that run uses the inbox, so the
// caller may then destroy it.
void ProductionBench::Finish() {
    run_.Stop();
    run_.Wait();
}

void ProductionBench::Progress(const korva::ModuleResult& where, const korva::Progress& progress) {
    inbox_->Push(
        ModuleProgress{where.Serial, where.Path, where.Phase, progress.Done, progress.Total});
}

void ProductionBench::Plugged(const ListedDevice& device) {
    inbox_->Push(ModulePlugged{device.Serial, device.Path});
}

void ProductionBench::Unplugged(const ListedDevice& device) {
    inbox_->Push(ModuleUnplugged{device.Serial, device.Path});
}

void ProductionBench::Result(const korva::ModuleResult& result) {
    inbox_->Push(ShownResult(result));
}

// An empty reason means that the log can be written again, which takes the window's banner down.
void ProductionBench::LogProblem(const std::string& why) {
    if (why.empty())
        inbox_->Push(TraceLogWritable{});
    else
        inbox_->Push(TraceLogFailed{why});
}

void ProductionBench::Ended(const std::vector<korva::ModuleResult>&,
                            const std::vector<std::string>& unwritten) {
    // Written to standard error before the event is pushed, so the records are kept there even
    // when the window is closing and no longer takes events.
    if (!unwritten.empty()) {
        std::fprintf(stderr, "korva-station: the trace log could not take %zu record%s:\n",
                     unwritten.size(), unwritten.size() == 1 ? "" : "s");
        for (const std::string& record : unwritten)
            std::fprintf(stderr, "%s\n", record.c_str());
        std::fflush(stderr);
    }
    inbox_->Push(RunEnded{unwritten});
}

} // namespace korva::station
