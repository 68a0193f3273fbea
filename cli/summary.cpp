/*
 * Condenses a run's results into one closing line for people and one JSON record. Both go through
 * the same tally, so their numbers agree. Interrupted modules are counted apart from failed ones.
 */
#include "cli/summary.h"

#include <algorithm>

namespace korva::cli {
namespace {

struct Tally {
    std::size_t Ok = 0;
    std::size_t Interrupted = 0;
    // Points into the results vector given to Count, which must stay alive and unchanged while the
    // tally is used.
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

// Two good modules and one interrupted give "3 modules: 2 ok, 1 interrupted"; no results give "0
// modules: 0 ok".
std::string SummaryLine(const std::vector<ModuleResult>& results) {
    const Tally tally = Count(results);
    std::string line = std::to_string(results.size()) +
                       (results.size() == 1 ? " module: " : " modules: ") +
                       std::to_string(tally.Ok) + " ok";
    if (!tally.Failed.empty()) {
        line += ", " + std::to_string(tally.Failed.size()) + " failed (";
        // Comparing addresses finds the first entry, which takes no comma. A module without a
        // serial is named by its path.
        for (const ModuleResult* failed : tally.Failed)
            line += (failed == tally.Failed.front() ? "" : ", ") +
                    (failed->Serial.empty() ? "at " + failed->Path : failed->Serial) + ": " +
                    std::string(Words(failed->Code));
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
