#pragma once

namespace korva {
class FtDriver;
}

// Runs the configurator with the given driver until its window is closed; returns 0.
// desktopFileName names the desktop entry of the build that runs.
int RunConfigurator(int argc, char** argv, korva::FtDriver& driver, const char* desktopFileName);
