#pragma once
// What the bench tells the window, as plain values: a module plugged in at a cable, its
// progress, its result, its leaving; the trace log failing and recovering; the run's end. The
// bench's threads hand them to an EventInbox; the window applies them to its BenchModel on the
// GUI thread. Serial numbers, paths and messages are the bytes the bench has, unchecked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korva::station {

// The transfer a module is in: the backup read, the write, the verifying read-back.
enum class Phase : std::uint8_t { Backup, Write, Verify };

// "backup", "write", "verify"; none for any other text.
std::optional<Phase> PhaseFromToken(std::string_view token);
const char* PhaseToken(Phase phase);

// How a plug-in ended, as the operator counts it.
enum class Verdict : std::uint8_t {
    Passed,      // written (and verified)
    Failed,      // anything else that the module or the bench ran into
    Interrupted, // by Stop: no fault of the module
};
// Of a result's status token: "ok" passed, "interrupted" interrupted, any other failed.
Verdict VerdictOf(std::string_view status);

struct ModulePlugged {
    std::string Serial;
    std::string Path; // the USB bus-port path of its cable: "1-4", "1-2.3"
};

struct ModuleProgress {
    std::string Serial;
    std::string Path;
    Phase Transfer = Phase::Write;
    std::uint32_t Done = 0; // pages
    std::uint32_t Total = 0;
};

struct ModuleResult {
    std::string Serial;
    std::string Path;
    // As korva-cli's JSON and the trace log name it: "ok", "not_found", "busy",
    // "permission_denied", "open_failed", "no_answer", "send_failed", "connection_lost",
    // "image_checksum_failed", "verify_mismatch", "output_failed", "interrupted".
    std::string Status;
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
