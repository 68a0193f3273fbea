#pragma once
// korva-station's command line:
//   korva-station [FILE.ini|FILE.bin] [--backup-folder DIR] [--no-verify] [--log FILE]
//                 [--tag TEXT] [--count N] [--demo[=N]] [--start]
// --help and --version answer before any display is opened; the rest is read from what Qt's
// own options (-platform, -style, ...) leave. Nothing is remembered between starts.

#include "station/bench.h"

#include <QStringList>

#include <optional>
#include <string>
#include <variant>

struct StationCommandLine {
    korva::station::BenchSettings Settings;
    bool Demo = false;        // the window says "demo"; Settings.DemoModules says how many
    bool LogGiven = false;    // --log named the trace log
    bool StartAtOnce = false; // --start: a bench's computer that opens the station at login
};

// The text --help or --version print, or none when neither is asked for (before a "--").
std::optional<std::string> EarlyAnswer(int argc, char** argv);
// The first argument that is not valid UTF-8, as escaped text, or none. Qt reads arguments as
// UTF-8; one that is not would name another file than the one meant.
std::optional<std::string> NonUtf8Argument(int argc, char** argv);
// The settings from the arguments after the program's name, or what is wrong with them.
// defaultTraceLog: where the trace log goes when --log is not given (demo or not).
std::variant<StationCommandLine, std::string> ParseCommandLine(const QStringList& arguments,
                                                               const std::string& defaultTraceLog);
