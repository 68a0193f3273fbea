#include "cli/summary.h"

#include <algorithm>

namespace korva::cli {
namespace {

struct Tally {
    std::size_t Ok = 0;
    std::size_t Interrupted = 0;
    std::vector<const ModuleResult*> Failed;
};

Tally Count(const std::vector<ModuleResult>& results) {
    Tally tally;
    for (const ModuleResult& result : results) {
        if (result.Code == Status::Ok)
            ++tally.Ok;
        else if (result.Code == Status::Interrupted)
            ++tally.Interrupted;
        else
            tally.Failed.push_back(&result);
    }
    return tally;
}

} // namespace

const char* StatusWords(Status status) {
    switch (status) {
    case Status::Ok:
        return "ok";
    case Status::NotFound:
        return "not found";
    case Status::Busy:
        return "busy";
    case Status::PermissionDenied:
        return "no permission";
    case Status::OpenFailed:
        return "could not be opened";
    case Status::NoAnswer:
        return "no answer";
    case Status::SendFailed:
        return "send failed";
    case Status::ConnectionLost:
        return "connection lost";
    case Status::ImageChecksumFailed:
        return "image checksum wrong";
    case Status::VerifyMismatch:
        return "verify failed";
    case Status::OutputFailed:
        return "file not written";
    case Status::Interrupted:
        return "interrupted";
    }
    return "failed";
}

std::string SummaryLine(const std::vector<ModuleResult>& results) {
    const Tally tally = Count(results);
    std::string line = std::to_string(results.size()) +
                       (results.size() == 1 ? " module: " : " modules: ") +
                       std::to_string(tally.Ok) + " ok";
    if (!tally.Failed.empty()) {
        line += ", " + std::to_string(tally.Failed.size()) + " failed (";
        for (const ModuleResult* failed : tally.Failed)
            line += (failed == tally.Failed.front() ? "" : ", ") +
                    (failed->Serial.empty() ? "at " + failed->Path : failed->Serial) + ": " +
                    StatusWords(failed->Code);
        line += ")";
    }
    if (tally.Interrupted > 0)
        line += ", " + std::to_string(tally.Interrupted) + " interrupted";
    return line;
}

nlohmann::json SummaryRecord(const std::vector<ModuleResult>& results) {
    const Tally tally = Count(results);
    return {{"event", "summary"},
            {"modules", results.size()},
            {"ok", tally.Ok},
            {"failed", tally.Failed.size()},
            {"interrupted", tally.Interrupted}};
}

} // namespace korva::cli
