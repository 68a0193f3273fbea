#pragma once
// korva-cli's commands as one table: each command is one record of its name and help, its
// options, the files it names, what it prepares from its inputs before any module is touched,
// and how it runs. A new command is a new record.

#include "cli/reporter.h"
#include "cli/run_cli.h"
#include "link/device_list.h"
#include "production/file_plan.h"
#include "production/input_files.h"
#include "production/operations.h"
#include "production/trace_log.h"

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace korva::sim {
class EmulatedDriver;
}

namespace korva::cli {

// Every option of every command; a command's options fill in its own.
struct Arguments {
    // The options before or after the command.
    std::string Device;
    bool All = false;
    bool Json = false;
    std::string Log;
    std::string Tag;
    bool Lenient = false;
    int Demo = 0;
    std::string DemoText;   // --demo's value as given, a count once checked
    std::string ExpectText; // --expect's value as given
    int Expect = -1;        // --expect N with --all or list, once checked; -1 when not given
    // The commands' own.
    std::string File;
    std::string Output;
    std::string Image;
    std::string Backup;
    bool NoVerify = false;
    int Count = 0; // station: end after this many modules; 0: at Ctrl-C
};

// What a command made of its inputs.
struct Prepared {
    OperationPtr Operation; // the work on each module; none for a command without modules
    TraceContext Trace;
};

// What a command's run has to hand.
struct Subcommand;

struct CommandRun {
    const Subcommand& Self;
    std::string Stamp; // "{time}" in its names
    const Arguments& Args;
    const Prepared& Input;
    FtDriver& Driver;
    const DeviceChoice& Device;
    Reporter& Report;
    const CliSettings& Settings;
    // --demo's modules, which the station plugs in and out on a schedule; null without --demo.
    sim::EmulatedDriver* Demo = nullptr;
};

struct Subcommand {
    std::string_view Name;
    std::string_view Help;
    // Adds the command's options and positional arguments.
    void (*AddOptions)(CLI::App& command, Arguments& a);
    // A misuse its options alone show, or an empty text; may be null.
    std::string (*Misuse)(const Arguments& a);
    // The files it names (patterns, before "{serial}" and "{time}"), for the file plan.
    std::vector<NamedFile> (*Files)(const Arguments& a);
    // Reads and checks its inputs (null: it has none).
    Loaded<Prepared> (*Prepare)(const Arguments& a);
    int (*Run)(CommandRun& run);
    // --expect counts the KORVA modules it finds without --all too (list sees every one).
    bool SeesEveryModule = false;
};

std::span<const Subcommand> Subcommands();

// Every file a run of the command touches: its own (see Command::Files) and the --log file.
std::vector<NamedFile> RunFiles(const Subcommand& command, const Arguments& a);

// True when the command writes a file to standard output ("-"): its records go to standard error.
bool DataOnStandardOutput(const Subcommand& command, const Arguments& a);

// Appends the result's record to the --log file, when one is given; a record that cannot be
// appended is reported, with its text, and makes status at least 1.
void Log(CommandRun& run, const ModuleResult& result, int& status);

} // namespace korva::cli
