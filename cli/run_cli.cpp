#include "cli/run_cli.h"

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/output_files.h"
#include "sim/demo_modules.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

namespace korva::cli {
namespace {

void AddCommonOptions(CLI::App& app, Arguments& a) {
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

std::string UsageError(const Command& command, const Arguments& a,
                       const std::optional<DeviceChoice>& device) {
    if (command.Misuse)
        if (std::string misuse = command.Misuse(a); !misuse.empty())
            return misuse;
    if (a.All && !a.Device.empty())
        return "--all and -d choose the modules both; give one of them";
    if (!device)
        return "-d " + a.Device + ": expected a serial number, path=BUS-PORT or index=N";
    std::vector<NamedFile> files = command.Files ? command.Files(a) : std::vector<NamedFile>{};
    for (const NamedFile& file : files) {
        if (!a.All || !file.Written)
            continue;
        if (file.Name == "-")
            return "--all cannot write several files to standard output";
        if (!file.Name.empty() && file.Name.find(kSerialField) == std::string::npos)
            return "with --all, the output name " + file.Name + " must contain {serial}";
    }
    std::erase_if(files, [](const NamedFile& file) { return file.Name == "-"; });
    return SharedFile(files);
}

bool DataOnStandardOutput(const Command& command, const Arguments& a) {
    if (!command.Files)
        return false;
    return std::ranges::any_of(
        command.Files(a), [](const NamedFile& file) { return file.Written && file.Name == "-"; });
}

} // namespace

int RunCli(const std::vector<std::string>& args, FtDriver& driver, std::ostream& out,
           std::ostream& err, const CliSettings& settings) {
    CLI::App app("Configures KORVA GSM I/O modules over their FTDI USB cables", "korva-cli");
    app.require_subcommand(1);
    app.fallthrough();
    Arguments a;
    AddCommonOptions(app, a);
    std::vector<std::pair<const Command*, CLI::App*>> defined;
    for (const Command& command : Commands()) {
        CLI::App* sub = app.add_subcommand(std::string(command.Name), std::string(command.Help));
        if (command.AddOptions)
            command.AddOptions(*sub, a);
        defined.emplace_back(&command, sub);
    }
    try {
        // CLI11 takes a vector of arguments last first: it parses by popping from the back.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, out, err);
        return code == 0 ? kExitOk : kExitUsage;
    }
    const Command& command = *std::ranges::find_if(defined, [&](const auto& d) {
                                  return app.got_subcommand(d.second);
                              })->first;
    ClearInterrupt();

    std::unique_ptr<sim::EmulatedDriver> demo;
    if (a.Demo > 0) {
        demo = std::make_unique<sim::EmulatedDriver>(sim::DemoModules(a.Demo), settings.DemoTiming);
        sim::LoadSampleConfiguration(*demo);
    }
    FtDriver& chosen = demo ? *demo : driver;
    Reporter reporter(DataOnStandardOutput(command, a) ? err : out, err,
                      {a.Json, a.Demo > 0, settings.ProgressBar});

    const std::optional<DeviceChoice> device = ParseDevice(a.Device);
    if (const std::string usage = UsageError(command, a, device); !usage.empty()) {
        reporter.Error(usage);
        return kExitUsage;
    }
    Loaded<Prepared> prepared = Prepared{};
    if (command.Prepare)
        prepared = command.Prepare(a, out);
    if (const InputError* error = std::get_if<InputError>(&prepared)) {
        for (const std::string& message : error->Messages)
            reporter.Error(message);
        return kExitUsage;
    }
    CommandRun run{command.Name, a,       std::get<Prepared>(prepared), chosen, *device,
                   reporter,     settings};
    return command.Run(run);
}

} // namespace korva::cli
