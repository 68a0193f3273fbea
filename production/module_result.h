#pragma once
// How one operation on one module ended: the operation, the phase it reached, its status, and
// the exit status each status maps to. Each enum is spelled in one table: its token (JSON, the
// log) and its words for a person.

#include <cstdint>
#include <string>
#include <string_view>

namespace korva {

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
    OutputFailed, // a file the operation writes could not be written
    Interrupted,
};

// What is done to a module.
enum class Operation : std::uint8_t { Read, Write, Verify, Firmware };

// The transfer a result's pages count; None until one begins. A write reads the module first
// for its backup, and reads it back to verify.
enum class Phase : std::uint8_t { None, Backup, Write, Verify, Read, Firmware };

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// "ok", "not_found", ...; "verify failed" for Status::VerifyMismatch, ...
std::string_view Token(Status status);
std::string_view Words(Status status);
int ExitCode(Status status);
// "read", "write", "verify", "firmware"
std::string_view Token(Operation operation);
// The transfer an operation is named for: a write's is the write, not its backup or read-back.
Phase OwnPhase(Operation operation);
// "backup", "write", "verify", "read", "firmware"; empty for None.
std::string_view Token(Phase phase);
// "the backup read", "the write", "the read-back", "the read", "the upload"
std::string_view Words(Phase phase);

struct ModuleResult {
    std::string Serial;
    std::string Path;
    korva::Operation Operation = korva::Operation::Read;
    Status Code = Status::Ok;
    std::string Message; // what went wrong, for a person; empty on success
    korva::Phase Phase = korva::Phase::None;
    std::uint32_t Pages = 0;
    std::uint32_t PagesTotal = 0;
    double Seconds = 0;
    std::string Sha256; // of the image or firmware written, or the image read
};

// How far a failed transfer came, and what that left on the module: " during the write after
// 12 of 32 pages; the module is partly written".
std::string WhereItStopped(const ModuleResult& result);

// "KV000001 at 1-1", saying so where the serial or the path is missing.
std::string DeviceName(const std::string& serial, const std::string& path);

} // namespace korva
