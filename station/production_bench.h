#pragma once
// The bench behind the station window: korva's production layer on a driver (the cables
// through libftdi1, or emulated modules for a demo). It reads the configuration as a run takes
// it, runs the station on threads of its own and turns what the station tells into the
// window's events. Free of Qt.

#include "link/ft_driver.h"
#include "production/bench_run.h"
#include "station/bench.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace korva::station {

class ProductionBench final : public Bench, private BenchEvents {
public:
    // demo: every record says so. started: called at each Start that started a run (a demo's
    // modules begin to arrive then). The records the trace log still could not take at the
    // run's end come with RunEnded, and go to standard error as well.
    ProductionBench(FtDriver& driver, bool demo, std::function<void()> started = {});
    // Finish first: the run's end is told to the inbox of its Start.
    ~ProductionBench() override = default;

    ConfigurationCheck Check(const std::string& configuration) override;
    std::string Start(const BenchSettings& settings, EventInbox& inbox) override;
    void Stop() override;
    void Finish() override;

private:
    void Progress(const korva::ModuleResult& where, const korva::Progress& progress) override;
    void Difference(const korva::ModuleResult&, const Field&, const std::optional<std::string>&,
                    const std::optional<std::string>&) override {}
    void Data(std::string) override {}
    void Plugged(const ListedDevice& device) override;
    void Unplugged(const ListedDevice& device) override;
    void Result(const korva::ModuleResult& result) override;
    void LogProblem(const std::string& why) override;
    void Ended(const std::vector<korva::ModuleResult>& results,
               const std::vector<std::string>& unwritten) override;

    bool demo_;
    std::function<void()> started_;
    EventInbox* inbox_ = nullptr; // of the run going; set before its threads start
    BenchRun run_;
};

// A result as the window shows it: the status's token and words, and the reason for a person,
// saying where a transfer stopped and what that left on the module.
ModuleResult ShownResult(const korva::ModuleResult& result);

// Creates folder and the folders above it that are missing, each new one private to the user
// (0700). Empty when it exists by the end, else the system's reason.
std::string MakeFolders(const std::string& folder);

} // namespace korva::station
