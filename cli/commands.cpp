#include "cli/commands.h"

#include "cli/output_files.h"
#include "cli/sha256.h"
#include "cli/trace_log.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <thread>

namespace korva::cli {
namespace {

template <class T> const InputError* ErrorOf(const Loaded<T>& loaded) {
    return std::get_if<InputError>(&loaded);
}

TraceContext Traced(const Arguments& a, std::string path, std::string sha256) {
    return {a.Tag, std::move(path), std::move(sha256)};
}

// The configuration file checked as write would encode it.
Loaded<ConfigurationFile> LoadChecked(const Arguments& a, ImageBytes& image) {
    auto file = LoadConfiguration(a.File, a.Lenient);
    if (const InputError* error = ErrorOf(file))
        return *error;
    const auto encoded = EncodeConfiguration(a.File, std::get<0>(file).Values);
    if (const InputError* error = ErrorOf(encoded))
        return *error;
    image = std::get<0>(encoded);
    return file;
}

void AddFile(CLI::App& command, Arguments& a) {
    command.add_option("file", a.File, "The configuration file")->required();
}

// The modules the command runs on: every module with --all, else the chosen device; none when
// there is none.
std::vector<ListedDevice> Targets(FtDriver& driver, bool all, const DeviceChoice& device) {
    const std::vector<ListedDevice> devices = ListDevices(driver);
    if (all) {
        std::vector<ListedDevice> modules;
        std::ranges::copy_if(devices, std::back_inserter(modules),
                             [](const ListedDevice& d) { return d.IsModule; });
        return modules;
    }
    if (const std::optional<int> position = Choose(devices, device))
        return {devices[*position]};
    return {};
}

// The prepared operation on each target module in parallel; a result and a log record each.
int RunOnModules(CommandRun& run) {
    const Arguments& a = run.Args;
    const std::vector<ListedDevice> targets = Targets(run.Driver, a.All, run.Device);
    const std::string command(run.Name);
    std::vector<ModuleResult> results(std::max<std::size_t>(targets.size(), 1));
    if (targets.empty()) {
        results[0].Operation = command;
        results[0].Code = Status::NotFound;
        results[0].Message = "no KORVA module found";
    } else {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < targets.size(); ++i)
            threads.emplace_back([&, i] {
                results[i] = RunOperation(run.Driver, targets[i], command, *run.Input.Operation,
                                          run.Report, run.Settings.Transfer);
            });
    }
    int status = kExitOk;
    for (const ModuleResult& result : results) {
        run.Report.Result(result);
        if (!a.Log.empty() &&
            !AppendTrace(a.Log, TraceRecord(run.Report.ResultRecord(result), run.Input.Trace))) {
            run.Report.Error("cannot append to " + a.Log);
            status = std::max(status, kExitFailure);
        }
        status = std::max(status, ExitCode(result.Code));
    }
    return status;
}

// list

int RunList(CommandRun& run) {
    for (const ListedDevice& d : ListDevices(run.Driver)) {
        run.Report.Record({{"event", "device"},
                           {"position", d.Position},
                           {"path", d.Path},
                           {"serial", d.Serial},
                           {"description", d.Description},
                           {"module", d.IsModule},
                           {"busy", d.Busy}},
                          std::to_string(d.Position) + "  " + (d.Path.empty() ? "-" : d.Path) +
                              "  " + (d.Serial.empty() ? "-" : d.Serial) + "  " + d.Description +
                              (d.IsModule ? "  module" : "") + (d.Busy ? "  busy" : ""));
    }
    return kExitOk;
}

// read

void AddReadOptions(CLI::App& command, Arguments& a) {
    command.add_option("-o,--output", a.Output, "The configuration file (- for standard output)")
        ->required();
    command.add_option("--image", a.Image, "Also write the raw 1024-byte image here");
}

std::vector<NamedFile> ReadFiles(const Arguments& a) {
    return {{"-o", a.Output, true}, {"--image", a.Image, true}};
}

Loaded<Prepared> PrepareRead(const Arguments& a, std::ostream& out) {
    return Prepared{ReadOperation(a.Output, a.Image, out), Traced(a, {}, {})};
}

// write

void AddWriteOptions(CLI::App& command, Arguments& a) {
    command.add_option("file", a.File, "The configuration file");
    command.add_option("--image", a.Image, "A raw 1024-byte image to write instead");
    command.add_flag("--no-verify", a.NoVerify, "Do not read the module back");
    command.add_option("--backup", a.Backup,
                       "First read the module into this file, and its image beside it (.bin)");
}

std::string WriteMisuse(const Arguments& a) {
    if (a.File.empty() == a.Image.empty())
        return "write takes a configuration file or --image FILE.bin, one of them";
    return {};
}

std::vector<NamedFile> WriteFiles(const Arguments& a) {
    return {{a.Image.empty() ? "the file to write" : "--image", a.Image.empty() ? a.File : a.Image,
             false},
            {"--backup", a.Backup, true},
            {"the backup's image (its name with .bin)",
             a.Backup.empty() ? "" : ImageBeside(a.Backup), true}};
}

Loaded<Prepared> PrepareWrite(const Arguments& a, std::ostream&) {
    if (!a.Image.empty()) {
        const auto image = LoadRawImage(a.Image);
        if (const InputError* error = ErrorOf(image))
            return *error;
        return Prepared{WriteOperation(std::get<0>(image), !a.NoVerify, a.Backup),
                        Traced(a, a.Image, Sha256Hex(std::get<0>(image)))};
    }
    ImageBytes image{};
    const auto file = LoadChecked(a, image);
    if (const InputError* error = ErrorOf(file))
        return *error;
    return Prepared{WriteOperation(image, !a.NoVerify, a.Backup),
                    Traced(a, a.File, Sha256Hex(std::get<0>(file).Text))};
}

// verify

std::vector<NamedFile> ConfigurationFileOnly(const Arguments& a) {
    return {{"the configuration file", a.File, false}};
}

Loaded<Prepared> PrepareVerify(const Arguments& a, std::ostream&) {
    ImageBytes image{};
    auto file = LoadChecked(a, image);
    if (const InputError* error = ErrorOf(file))
        return *error;
    ConfigurationFile& loaded = std::get<0>(file);
    return Prepared{VerifyOperation(std::move(loaded.Values)),
                    Traced(a, a.File, Sha256Hex(loaded.Text))};
}

// check

Loaded<Prepared> PrepareCheck(const Arguments& a, std::ostream&) {
    ImageBytes image{};
    const auto file = LoadChecked(a, image);
    if (const InputError* error = ErrorOf(file))
        return *error;
    return Prepared{nullptr, Traced(a, a.File, Sha256Hex(std::get<0>(file).Text))};
}

int RunCheck(CommandRun& run) {
    const std::string& file = run.Args.File;
    run.Report.Record({{"event", "check"}, {"file", file}, {"status", "ok"}}, file + ": ok");
    return kExitOk;
}

// firmware

void AddFirmwareOptions(CLI::App& command, Arguments& a) {
    command.add_option("file", a.File, "The firmware file")->required();
}

std::vector<NamedFile> FirmwareFiles(const Arguments& a) {
    return {{"the firmware file", a.File, false}};
}

Loaded<Prepared> PrepareFirmware(const Arguments& a, std::ostream&) {
    auto firmware = LoadFirmware(a.File);
    if (const InputError* error = ErrorOf(firmware))
        return *error;
    const std::string sha256 = Sha256Hex(std::get<0>(firmware));
    return Prepared{FirmwareOperation(std::get<0>(std::move(firmware))), Traced(a, a.File, sha256)};
}

const Command kCommands[] = {
    {"list", "List the FTDI devices", nullptr, nullptr, nullptr, nullptr, RunList},
    {"read", "Read the module into a configuration file", AddReadOptions, nullptr, ReadFiles,
     PrepareRead, RunOnModules},
    {"write", "Write a configuration file or raw image to the module", AddWriteOptions, WriteMisuse,
     WriteFiles, PrepareWrite, RunOnModules},
    {"verify", "Compare the module with a configuration file", AddFile, nullptr,
     ConfigurationFileOnly, PrepareVerify, RunOnModules},
    {"check", "Validate a configuration file, with no module", AddFile, nullptr,
     ConfigurationFileOnly, PrepareCheck, RunCheck},
    {"firmware", "Upload a firmware file", AddFirmwareOptions, nullptr, FirmwareFiles,
     PrepareFirmware, RunOnModules},
};

} // namespace

std::span<const Command> Commands() {
    return kCommands;
}

} // namespace korva::cli
