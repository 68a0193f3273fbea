#pragma once

#include <string>

namespace korva {
class FtDriver;
}

// What tells one build of the configurator from the other.
struct BuildInfo {
    const char* ProgramName;     // as the command line names it: "korva-configurator"
    const char* DesktopFileName; // of the desktop entry of the build
    std::string DriverVersion;   // for the About box: "libftdi1 1.5"
    bool Demo = false;           // on an emulated module
};

// Runs the configurator with the given driver until its window is closed; returns 0. The
// command line: --help and --version print and return without a window; one file argument is
// read into the pages at start, as Read from file does. A wrong command line returns 2.
int RunConfigurator(int argc, char** argv, korva::FtDriver& driver, const BuildInfo& build);
