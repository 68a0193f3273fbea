#pragma once
// How one operation on one module ended, and the exit status each ending maps to.

#include <cstdint>
#include <string>

namespace korva::cli {

enum class Status : std::uint8_t {
    Ok,
    NotFound,
    Busy,
    PermissionDenied,
    OpenFailed,
    NoAnswer,
    SendFailed,
    ConnectionLost,
    ImageChecksumFailed,
    VerifyMismatch,
    OutputFailed, // a file the command writes could not be written
    Interrupted,
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

struct ModuleResult {
    std::string Serial;
    std::string Path;
    std::string Operation; // "read", "write", "verify", "firmware"
    Status Code = Status::Ok;
    std::string Message; // what went wrong, for a person; empty on success
    // The transfer the result's pages count: "backup", "write", "verify", "read", "firmware";
    // empty when none began.
    std::string Phase;
    std::uint32_t Pages = 0;
    std::uint32_t PagesTotal = 0;
    double Seconds = 0;
    std::string Sha256; // of the image or firmware written, or the image read
};

// The JSON and log name of a status: "ok", "not_found", ...
const char* StatusName(Status status);
int ExitCode(Status status);
// "KV000001 at 1-1", saying so where the serial or the path is missing.
std::string DeviceName(const std::string& serial, const std::string& path);

} // namespace korva::cli
