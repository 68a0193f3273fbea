#include "cli/run_cli.h"

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/records.h"
#include "production/file_plan.h"
#include "sim/demo_modules.h"
#include "sim/emulated_driver.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <unistd.h>

namespace korva::cli {
namespace {

void AddCommonOptions(CLI::App& app, Arguments& a) {
    app.set_version_flag("--version", std::string("korva-cli ") + KORVA_VERSION);
    app.add_option("-d,--device", a.Device,
                   "The module: a serial number, path=BUS-PORT or index=N (default: the first "
                   "KORVA module)");
    app.add_flag("--all", a.All, "Every KORVA module, in parallel");
    // Taken as text, then as a plain decimal count, with a message of our own.
    app.add_option("--expect", a.ExpectText,
                   "With --all or list: fail before any module is touched unless N modules are "
                   "found")
        ->type_name("INT")
        ->option_text("N");
    app.add_flag("--json", a.Json, "JSON Lines on standard output");
    app.add_option("--log", a.Log, "Append a record per module and operation to this file");
    app.add_option("--tag", a.Tag, "A text recorded with each --log record");
    app.add_flag("--lenient", a.Lenient,
                 "Read configuration files as the window does: defaults for what is missing");
    // Taken as text, then as a plain decimal count: not CLI11's wider reading of numbers ("0x2").
    app.add_flag("--demo{1}", a.DemoText, "N emulated modules (default 1) at the 9600 baud pace");
}

// Shows --demo as it is given: "--demo[=N]".
class Formatter : public CLI::Formatter {
public:
    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        std::string name = CLI::Formatter::make_option_name(option, positional);
        if (const std::size_t brace = name.find('{'); brace != std::string::npos)
            name = name.substr(0, brace) + "[=N]";
        return name;
    }
};

constexpr int kMostDemoModules = 64;

// The count, or -1 when text is no plain decimal count from 1 to most.
int Count(const std::string& text, int most = std::numeric_limits<int>::max()) {
    int count = -1;
    const char* end = text.data() + text.size();
    if (text.empty() || text.find_first_not_of("0123456789") != text.npos ||
        std::from_chars(text.data(), end, count).ptr != end)
        return -1;
    return count >= 1 && count <= most ? count : -1;
}

// What the arguments ask of the output, read from them as given, for a command line that CLI11
// refused before it read them all: --json, a valid --demo, and read -o - (data on standard
// output: the records go to standard error). After "--" come only names.
OutputStyle RefusedLineStyle(const std::vector<std::string>& args, const CliSettings& settings) {
    OutputStyle style{.OutTerminal = settings.OutTerminal,
                      .Colour = settings.Colour,
                      .Columns = settings.Columns};
    for (auto arg = args.begin(); arg != args.end() && *arg != "--"; ++arg) {
        const bool dashNext = arg + 1 != args.end() && arg[1] == "-";
        style.Json = style.Json || *arg == "--json";
        style.Demo = style.Demo || *arg == "--demo" ||
                     (arg->starts_with("--demo=") && Count(arg->substr(7), kMostDemoModules) > 0);
        style.DataOnOut = style.DataOnOut || *arg == "-o-" || *arg == "--output=-" ||
                          ((*arg == "-o" || *arg == "--output") && dashNext);
    }
    return style;
}

// An option given twice (the first would be lost without a word), or given an empty value
// (which would be taken as the option absent).
std::string OptionMisuse(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() > 1 && option->get_name() != "--help")
            return option->get_name() + " is given more than once";
        for (const std::string& value : option->results())
            if (value.empty() && option->get_type_size() != 0)
                return option->get_name() + ": an empty value";
    }
    return {};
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

std::string UsageError(const Subcommand& command, const Arguments& a,
                       const std::optional<DeviceChoice>& device) {
    if (command.Misuse)
        if (std::string misuse = command.Misuse(a); !misuse.empty())
            return misuse;
    if (a.All && !a.Device.empty())
        return "--all and -d choose the modules both; give one of them";
    if (a.Expect >= 0 && !a.All && !command.SeesEveryModule)
        return "--expect counts the modules of --all";
    if (!device)
        return "-d " + a.Device + ": expected a serial number, path=BUS-PORT or index=N";
    const std::vector<NamedFile> files = RunFiles(command, a);
    for (const NamedFile& file : files) {
        // The log takes every module's records.
        if (!a.All || file.Use == FileUse::Read || file.Use == FileUse::Appended)
            continue;
        if (file.Name == "-" && !file.MayBeStandardOutput)
            break; // the plan says why
        if (file.Name == "-")
            return "--all cannot write several files to standard output";
        if (!file.Name.empty() && file.Name.find(kSerialField) == std::string::npos)
            return "with --all, the output name " + file.Name + " must contain {serial}";
    }
    return PlanProblem(PlanFiles(files, {}, {}));
}

