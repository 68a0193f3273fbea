#pragma once
// korva-cli station: the station's loop with korva-cli's lines and records, the --log, and
// --demo's modules arriving on a schedule.

#include "cli/reporter.h"
#include "production/station.h"

#include <functional>

namespace korva::cli {

struct CommandRun;

// The station's events as korva-cli's lines and records.
class StationReport final : public StationEvents {
public:
    // ended: after each result is reported (the --log); none: nothing more.
    explicit StationReport(Reporter& report, std::function<void(const ModuleResult&)> ended = {});

    void Progress(const ModuleResult& where, const korva::Progress& progress) override;
    void Difference(const ModuleResult& where, const Field& field,
                    const std::optional<std::string>& file,
                    const std::optional<std::string>& module) override;
    void Data(std::string bytes) override;
    void Plugged(const ListedDevice& device) override;
    void Unplugged(const ListedDevice& device) override;
    void Result(const ModuleResult& result) override;

private:
    void Event(const char* event, const ListedDevice& device, const std::string& human);

    Reporter& report_;
    std::function<void(const ModuleResult&)> ended_;
};

// Runs the station until --count plug-ins have ended or an interrupt; prints the summary line
// at the end; the exit status.
int RunStationCommand(CommandRun& run);

} // namespace korva::cli
