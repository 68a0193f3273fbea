/*
 * Gives a module's result its outward forms: the status as a fixed name for records and as a
 * process exit status, and the serial and path as one phrase for messages.
 */
#include "cli/module_result.h"

namespace korva::cli {

// The switch has no default, so a compiler can warn when a new status has no name; only a value
// outside the enum reaches the last line.
const char* StatusName(Status status) {
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::NotFound:
        return "not_found";
    case Status::Busy:
        return "busy";
    case Status::PermissionDenied:
        return "permission_denied";
    case Status::OpenFailed:
        return "open_failed";
    case Status::NoAnswer:
        return "no_answer";
    case Status::SendFailed:
        return "send_failed";
    case Status::ConnectionLost:
        return "connection_lost";
    case Status::ImageChecksumFailed:
        return "image_checksum_failed";
    case Status::VerifyMismatch:
        return "verify_mismatch";
    case Status::OutputFailed:
        return "output_failed";
    case Status::Interrupted:
        return "interrupted";
    }
    return "unknown";
}

// Any status but Ok and Interrupted is a failure, so a new one exits with 1 unless it gets a case.
int ExitCode(Status status) {
    switch (status) {
    case Status::Ok:
        return kExitOk;
    case Status::Interrupted:
        return kExitInterrupted;
    default:
        return kExitFailure;
    }
}

// An empty serial with the path 1-1 gives "(no serial) at 1-1".
std::string DeviceName(const std::string& serial, const std::string& path) {
    return (serial.empty() ? std::string("(no serial)") : serial) + " at " +
           (path.empty() ? std::string("(no path)") : path);
}

} // namespace korva::cli
