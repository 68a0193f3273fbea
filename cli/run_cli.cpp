#include "cli/run_cli.h"

#include "cli/input_files.h"
#include "cli/interrupt.h"
#include "cli/operations.h"
#include "cli/output_files.h"
#include "cli/reporter.h"
#include "cli/sha256.h"
#include "cli/trace_log.h"
#include "link/device_list.h"
#include "sim/demo_modules.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

namespace korva::cli {
namespace {

struct Arguments {
    std::string Device;
    bool All = false;
    bool Json = false;
    std::string Log;
    std::string Tag;
    bool Lenient = false;
    int Demo = 0;
    std::string File;
    std::string Output;
    std::string Image;
    std::string Backup;
    bool NoVerify = false;
};

struct Commands {
    CLI::App* List;
    CLI::App* Read;
    CLI::App* Write;
    CLI::App* Verify;
    CLI::App* Check;
    CLI::App* Firmware;
};

Commands Define(CLI::App& app, Arguments& a) {
    app.require_subcommand(1);
    app.fallthrough();
    app.add_option("-d,--device", a.Device,
                   "The module: a serial number, path=BUS-PORT or index=N (default: the first "
                   "KORVA module)");
    app.add_flag("--all", a.All, "Every KORVA module, in parallel");
    app.add_flag("--json", a.Json, "JSON Lines on standard output");
    app.add_option("--log", a.Log, "Append a record per module and operation to this file");
    app.add_option("--tag", a.Tag, "A text recorded with each --log record");
    app.add_flag("--lenient", a.Lenient,
                 "Read configuration files as the window does: defaults for what is missing");
    app.add_flag("--demo{1}", a.Demo, "N emulated modules (default 1) at the 9600 baud pace")
        ->check(CLI::Range(1, 64))
        ->option_text("[=N]");

    Commands c{};
    c.List = app.add_subcommand("list", "List the FTDI devices");
    c.Read = app.add_subcommand("read", "Read the module into a configuration file");
    c.Read->add_option("-o,--output", a.Output, "The configuration file (- for standard output)")
        ->required();
    c.Read->add_option("--image", a.Image, "Also write the raw 1024-byte image here");
    c.Write = app.add_subcommand("write", "Write a configuration file or raw image to the module");
    c.Write->add_option("file", a.File, "The configuration file");
    c.Write->add_option("--image", a.Image, "A raw 1024-byte image to write instead");
    c.Write->add_flag("--no-verify", a.NoVerify, "Do not read the module back");
    c.Write->add_option("--backup", a.Backup,
                        "First read the module into this file, and its image beside it (.bin)");
    c.Verify = app.add_subcommand("verify", "Compare the module with a configuration file");
    c.Verify->add_option("file", a.File, "The configuration file")->required();
    c.Check = app.add_subcommand("check", "Validate a configuration file, with no module");
    c.Check->add_option("file", a.File, "The configuration file")->required();
    c.Firmware = app.add_subcommand("firmware", "Upload a firmware file");
    c.Firmware->add_option("file", a.File, "The firmware file")->required();
    return c;
}

std::optional<DeviceChoice> ParseDevice(const std::string& text) {
    if (text.empty())
        return DeviceChoice::FirstModule();
    if (text.starts_with("path="))
        return DeviceChoice::AtPath(text.substr(5));
    if (text.starts_with("index=")) {
        try {
            std::size_t used = 0;
            const int index = std::stoi(text.substr(6), &used);
            if (used == text.size() - 6 && index >= 0)
                return DeviceChoice::AtPosition(index);
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    return DeviceChoice::WithSerial(text);
}

// The usage or input error, or the operation with what the trace records of its input.
struct Prepared {
    std::optional<Operation> Op;
    TraceContext Trace;
    std::string Error;
};

template <class T> const InputError* ErrorOf(const Loaded<T>& loaded) {
    return std::get_if<InputError>(&loaded);
}

Prepared Prepare(const Commands& c, CLI::App& app, const Arguments& a, std::ostream& out) {
    Prepared p;
    p.Trace.Tag = a.Tag;
    if (app.got_subcommand(c.Read)) {
        p.Op = Operation{ReadRequest{a.Output, a.Image}, &out};
        return p;
    }
    p.Trace.InputPath = a.Image.empty() ? a.File : a.Image;
    if (app.got_subcommand(c.Firmware)) {
        auto firmware = LoadFirmware(a.File);
        if (const InputError* error = ErrorOf(firmware))
            return {std::nullopt, {}, error->Message};
        p.Trace.InputSha256 = Sha256Hex(std::get<0>(firmware));
        p.Op = Operation{FirmwareRequest{std::get<0>(std::move(firmware))}, &out};
    } else if (app.got_subcommand(c.Write) && !a.Image.empty()) {
        const auto image = LoadRawImage(a.Image);
        if (const InputError* error = ErrorOf(image))
            return {std::nullopt, {}, error->Message};
        p.Trace.InputSha256 = Sha256Hex(std::get<0>(image));
        p.Op = Operation{WriteRequest{std::get<0>(image), !a.NoVerify, a.Backup}, &out};
    } else {
        const auto file = LoadConfiguration(a.File, a.Lenient);
        if (const InputError* error = ErrorOf(file))
            return {std::nullopt, {}, error->Message};
        const ConfigurationFile& loaded = std::get<0>(file);
        p.Trace.InputSha256 = Sha256Hex(loaded.Text);
        if (app.got_subcommand(c.Verify)) {
            p.Op = Operation{VerifyRequest{loaded.Values}, &out};
        } else {
            const auto image = EncodeConfiguration(a.File, loaded.Values);
            if (const InputError* error = ErrorOf(image))
                return {std::nullopt, {}, error->Message};
            p.Op = Operation{WriteRequest{std::get<0>(image), !a.NoVerify, a.Backup}, &out};
        }
    }
    return p;
}

// A file the command reads or writes, by what names it; an empty Name is no file.
struct NamedFile {
    std::string Role;
    std::string Name;
    bool Written;
};

std::vector<NamedFile> Files(const Commands& c, CLI::App& app, const Arguments& a) {
    if (app.got_subcommand(c.Read))
        return {{"-o", a.Output == "-" ? "" : a.Output, true}, {"--image", a.Image, true}};
    if (!app.got_subcommand(c.Write))
        return {};
    return {{a.Image.empty() ? "the file to write" : "--image", a.Image.empty() ? a.File : a.Image,
             false},
            {"--backup", a.Backup, true},
            {"the backup's image (its name with .bin)",
             a.Backup.empty() ? "" : ImageBeside(a.Backup), true}};
}

// One file in two roles would lose what the first put there: a backup named .bin would be
// overwritten by its own configuration file.
std::string SharedFile(const std::vector<NamedFile>& files) {
    for (auto first = files.begin(); first != files.end(); ++first)
        for (auto second = first + 1; second != files.end(); ++second)
            if (!first->Name.empty() && !second->Name.empty() &&
                SameFile(first->Name, second->Name))
                return first->Role + " and " + second->Role + " would both be " + second->Name;
    return {};
}

std::string UsageError(const Commands& c, CLI::App& app, const Arguments& a,
                       const std::optional<DeviceChoice>& device) {
    if (app.got_subcommand(c.Write) && a.File.empty() == a.Image.empty())
        return "write takes a configuration file or --image FILE.bin, one of them";
    if (a.All && !a.Device.empty())
        return "--all and -d choose the modules both; give one of them";
    if (!device)
        return "-d " + a.Device + ": expected a serial number, path=BUS-PORT or index=N";
    if (a.All && app.got_subcommand(c.Read) && a.Output == "-")
        return "--all cannot write several files to standard output";
    const std::vector<NamedFile> files = Files(c, app, a);
    for (const NamedFile& file : files)
        if (a.All && file.Written && !file.Name.empty() &&
            file.Name.find(kSerialField) == std::string::npos)
            return "with --all, the output name " + file.Name + " must contain {serial}";
    return SharedFile(files);
}

void List(FtDriver& driver, Reporter& reporter) {
    for (const ListedDevice& d : ListDevices(driver)) {
        reporter.Record({{"event", "device"},
                         {"position", d.Position},
                         {"path", d.Path},
                         {"serial", d.Serial},
                         {"description", d.Description},
                         {"module", d.IsModule},
                         {"busy", d.Busy}},
                        std::to_string(d.Position) + "  " + (d.Path.empty() ? "-" : d.Path) + "  " +
                            (d.Serial.empty() ? "-" : d.Serial) + "  " + d.Description +
                            (d.IsModule ? "  module" : "") + (d.Busy ? "  busy" : ""));
    }
}

// The modules the command runs on; a NotFound result when there is none.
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

int RunOnModules(FtDriver& driver, const Arguments& a, const DeviceChoice& device,
                 const Prepared& p, Reporter& reporter, const CliSettings& settings) {
    const std::vector<ListedDevice> targets = Targets(driver, a.All, device);
    std::vector<ModuleResult> results(std::max<std::size_t>(targets.size(), 1));
    if (targets.empty()) {
        results[0].Operation = OperationName(*p.Op);
        results[0].Code = Status::NotFound;
        results[0].Message = "no KORVA module found";
    } else {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < targets.size(); ++i)
            threads.emplace_back([&, i] {
                results[i] = RunOperation(driver, targets[i], *p.Op, reporter, settings.Transfer);
            });
    }
    int status = kExitOk;
    for (const ModuleResult& result : results) {
        reporter.Result(result);
        if (!a.Log.empty() &&
            !AppendTrace(a.Log, TraceRecord(reporter.ResultRecord(result), p.Trace))) {
            reporter.Error("cannot append to " + a.Log);
            status = std::max(status, kExitFailure);
        }
        status = std::max(status, ExitCode(result.Code));
    }
    return status;
}

} // namespace

int RunCli(const std::vector<std::string>& args, FtDriver& driver, std::ostream& out,
           std::ostream& err, const CliSettings& settings) {
    CLI::App app("Configures KORVA GSM I/O modules over their FTDI USB cables", "korva-cli");
    Arguments a;
    const Commands c = Define(app, a);
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, out, err);
        return code == 0 ? kExitOk : kExitUsage;
    }
    ClearInterrupt();

