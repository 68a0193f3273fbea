/*
 * Collects every reason at once, so that the operator sees all there is to mend, not just the
 * first.
 */
#include "station/start_readiness.h"

namespace korva::station {

std::vector<std::string> ReasonsNotToStart(const BenchSettings& settings,
                                           const std::optional<ConfigurationCheck>& check,
                                           bool benchConnected) {
    std::vector<std::string> reasons;
    if (!benchConnected)
        reasons.emplace_back("No bench is connected to this window: nothing can be written.");
    if (settings.Configuration.empty())
        reasons.emplace_back("No configuration file: choose one with Open.");
    else if (check)
        reasons.insert(reasons.end(), check->Problems.begin(), check->Problems.end());
    if (settings.Backup && settings.BackupFolder.empty())
        reasons.emplace_back("Backups are on, but no folder is chosen for them.");
    return reasons;
}

} // namespace korva::station