// The command after its arguments are parsed: its usage checked, its inputs prepared, and run.
int Run(const Subcommand& command, Arguments& a, FtDriver& driver, sim::EmulatedDriver* demo,
        Reporter& reporter, const CliSettings& settings) {
    const std::optional<DeviceChoice> device = ParseDevice(a.Device);
    if (const std::string usage = UsageError(command, a, device); !usage.empty()) {
        reporter.Error(usage, UsageRecord(usage));
        return kExitUsage;
    }
    Loaded<Prepared> prepared = Prepared{};
    if (command.Prepare)
        prepared = command.Prepare(a);
    // Reading and checking files stops at once; a transfer stops after its frame in flight.
    if (Interrupted())
        return kExitInterrupted;
    if (const InputError* error = std::get_if<InputError>(&prepared)) {
        for (const std::string& message : error->Messages)
            reporter.Error(message);
        const std::vector<FileProblem>& problems = error->Problems;
        reporter.JsonOnly(CheckRecord(problems.empty() ? a.File : problems[0].File, problems));
        return kExitUsage;
    }
    CommandRun run{command,  TimeStamp(), a,   std::get<Prepared>(prepared), driver, *device,
                   reporter, settings,    demo};
    return command.Run(run);
}

// The run's status once its output is out: what could not reach standard output fails the run,
// and so does what a reader that does not read still holds when an interrupt comes: the results
// were not delivered.
int Delivered(Reporter& reporter, int status) {
    if (!reporter.Flush()) {
        reporter.SayUndelivered(STDERR_FILENO);
        return std::max(status, kExitFailure);
    }
    if (reporter.OutputFailed()) {
        reporter.Error(reporter.OutputFailure());
        return std::max(status, kExitFailure);
    }
    return status;
}

} // namespace

void DefineCommandLine(CLI::App& app, Arguments& a) {
    app.formatter(std::make_shared<Formatter>());
    app.require_subcommand(1);
    app.fallthrough();
    AddCommonOptions(app, a);
    for (const Subcommand& command : Subcommands()) {
        CLI::App* sub = app.add_subcommand(std::string(command.Name), std::string(command.Help));
        if (command.AddOptions)
            command.AddOptions(*sub, a);
    }
}

int RunCli(const std::vector<std::string>& args, FtDriver& driver, std::ostream& out,
           std::ostream& err, const CliSettings& settings) {
    CLI::App app("Configures KORVA GSM I/O modules over their FTDI USB cables", "korva-cli");
    Arguments a;
    DefineCommandLine(app, a);
    try {
        // CLI11 takes a vector of arguments last first: it parses by popping from the back.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error, out, err);
        out.flush();
        err.flush();
        if (code == 0) // --help, --version
            return out ? kExitOk : kExitFailure;
        Reporter reporter(out, err, RefusedLineStyle(args, settings));
        reporter.JsonOnly(UsageRecord(error.what()));
        return Delivered(reporter, kExitUsage);
    }
    const Subcommand* command = &*std::ranges::find_if(Subcommands(), [&](const Subcommand& c) {
        return app.got_subcommand(std::string(c.Name));
    });
    std::string misuse = OptionMisuse(app);
    if (misuse.empty())
        misuse = OptionMisuse(*app.get_subcommand(std::string(command->Name)));
    // The first misuse found is the one said: an empty value is no count either.
    if (app.get_option("--demo")->count() > 0 &&
        (a.Demo = Count(a.DemoText, kMostDemoModules)) < 0 && misuse.empty())
        misuse = "--demo=" + a.DemoText + ": expected a count of modules from 1 to " +
                 std::to_string(kMostDemoModules);
    if (app.get_option("--expect")->count() > 0 && (a.Expect = Count(a.ExpectText)) < 0 &&
        misuse.empty())
        misuse = "--expect " + a.ExpectText + ": expected a count of modules, 1 or more";

    std::unique_ptr<sim::EmulatedDriver> demo;
    if (a.Demo > 0) {
        demo = std::make_unique<sim::EmulatedDriver>(
            sim::DemoModules(a.Demo),
            settings.DemoAtWirePace ? sim::LineTiming::Wire9600 : sim::LineTiming::Immediate);
        sim::LoadSampleConfiguration(*demo);
    }
    Reporter reporter(out, err,
                      {a.Json, a.Demo > 0, settings.ProgressBar, DataOnStandardOutput(*command, a),
                       settings.OutTerminal, settings.Colour, settings.Columns});
    int status = kExitUsage;
    if (!misuse.empty())
        reporter.Error(misuse, UsageRecord(misuse));
    else
        status = Run(*command, a, demo ? *demo : driver, demo.get(), reporter, settings);
    return Delivered(reporter, status);
}

} // namespace korva::cli
