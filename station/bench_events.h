#pragma once
// What the bench tells the window, as plain values: a module plugged in at a cable, its
// progress, its result, its leaving; the trace log failing and recovering; the run's end. The
// bench's threads hand them to an EventInbox; the window applies them to its BenchModel on the
// GUI thread. Serial numbers, paths and messages are the bytes the bench has, unchecked.

#include "production/module_result.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace korva::station {

// How a plug-in ended, as the operator counts it.
enum class Verdict : std::uint8_t {
    Passed,      // written (and verified)
    Failed,      // anything else that the module or the bench ran into
    Interrupted, // by Stop: no fault of the module
};
// Ok passed, Interrupted interrupted, any other status failed.
Verdict VerdictOf(Status status);

struct ModulePlugged {
    std::string Serial;
    std::string Path; // the USB bus-port path of its cable: "1-4", "1-2.3"
};

struct ModuleProgress {
    std::string Serial;
    std::string Path;
    Phase Transfer = Phase::Write; // the backup read, the write or the verifying read-back
    std::uint32_t Done = 0;        // pages
    std::uint32_t Total = 0;
};

struct ModuleResult {
    std::string Serial;
    std::string Path;
    Status Code = Status::Ok;
    std::string Words;   // for a person: "written and verified", "verify failed"
    std::string Message; // what went wrong: "[INPUT3] AlarmSMS differs"; empty on success
    double Seconds = 0;  // from the plug-in to the result
};

struct ModuleUnplugged {
    std::string Serial;
    std::string Path;
};

// A record could not be appended to the trace log: new plug-ins wait until it can be.
struct TraceLogFailed {
    std::string Message; // the log's name and the system's reason
};
struct TraceLogWritable {};

// The run is over: stopped, or its count of modules reached. No module event follows.
struct RunEnded {
    // The records the trace log could not take, each a line of JSON: for the operator to keep.
    std::vector<std::string> Unwritten;
};

using BenchEvent = std::variant<ModulePlugged, ModuleProgress, ModuleResult, ModuleUnplugged,
                                TraceLogFailed, TraceLogWritable, RunEnded>;

} // namespace korva::station
