/*
 * Defines the program's subcommands as a table of functions, and most of the functions it points
 * to. A row can add options, reject misuse, name the files, prepare the input and run. Preparation
 * takes only the arguments and gives an operation with its trace context, or an InputError; the
 * run function finds both in the CommandRun. Commands that work on chosen modules share
 * RunOnModules, which picks targets, checks the file plan, runs the operation on one thread per
 * module and then logs and reports in target order. The station command reuses write's files and
 * preparation but has a run function of its own.
 */
#include "cli/commands.h"

#include "cli/interrupt.h"
#include "cli/records.h"
#include "cli/station.h"
#include "cli/summary.h"
#include "link/device_findings.h"
#include "link/device_session.h"
#include "production/output_files.h"
#include "production/sha256.h"
#include "production/trace_log.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <limits>
#include <thread>

namespace korva::cli {
namespace {

// Null when loading succeeded, and then std::get<0> gives the value. The pointer refers into
// loaded, so callers return a copy of the error while loaded is still alive.
template <class T> const InputError* ErrorOf(const Loaded<T>& loaded) {
    return std::get_if<InputError>(&loaded);
}

// Ties the run's tag to the input's path and hash for the log record; read passes both empty, as
// it has no input file.
TraceContext Traced(const Arguments& a, std::string path, std::string sha256) {
    return {a.Tag, std::move(path), std::move(sha256)};
}

// CLI11 keeps a reference to a.File and fills it during parsing, so the Arguments must outlive the
// parse. The same holds for the other functions that add options.
void AddFile(CLI::App& command, Arguments& a) {
    command.add_option("file", a.File, "The configuration file")->required();
}

// The KORVA modules the command may run on: every one with --all, else the chosen device when
// it is one.
std::vector<ListedDevice> Targets(const std::vector<ListedDevice>& devices, bool all,
                                  const DeviceChoice& device) {
    // Stays empty when nothing matches or the chosen device is not a module; RunOnModules turns
    // that into a not-found result.
    std::vector<ListedDevice> modules;
    if (all) {
        std::ranges::copy_if(devices, std::back_inserter(modules),
                             [](const ListedDevice& d) { return d.IsModule; });
    } else if (const std::optional<int> position = Choose(devices, device);
               position && devices[*position].IsModule) {
        modules.push_back(devices[*position]);
    }
    return modules;
}

// "KV000001 at 1-1, KV000002 at 1-2", or "none".
std::string ModuleNames(const std::vector<ListedDevice>& devices) {
    std::string names;
    for (const ListedDevice& d : devices)
        if (d.IsModule)
            names += (names.empty() ? "" : ", ") + DeviceName(d.Serial, d.Path);
    return names.empty() ? "none" : names;
}

// "2 KORVA modules found: KV000001 at 1-1, KV000002 at 1-2", then what keeps the devices
// found from use: a module held by another program, a device that could not be read.
std::string ModulesFound(const std::string& found, const std::vector<ListedDevice>& devices) {
    std::vector<std::string> clauses = {found + ": " + ModuleNames(devices)};
    std::ranges::move(WhatStandsInTheWay(devices), std::back_inserter(clauses));
    return Joined(clauses);
}

// With no module at all, what was seen instead ("no KORVA module found; no FTDI device is
// plugged in"); else which modules there are besides the one asked for.
std::string NotFound(const std::vector<ListedDevice>& devices) {
    // The test is whether any module is present, not whether the requested one is. With a module
    // at 1-1 and another one asked for, the answer is the list of modules at the end.
    if (std::ranges::none_of(devices, &ListedDevice::IsModule)) {
        std::vector<std::string> clauses = {Say(Finding::NoModule)};
        std::ranges::move(WhatWasSeen(devices), std::back_inserter(clauses));
        return Joined(clauses);
    }
    return "no such KORVA module; " + ModulesFound("KORVA modules found", devices);
}

// --expect N: true when it is not given or N KORVA modules are found; else says so, naming the
// modules found and what keeps devices from use.
bool FoundAsExpected(CommandRun& run, const std::vector<ListedDevice>& devices,
                     const std::vector<ListedDevice>& modules) {
    const int expected = run.Args.Expect;
    // A negative number means the option was not given, and testing it first keeps the cast from
    // wrapping. --expect 0 passes when there is no target, and RunOnModules then still reports not
    // found.
    if (expected < 0 || modules.size() == static_cast<std::size_t>(expected))
        return true;
    const std::string text =
        "--expect " + std::to_string(expected) + ": " +
        ModulesFound(std::to_string(modules.size()) +
                         (modules.size() == 1 ? " KORVA module found" : " KORVA modules found"),
                     devices);
    run.Report.Error(text, ExpectRecord(expected, modules, text));
    return false;
}

} // namespace

// Appends one result to the --log file, or does nothing without one. status is only ever raised
// here, so the caller's worse code survives.
void Log(CommandRun& run, const ModuleResult& result, int& status) {
    const std::string& log = run.Args.Log;
    if (log.empty())
        return;
    const nlohmann::json record = TraceRecord(run.Report.ResultRecord(result), run.Input.Trace);
    // An error_code is true on failure. The whole record then goes into the error message, so that
    // it is not lost with the failed append.
    if (const std::error_code error = AppendTrace(log, record)) {
        run.Report.Error("cannot append to " + log + ": " + error.message() +
                         "; the record: " + TraceLine(record));
        status = std::max(status, kExitFailure);
    }
}

namespace {

// The prepared operation on each target module in parallel; a result and a log record each.
int RunOnModules(CommandRun& run) {
    const Arguments& a = run.Args;
    const std::vector<ListedDevice> devices = ListDevices(run.Driver);
    const std::vector<ListedDevice> targets = Targets(devices, a.All, run.Device);
    // Both this check and the file plan's come before any operation starts, so a wrong count or a
    // bad file name leaves the modules untouched.
    if (!FoundAsExpected(run, devices, targets))
        return kExitFailure;
    // Each module's files are named here once, checked, and handed to its operation.
    const std::vector<NamedFile> plan = PlanFiles(RunFiles(run.Self, a), targets, {run.Stamp});
    if (const std::string problem = PlanProblem(plan); !problem.empty()) {
        run.Report.Error(problem, UsageRecord(problem));
        return kExitUsage;
    }
    const ModuleOperation& operation = *run.Input.Operation;
    // One slot per target, and at least one so that "not found" has a result to stand in. The
    // vector must keep its size once the threads run, since each writes to its own element without
    // a lock.
    std::vector<ModuleResult> results(std::max<std::size_t>(targets.size(), 1));
    if (targets.empty()) {
        results[0].Operation = operation.Does();
        results[0].Code = Status::NotFound;
        results[0].Message = NotFound(devices);
    } else {
        // The jthreads join when this block ends, so the code below reads finished results. Moving
        // the vector out of the block would let it read them too early.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < targets.size(); ++i)
            threads.emplace_back([&, i] {
                // i is captured by value because the loop goes on changing it; the rest is by
                // reference and outlives the threads. The operation and the report are shared by
                // all of them.
                results[i] = RunOperation(run.Driver, targets[i], operation,
                                          FilesOfModule(plan, static_cast<int>(i)), run.Report,
                                          run.Settings.Transfer, Interrupt());
            });
    }
    // A result is not ok when its data or records could not reach standard output. Only data
    // is waited for: it is the result, but progress behind a reader that stopped reading must
    // not hold the log's records.
    const bool dataWritten = !DataOnStandardOutput(run.Self, a) || run.Report.Flush();
    // Flush is called only when data goes to standard output; a failure already noted counts
    // either way. This precedes the logging loop so that the log holds the corrected results.
    if (!dataWritten || run.Report.OutputFailed())
        for (ModuleResult& result : results)
            if (result.Code == Status::Ok) {
                // Only results that were ok are changed: a module that failed keeps its own code
                // and message.
                result.Code = Status::OutputFailed;
                result.Message = run.Report.OutputFailure();
            }
    int status = kExitOk;
    for (const ModuleResult& result : results) {
        // A failed append raises status, and the maximum below keeps it even when this result is
        // ok.
        Log(run, result, status);
        run.Report.Result(result);
        status = std::max(status, ExitCode(result.Code));
    }
    // With --all and no module found, the summary is made from the single not-found result.
    if (a.All)
        run.Report.Record(SummaryRecord(results), SummaryLine(results));
    return status;
}

// list

// A field of a list row: "-" for one the device does not give.
std::string Field(const std::string& text) {
    return text.empty() ? "-" : text;
}

// "0  1-1  KV000001  KORVA  module  busy"; a device whose name could not be read says so in
// place of its name.
std::string ListRow(const ListedDevice& d) {
    const std::string name =
        d.Readable ? Field(d.Description) : std::string(Label(Finding::UnreadableDevices));
    std::string row =
        std::to_string(d.Position) + "  " + Field(d.Path) + "  " + Field(d.Serial) + "  " + name;
    if (d.IsModule)
        row += "  module";
    if (d.Busy)
        row += "  " + std::string(Label(Finding::InUse));
    return row;
}

// Targets is asked for all modules whatever the arguments say, so --expect counts every module
// plugged in and a chosen device plays no part.
int RunList(CommandRun& run) {
    const std::vector<ListedDevice> devices = ListDevices(run.Driver);
    if (!FoundAsExpected(run, devices, Targets(devices, true, run.Device)))
        return kExitFailure;
    // An empty list is not a failure: the message is reported, the closing record gets a count of
    // 0 and the exit code stays ok.
    if (devices.empty())
        run.Report.Error(Say(Finding::NoFtdiDevice));
    for (const ListedDevice& d : devices)
        run.Report.Record({{"event", "device"},
                           {"position", d.Position},
                           {"path", d.Path},
                           {"serial", d.Serial},
                           {"description", d.Description},
                           {"module", d.IsModule},
                           {"busy", d.Busy},
                           {"readable", d.Readable}},
                          ListRow(d));
    run.Report.JsonOnly(ListRecord(devices.size()));
    return kExitOk;
}

// read

void AddReadOptions(CLI::App& command, Arguments& a) {
    command.add_option("-o,--output", a.Output, "The configuration file (- for standard output)")
        ->required();
    command.add_option("--image", a.Image, "Also write the raw 1024-byte image here");
}

// -o is the one file flagged as possibly standard output, which is what DataOnStandardOutput looks
// for. Without --image its entry remains, with an empty name.
std::vector<NamedFile> ReadFiles(const Arguments& a) {
    return {{"-o", a.Output, FileUse::Replaced, true, FileKind::Configuration},
            {"--image", a.Image, FileUse::Replaced, false, FileKind::Image}};
}

// There is nothing to load, so this cannot return an InputError.
Loaded<Prepared> PrepareRead(const Arguments& a) {
    return Prepared{ReadOperation(), Traced(a, {}, {})};
}

// write

void AddWriteOptions(CLI::App& command, Arguments& a) {
    // Not required here, because --image can take its place; WriteMisuse and StationMisuse insist
    // on exactly one of the two.
    command.add_option("file", a.File, "The configuration file");
    command.add_option("--image", a.Image, "A raw 1024-byte image to write instead");
    command.add_flag("--no-verify", a.NoVerify, "Do not read the module back");
    command.add_option("--backup", a.Backup,
                       "First read the module into this file, and its image beside it (.bin)");
}

std::string WriteMisuse(const Arguments& a) {
    // Equal emptiness means both or neither were given. With a file and no image the comparison is
    // false == true, and the command goes on.
    if (a.File.empty() == a.Image.empty())
        return "write takes a configuration file or --image FILE.bin, one of them";
    return {};
}

// The first entry is whichever input was given, which relies on the misuse check having left
// exactly one. Backups are Created, not Replaced, and the image's name is derived only when there
// is a backup name to derive it from.
std::vector<NamedFile> WriteFiles(const Arguments& a) {
    return {{a.Image.empty() ? "the file to write" : "--image", a.Image.empty() ? a.File : a.Image,
             FileUse::Read, false, FileKind::Input},
            {"--backup", a.Backup, FileUse::Created, false, FileKind::Backup},
            {"the backup's image (its name with .bin)",
             a.Backup.empty() ? "" : ImageBeside(a.Backup), FileUse::Created, false,
             FileKind::BackupImage}};
}

// The hash covers the input as given: the raw bytes of an image, but the text of a configuration
// file and not the image encoded from it.
Loaded<Prepared> PrepareWrite(const Arguments& a) {
    if (!a.Image.empty()) {
        const auto image = LoadRawImage(a.Image);
        if (const InputError* error = ErrorOf(image))
            return *error;
        return Prepared{WriteOperation(std::get<0>(image), !a.NoVerify),
                        Traced(a, a.Image, Sha256Hex(std::get<0>(image)))};
    }
    // Filled by LoadAndEncode, and used only once the error check has passed.
    ImageBytes image{};
    const auto file = LoadAndEncode(a.File, a.Lenient, image);
    if (const InputError* error = ErrorOf(file))
        return *error;
    return Prepared{WriteOperation(image, !a.NoVerify),
                    Traced(a, a.File, Sha256Hex(std::get<0>(file).Text))};
}

// station

void AddStationOptions(CLI::App& command, Arguments& a) {
    // Takes write's options unchanged, so that WriteFiles and PrepareWrite serve station as well.
    AddWriteOptions(command, a);
    command.add_option("--count", a.Count, "End after N modules (default: at Ctrl-C)")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()))
        ->option_text("N");
}

