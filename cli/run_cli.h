#pragma once
// korva-cli as a function: the arguments (without the program name), the driver of the real
// cables, and the streams to print to; returns the exit status. main() passes the libftdi1
// driver; tests pass an emulated one.
// A run whose output a reader holds when an interrupt comes says so on file descriptor 2
// directly: err may be held behind that reader.

#include "link/ft_driver.h"
#include "link/page_transfers.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace korva::cli {

struct Arguments;

// korva-cli's command line as CLI11 parses it into a: the common options, and each command of
// the table with its own. The bash completion script is tested against it.
void DefineCommandLine(CLI::App& app, Arguments& a);

struct CliSettings {
    TransferOptions Transfer{.Retry = true};
    bool ErrTerminal = false; // standard error is a terminal
    bool ProgressBar = false; // standard error is a terminal, TERM is not dumb
    bool OutTerminal = false; // standard output is a terminal
    bool Colour = false;      // NO_COLOR is not set, TERM is not dumb
    // Standard error's terminal width, as it is now.
    std::function<int()> Columns = {};
    // The bench's lock file that a station (not a demo one) takes; empty: none is taken.
    std::string BenchLock;
    // --demo's modules at the 9600 baud pace; tests run them without wire delay.
    bool DemoAtWirePace = true;
};

int RunCli(const std::vector<std::string>& args, FtDriver& driver, std::ostream& out,
           std::ostream& err, const CliSettings& settings = {});

} // namespace korva::cli
