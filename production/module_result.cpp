/*
 * Maps statuses, operations and phases to their tokens, words, exit statuses and transfer phases
 * through constant tables, and words how far a transfer came. Status and Phase rows are found by
 * value, Operation rows by position. No lookup has a fallback, so an enum value needs its row
 * before anything asks for it.
 */
#include "production/module_result.h"

#include <algorithm>

namespace korva {
namespace {

struct StatusSpelling {
    Status Code;
    std::string_view Token;
    std::string_view Words;
    int Exit;
};
constexpr StatusSpelling kStatuses[] = {
    {Status::Ok, "ok", "ok", kExitOk},
    {Status::NotFound, "not_found", "not found", kExitFailure},
    {Status::Busy, "busy", "busy", kExitFailure},
    {Status::PermissionDenied, "permission_denied", "no permission", kExitFailure},
    {Status::OpenFailed, "open_failed", "could not be opened", kExitFailure},
    {Status::NoAnswer, "no_answer", "no answer", kExitFailure},
    {Status::SendFailed, "send_failed", "send failed", kExitFailure},
    {Status::ConnectionLost, "connection_lost", "connection lost", kExitFailure},
    {Status::ImageChecksumFailed, "image_checksum_failed", "image checksum wrong", kExitFailure},
    {Status::VerifyMismatch, "verify_mismatch", "verify failed", kExitFailure},
    {Status::OutputFailed, "output_failed", "file not written", kExitFailure},
    {Status::Interrupted, "interrupted", "interrupted", kExitInterrupted},
};

// Has no Operation member because the position is the key: Operation::Verify is 2, so its row must
// stay third. Reordering the enum means reordering the rows.
struct OperationSpelling {
    std::string_view Token;
    Phase Own; // the transfer the operation is named for
};
// Indexed by Operation.
constexpr OperationSpelling kOperations[] = {
    {"read", Phase::Read},
    {"write", Phase::Write},
    {"verify", Phase::Verify},
    {"firmware", Phase::Firmware},
};

struct PhaseSpelling {
    Phase Value;
    std::string_view Token;
    std::string_view Words;
};
// None has a row with empty strings so that looking it up still finds something.
constexpr PhaseSpelling kPhases[] = {
    {Phase::None, "", ""},
    {Phase::Backup, "backup", "the backup read"},
    {Phase::Write, "write", "the write"},
    {Phase::Verify, "verify", "the read-back"},
    {Phase::Read, "read", "the read"},
    {Phase::Firmware, "firmware", "the upload"},
};

// The find result is dereferenced without comparing it to the end, so each Status must be in
// kStatuses; the order of its rows is free.
const StatusSpelling& Spelling(Status status) {
    return *std::ranges::find(kStatuses, status, &StatusSpelling::Code);
}

const PhaseSpelling& Spelling(Phase phase) {
    return *std::ranges::find(kPhases, phase, &PhaseSpelling::Value);
}

} // namespace

std::string_view Token(Status status) {
    return Spelling(status).Token;
}

std::string_view Words(Status status) {
    return Spelling(status).Words;
}

int ExitCode(Status status) {
    return Spelling(status).Exit;
}

std::string_view Token(Operation operation) {
    return kOperations[static_cast<std::size_t>(operation)].Token;
}

Phase OwnPhase(Operation operation) {
    return kOperations[static_cast<std::size_t>(operation)].Own;
}

std::string_view Token(Phase phase) {
    return Spelling(phase).Token;
}

std::string_view Words(Phase phase) {
    return Spelling(phase).Words;
}

// Needs a phase other than None, whose words are empty. Only a write gets the clause on the
// module's state: stopped in Phase::Write, 0 of 32 pages gives "not written" and 12 of 32 "partly
// written".
std::string WhereItStopped(const ModuleResult& result) {
    std::string where = " during " + std::string(Words(result.Phase)) + " after " +
                        std::to_string(result.Pages) + " of " + std::to_string(result.PagesTotal) +
                        " pages";
    if (result.Operation != Operation::Write)
        return where;
    // A backup only reads the module, and a write with no page done has changed none.
    if (result.Phase == Phase::Backup || (result.Phase == Phase::Write && result.Pages == 0))
        return where + "; the module was not written";
    if (result.Phase == Phase::Write)
        return where + "; the module is partly written";
    // What remains is a write stopped in its read-back, which begins after the pages are written.
    return where + "; the module was written but not verified";
}

std::string DeviceName(const std::string& serial, const std::string& path) {
    return (serial.empty() ? std::string("(no serial)") : serial) + " at " +
           (path.empty() ? std::string("(no path)") : path);
}

} // namespace korva
