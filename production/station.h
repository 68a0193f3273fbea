#pragma once
// The station: watches the cables through the session's discovery and runs one operation (a
// write) on every KORVA module plugged in, once per plug-in, each on a thread and session of its
// own. A plug-in is told apart by its USB bus-port path and serial number: a module that stays
// plugged in is never written twice; unplugged and plugged in again, it is a new plug-in. Each
// plug-in's files are planned when it arrives, before its module is touched, and the operation
// writes exactly those.

#include "link/ft_driver.h"
#include "link/page_transfers.h"
#include "production/file_plan.h"
#include "production/module_result.h"
#include "production/operation_events.h"
#include "production/operations.h"
#include "production/stop_request.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace korva {

// How often the station lists the cables.
inline constexpr std::chrono::milliseconds kStationPoll{200};
// How long a fresh plug-in that is busy or refuses permission is tried again: udev gives the
// user access to a module a moment after it arrives.
inline constexpr std::chrono::milliseconds kFreshPlugInPatience{2000};

// What the station tells its client: each operation's events from its plug-in's thread, the
// rest from the station's thread.
class StationEvents : public OperationEvents {
public:
    virtual void Plugged(const ListedDevice& device) = 0;
    virtual void Unplugged(const ListedDevice& device) = 0;
    // Each plug-in's result, in the order they end.
    virtual void Result(const ModuleResult& result) = 0;
};

struct StationPlan {
    OperationPtr Op; // what each plug-in gets
    int Count = 0;   // end once this many plug-ins have finished; 0: only on a stop request
    // The files the operation names (patterns with "{serial}" and "{time}", the plug-in's
    // time), planned for each plug-in before its module is touched.
    std::vector<NamedFile> Files;
    TransferOptions Transfer;
    std::chrono::milliseconds Poll = kStationPoll;
    std::chrono::milliseconds OpenPatience = kFreshPlugInPatience;
    // While it says so (a log that cannot be written), plug-ins wait to start; each starts at
    // the first poll after. None: never.
    std::function<bool()> Hold;
    // Whether RunStation returns every result; a station that runs for days and takes each
    // result as it comes keeps none, so that its memory stays flat.
    bool KeepResults = true;
};

// Runs until the count is reached or stop is requested; the modules in flight then stop after
// their frame in flight. Returns every plug-in's result, in the order they ended (none unless
// plan.KeepResults).
std::vector<ModuleResult> RunStation(FtDriver& driver, const StationPlan& plan,
                                     StationEvents& events, const StopRequest& stop);

} // namespace korva