    std::unique_ptr<sim::EmulatedDriver> demo;
    if (a.Demo > 0) {
        demo = std::make_unique<sim::EmulatedDriver>(sim::DemoModules(a.Demo), settings.DemoTiming);
        sim::LoadSampleConfiguration(*demo);
    }
    FtDriver& chosen = demo ? *demo : driver;
    const bool toStandardOutput = app.got_subcommand(c.Read) && a.Output == "-";
    Reporter reporter(toStandardOutput ? err : out, err,
                      {a.Json, a.Demo > 0, settings.ProgressBar});

    const std::optional<DeviceChoice> device = ParseDevice(a.Device);
    if (const std::string usage = UsageError(c, app, a, device); !usage.empty()) {
        reporter.Error(usage);
        return kExitUsage;
    }
    if (app.got_subcommand(c.List)) {
        List(chosen, reporter);
        return kExitOk;
    }
    const Prepared prepared = Prepare(c, app, a, out);
    if (!prepared.Op) {
        reporter.Error(prepared.Error);
        return kExitUsage;
    }
    if (app.got_subcommand(c.Check)) {
        reporter.Record({{"event", "check"}, {"file", a.File}, {"status", "ok"}}, a.File + ": ok");
        return kExitOk;
    }
    return RunOnModules(chosen, a, *device, prepared, reporter, settings);
}

} // namespace korva::cli
