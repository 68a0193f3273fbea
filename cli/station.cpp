/*
 * Runs the station command and turns the station loop's events into korva-cli's lines and records.
 * RunStationCommand fills a plan from the command line, hands it to RunStation with a
 * StationReport, then prints the summary and works out the exit status. While the loop runs, its
 * events pass through StationReport to the run's Reporter, and a finished result goes on to the
 * log callback as well.
 */
#include "cli/station.h"

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/records.h"
#include "cli/summary.h"
#include "production/bench_lock.h"
#include "sim/arrival_schedule.h"
#include "sim/emulated_driver.h"

#include <algorithm>
#include <optional>

namespace korva::cli {

StationReport::StationReport(Reporter& report, std::function<void(const ModuleResult&)> ended)
    : report_(report), ended_(std::move(ended)) {}

void StationReport::Progress(const ModuleResult& where, const korva::Progress& progress) {
    report_.Progress(where, progress);
}

void StationReport::Difference(const ModuleResult& where, const Field& field,
                               const std::optional<std::string>& file,
                               const std::optional<std::string>& module) {
    report_.Difference(where, field, file, module);
}

void StationReport::Data(std::string bytes) {
    report_.Data(std::move(bytes));
}

void StationReport::Plugged(const ListedDevice& device) {
    Event("plugged", device, "plugged in");
}

void StationReport::Unplugged(const ListedDevice& device) {
    Event("unplugged", device, "unplugged");
}

void StationReport::Result(const ModuleResult& result) {
    // The result is reported before ended_ runs. The check is needed because ended_ may be empty,
    // and calling an empty std::function throws.
    report_.Result(result);
    if (ended_)
        ended_(result);
}

void StationReport::Event(const char* event, const ListedDevice& device, const std::string& human) {
    report_.Record({{"event", event}, {"serial", device.Serial}, {"path", device.Path}},
                   DeviceName(device.Serial, device.Path) + ": " + human);
}

int RunStationCommand(CommandRun& run) {
    // Declared at function scope so that it outlives the station loop. A demo run takes no lock,
    // nor does a run whose lock path is empty.
    BenchLock bench;
    if (!run.Demo && !run.Settings.BenchLock.empty())
        if (const auto refused = bench.Take(run.Settings.BenchLock, "korva-cli station")) {
            run.Report.Error(*refused, BenchRecord(*refused));
            return kExitFailure;
        }
    int status = kExitOk;
    StationPlan plan;
    plan.Op = run.Input.Operation;
    plan.Count = run.Args.Count;
    plan.Files = RunFiles(run.Self, run.Args);
    plan.Transfer = run.Settings.Transfer;
    std::optional<sim::ArrivalSchedule> schedule;
    if (run.Demo) {
        schedule.emplace(*run.Demo);
        // A demo without a count takes the number of emulated modules, so 3 devices give a count
        // of 3 and the run ends by itself.
        if (plan.Count == 0)
            plan.Count = static_cast<int>(run.Demo->ModuleDevices().size());
    }
    // A station with nothing plugged in prints nothing else until a module arrives.
    if (!run.Demo && run.Settings.ErrTerminal)
        run.Report.Notice("Waiting for KORVA modules; plug one in. Ctrl-C ends.");
    // The callback holds run and status by reference, so both must outlive report.
    StationReport report(run.Report, [&](const ModuleResult& result) { Log(run, result, status); });
    const std::vector<ModuleResult> results = RunStation(run.Driver, plan, report, Interrupt());
    run.Report.Record(SummaryRecord(results), SummaryLine(results));
    // An interrupt decides the exit status ahead of any module's failure, but the summary has been
    // printed by then.
    if (Interrupted())
        return kExitInterrupted;
    // The numerically highest exit code wins, starting from what status already holds, so a later
    // good module cannot hide an earlier failure.
    for (const ModuleResult& result : results)
        status = std::max(status, ExitCode(result.Code));
    return status;
}

} // namespace korva::cli