// Every plug-in's backup is a file of its own: "{serial}" tells modules apart and "{time}" the
// plug-ins of one module (plugged in again, perhaps half written, or a clone of its chip).
struct BackupField {
    // Field is the text a backup name must contain. Why ends the error sentence right after it,
    // hence the leading comma in each entry.
    std::string_view Field;
    std::string_view Why;
};
constexpr BackupField kStationBackupFields[] = {
    {kSerialField, ", the module's serial number: several modules are written at a time"},
    {kTimeField, ", the plug-in's time: a backup never replaces a file, and a module plugged in "
                 "again needs a backup of its own"},
};

// Returns the first problem found, or an empty string when the arguments are usable.
std::string StationMisuse(const Arguments& a) {
    if (a.File.empty() == a.Image.empty())
        return "station takes a configuration file or --image FILE.bin, one of them";
    if (a.All || !a.Device.empty())
        return "station takes every KORVA module plugged in: -d and --all do not apply";
    // The fields are tried in table order. "m-{serial}.cfg" passes the first and is refused for
    // lacking {time}; a name with neither is refused for {serial}.
    if (!a.Backup.empty())
        for (const BackupField& field : kStationBackupFields)
            if (a.Backup.find(field.Field) == std::string::npos)
                return "the station's --backup name " + a.Backup + " must contain " +
                       std::string(field.Field) + std::string(field.Why);
    return {};
}

