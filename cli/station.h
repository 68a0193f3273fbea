#pragma once
// korva-cli station: watches the cables through the session's discovery and runs one
// operation (a write) on every KORVA module plugged in, once per plug-in, each on a thread and
// session of its own. A plug-in is told apart by its USB bus-port path and serial number: a
// module that stays plugged in is never written twice; unplugged and plugged in again, it is
// a new plug-in.

#include "cli/commands.h"
#include "cli/file_plan.h"
#include "cli/module_result.h"
#include "cli/operations.h"
#include "cli/reporter.h"
#include "link/ft_driver.h"
#include "link/page_transfers.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace korva::cli {

// How often the station lists the cables.
inline constexpr std::chrono::milliseconds kStationPoll{200};
// How long a fresh plug-in that is busy or refuses permission is tried again: udev gives the
// user access to a module a moment after it arrives.
inline constexpr std::chrono::milliseconds kFreshPlugInPatience{2000};

struct StationPlan {
    OperationPtr Op;                 // what each plug-in gets
    std::string Operation = "write"; // its name in results
    int Count = 0; // end once this many plug-ins have finished; 0: only on an interrupt
    // The files the operation names (patterns with "{serial}" and "{time}", the plug-in's
    // time), planned for each plug-in before its module is touched.
    std::vector<NamedFile> Files;
    TransferOptions Transfer;
    std::chrono::milliseconds Poll = kStationPoll;
    std::chrono::milliseconds OpenPatience = kFreshPlugInPatience;
    // Each result, on the station's thread, after it has been reported: for the --log.
    std::function<void(const ModuleResult&)> Ended;
};

// Runs until the count is reached or an interrupt is requested; the modules in flight then
// stop after their frame in flight. Returns every plug-in's result, in the order they ended.
std::vector<ModuleResult> RunStation(FtDriver& driver, const StationPlan& plan, Reporter& reporter);

// The station command: its plan from the arguments, --demo's modules arriving on a schedule,
// the summary line at the end; the exit status.
int RunStationCommand(CommandRun& run);

} // namespace korva::cli
