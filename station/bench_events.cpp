#include "station/bench_events.h"

#include <array>
#include <utility>

namespace korva::station {
namespace {

constexpr std::array<std::pair<Phase, const char*>, 3> kPhaseTokens{{
    {Phase::Backup, "backup"},
    {Phase::Write, "write"},
    {Phase::Verify, "verify"},
}};

} // namespace

std::optional<Phase> PhaseFromToken(std::string_view token) {
    for (const auto& [phase, name] : kPhaseTokens)
        if (token == name)
            return phase;
    return std::nullopt;
}

const char* PhaseToken(Phase phase) {
    for (const auto& [entry, name] : kPhaseTokens)
        if (entry == phase)
            return name;
    return "";
}

Verdict VerdictOf(std::string_view status) {
    if (status == "ok")
        return Verdict::Passed;
    return status == "interrupted" ? Verdict::Interrupted : Verdict::Failed;
}

} // namespace korva::station