// verify

std::vector<NamedFile> ConfigurationFileOnly(const Arguments& a) {
    return {{"the configuration file", a.File, FileUse::Read, false, FileKind::Input}};
}

// The operation compares against the file's values, so the image is not kept; encoding it still
// rejects a file that cannot be encoded.
Loaded<Prepared> PrepareVerify(const Arguments& a) {
    ImageBytes image{};
    auto file = LoadAndEncode(a.File, a.Lenient, image);
    if (const InputError* error = ErrorOf(file))
        return *error;
    ConfigurationFile& loaded = std::get<0>(file);
    // Only Values is moved from; Text stays intact for the hash taken in the same expression, in
    // whatever order the two are evaluated.
    return Prepared{VerifyOperation(std::move(loaded.Values)),
                    Traced(a, a.File, Sha256Hex(loaded.Text))};
}

// check

Loaded<Prepared> PrepareCheck(const Arguments& a) {
    // Loading and encoding is the whole check, and a bad file ends here as an InputError. The
    // image is dropped and the operation is null, so this command must not be run by RunOnModules,
    // which dereferences it.
    ImageBytes image{};
    const auto file = LoadAndEncode(a.File, a.Lenient, image);
    if (const InputError* error = ErrorOf(file))
        return *error;
    return Prepared{nullptr, Traced(a, a.File, Sha256Hex(std::get<0>(file).Text))};
}

// Does no checking itself: it reports ok on the strength of PrepareCheck having succeeded.
int RunCheck(CommandRun& run) {
    const std::string& file = run.Args.File;
    run.Report.Record(CheckRecord(file, {}), file + ": ok");
    return kExitOk;
}

// firmware

void AddFirmwareOptions(CLI::App& command, Arguments& a) {
    command.add_option("file", a.File, "The firmware file")->required();
}

std::vector<NamedFile> FirmwareFiles(const Arguments& a) {
    return {{"the firmware file", a.File, FileUse::Read, false, FileKind::Input}};
}

Loaded<Prepared> PrepareFirmware(const Arguments& a) {
    auto firmware = LoadFirmware(a.File);
    if (const InputError* error = ErrorOf(firmware))
        return *error;
    // Hashed before the next line moves the firmware into the operation.
    const std::string sha256 = Sha256Hex(std::get<0>(firmware));
    return Prepared{FirmwareOperation(std::get<0>(std::move(firmware))), Traced(a, a.File, sha256)};
}

// Rows are positional: name, help, options, misuse, files, preparation, run. A null pointer means
// the command has no such step. Only list sets the last member; the other rows leave its default.
const Subcommand kSubcommands[] = {
    {"list", "List the FTDI devices", nullptr, nullptr, nullptr, nullptr, RunList, true},
    {"read", "Read the module into a configuration file", AddReadOptions, nullptr, ReadFiles,
     PrepareRead, RunOnModules},
    {"write", "Write a configuration file or raw image to the module", AddWriteOptions, WriteMisuse,
     WriteFiles, PrepareWrite, RunOnModules},
    {"station", "Write every module plugged in, once per plug-in, until Ctrl-C or --count",
     AddStationOptions, StationMisuse, WriteFiles, PrepareWrite, RunStationCommand},
    {"verify", "Compare the module with a configuration file", AddFile, nullptr,
     ConfigurationFileOnly, PrepareVerify, RunOnModules},
    {"check", "Validate a configuration file, with no module", AddFile, nullptr,
     ConfigurationFileOnly, PrepareCheck, RunCheck},
    {"firmware", "Upload a firmware file", AddFirmwareOptions, nullptr, FirmwareFiles,
     PrepareFirmware, RunOnModules},
};

} // namespace

// The log is added for every command, also one with no files of its own, so that the plan check
// sees it beside the rest. Its name is empty without --log.
std::vector<NamedFile> RunFiles(const Subcommand& command, const Arguments& a) {
    std::vector<NamedFile> files = command.Files ? command.Files(a) : std::vector<NamedFile>{};
    files.push_back({"--log", a.Log, FileUse::Appended, false, FileKind::Log});
    return files;
}

// True for "read -o -", false for "read -o m.cfg". RunOnModules uses it to decide whether to wait
// for the output.
bool DataOnStandardOutput(const Subcommand& command, const Arguments& a) {
    if (!command.Files)
        return false;
    return std::ranges::any_of(command.Files(a), [](const NamedFile& file) {
        return file.MayBeStandardOutput && file.Name == "-";
    });
}

// The table has static storage, so the span stays valid for the whole run.
std::span<const Subcommand> Subcommands() {
    return kSubcommands;
}

} // namespace korva::cli
