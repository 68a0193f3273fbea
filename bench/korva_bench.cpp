// korva_bench [--quick]: how close the configurator comes to the wire's own pace, how quiet
// its worker is while idle, and how quickly its window starts.
//
// 1. Transfers: a configuration write, a configuration read and a firmware upload run
//    through a device session and its real worker (TCommThread) against the emulated module with
//    9600 baud line timing, five times each, through two cables: the emulated driver, and the
//    production libftdi1 driver on the emulated FT232R (the chip's packets and latency timer, as
//    hardware has them). Each median is compared with the time its bytes take on the wire.
//    --quick uploads 32 firmware pages instead of all 256.
// 2. Idle: the connected worker's passes per second and the process's CPU time.
// 3. Start-up: the configurator's window and a minimal Qt window, each started as a child
//    process on the X server named by DISPLAY, then on Qt's offscreen platform; time to the
//    window shown and peak memory.
// 4. korva-cli: a verified write (a write and its read-back) on one emulated module, against
//    its wire time, and on four at once (--all), against one.
// 5. korva-cli station: from a module's arrival on the bus to its first frame; sixteen modules
//    arriving together against one; the CPU an idle station uses.
//    korva-station's window, the same on its bench in this process, and idle with sixteen
//    finished tiles; then a soak of demo plug-ins at no wire pace, its memory and open files
//    after the first round, halfway and at the end. --station runs only 5.
// 6. The window's Save to file onto an existing file: the file syncs and renames it makes (one
//    write: the file and its folder synced once, one rename) and its time. --save runs only this.
//
// Exit status: 0 when every target is met, 2 when one is missed, 1 when a measurement
// failed (wrong data, no answer, a probe that did not start).

#include "bench/bench_cables.h"
#include "bench/child_process.h"
#include "bench/startup_bench.h"
#include "bench/station_bench.h"
#include "bench/window_station_bench.h"
#include "bench/worker_bench.h"

#include "config/config_image.h"
#include "config/field_table.h"
#include "config/page_values.h"
#include "configfile/config_file.h"
#include "configfile/file_system_calls.h"
#include "configfile/ini_file.h"
#include "link/communication.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

using korva::bench::Seconds;

// Targets: elapsed time over wire time, and start-up against the minimal window.
constexpr double kConfigurationTarget = 1.03;
constexpr double kFirmwareTarget = 1.015;
constexpr double kIdleCpuTargetPercent = 1.0;
constexpr double kStartupTarget = 1.4;
// korva-cli: a verified write against its wire time, and four modules against one.
constexpr double kCliWriteTarget = 1.05;
constexpr double kCliFourModulesTarget = 1.1;
constexpr int kCliRuns = 5;
constexpr int kCliModules = 4;
// korva-cli station: arrival to first frame (median), sixteen together against one, idle CPU.
constexpr double kStationFirstFrameTarget = 0.6;
constexpr double kStationTogetherTarget = 1.1;
constexpr int kStationLoneRuns = 5;
// The window's Save to file: syncs per save (the file and its folder); saves measured.
constexpr int kSaveSyncTarget = 2;
constexpr int kSaveRuns = 21;
constexpr Seconds kStationIdleWindow{3.0};
// The soak: as many plug-ins as a bench's eight hours, and how much its memory may grow from
// its middle to its end.
constexpr Seconds kSoakTime{60.0};
constexpr long kSoakGrowthKiB = 2048;
// A korva-cli run that has not ended by then is taken as hung.
constexpr std::chrono::seconds kCliLimit{60};
// At most one pass per idle wait.
constexpr double kIdlePassTargetPerSecond = 1.0 / Seconds(korva::kIdleWait).count();

constexpr std::uint32_t kQuickFirmwarePages = 32;
// Each transfer runs this often per cable; its median is judged.
constexpr int kTransferRuns = 5;
constexpr Seconds kIdleWindow{2.0};
// Each probe runs once unmeasured (to fill the file caches), then this often.
constexpr int kStartupRuns = 21;

constexpr const char* kMinimalWindowProbe = "minimal_window";
constexpr const char* kConfiguratorProbe = "configurator_startup";

constexpr double kKiBPerMiB = 1024.0;
constexpr double kMsPerSecond = 1000.0;

struct Outcome {
    bool Failed = false;
    bool Missed = false;

    const char* Judge(bool met) {
        Missed = Missed || !met;
        return met ? "met" : "MISSED";
    }
};

using TransferRun = std::function<korva::bench::TransferResult()>;

// Runs transfer kTransferRuns times and prints the median against the target.
void MeasureTransfer(const TransferRun& transfer, double target, Outcome& outcome) {
    std::vector<double> ratios;
    std::vector<double> elapsed;
    std::vector<double> starts;
    korva::bench::TransferResult result;
    for (int run = 0; run < kTransferRuns; ++run) {
        result = transfer();
        if (!result.Error.empty()) {
            std::printf("  %-20s FAILED: %s\n", result.Name.c_str(), result.Error.c_str());
            outcome.Failed = true;
            return;
        }
        ratios.push_back(result.Elapsed / result.Wire);
        elapsed.push_back(result.Elapsed.count());
        starts.push_back(result.Start.count() * kMsPerSecond);
    }
    const double ratio = korva::bench::Median(ratios);
    std::printf("  %-20s %5u %10zu %9.3f s %9.3f s %7.3f %7.3f-%5.3f  <= %.3f %-6s %6.1f ms\n",
                result.Name.c_str(), result.Pages, result.WireBytes, result.Wire.count(),
                korva::bench::Median(elapsed), ratio, *std::ranges::min_element(ratios),
                *std::ranges::max_element(ratios), target, outcome.Judge(ratio <= target),
                korva::bench::Median(starts));
    std::fflush(stdout);
}

void RunTransfers(korva::bench::BenchCable& cable, std::uint32_t firmwarePages, Outcome& outcome) {
    korva::bench::WorkerBench bench(cable);
    std::printf("Through the %s: median of %d runs\n", cable.Name().c_str(), kTransferRuns);
    std::printf("  %-20s %5s %10s %11s %11s %7s %11s  %-14s %9s\n", "transfer", "pages",
                "wire bytes", "wire time", "elapsed", "ratio", "range", "target", "1st frame");
    std::fflush(stdout);
    MeasureTransfer([&] { return bench.ConfigurationWrite(); }, kConfigurationTarget, outcome);
    MeasureTransfer([&] { return bench.ConfigurationRead(); }, kConfigurationTarget, outcome);
    MeasureTransfer([&] { return bench.FirmwareUpload(firmwarePages); }, kFirmwareTarget, outcome);

    const korva::bench::IdleResult idle = bench.Idle(kIdleWindow);
    std::printf("  idle worker, connected, over %.2f s\n", idle.Window.count());
    std::printf("    worker passes  %8.1f /s            target <= %.0f /s  %s\n",
                idle.PassesPerSecond, kIdlePassTargetPerSecond,
                outcome.Judge(idle.PassesPerSecond <= kIdlePassTargetPerSecond));
    std::printf("    receive waits  %8.1f /s\n", idle.WaitsPerSecond);
    std::printf("    CPU time       %8.3f %% of one core  target < %.0f %%     %s\n\n",
                idle.CpuPercentOfOneCore, kIdleCpuTargetPercent,
                outcome.Judge(idle.CpuPercentOfOneCore < kIdleCpuTargetPercent));
    std::fflush(stdout);
}

void RunWorkerBench(std::uint32_t firmwarePages, Outcome& outcome) {
    std::printf("Transfers through a device session and its worker; its events are served by\n"
                "the main thread, as the window's GUI thread serves them\n\n");
    korva::bench::EmulatedCable emulated;
    RunTransfers(emulated, firmwarePages, outcome);
    korva::bench::UsbCable usb;
    RunTransfers(usb, firmwarePages, outcome);
}

struct StartupFigures {
    double MedianMs = 0;
    double MedianRssMiB = 0;
};

struct StartupComparison {
    StartupFigures Minimal;
    StartupFigures Configurator;
};

StartupFigures Figures(const std::vector<korva::bench::StartupRun>& runs) {
    std::vector<double> times;
    std::vector<double> memory;
    for (const korva::bench::StartupRun& run : runs) {
        times.push_back(run.ToShown.count() * kMsPerSecond);
        memory.push_back(static_cast<double>(run.MaxRssKiB) / kKiBPerMiB);
    }
    return {korva::bench::Median(times), korva::bench::Median(memory)};
}

StartupComparison CompareStartup(const std::filesystem::path& folder,
                                 korva::bench::StartupPlatform platform) {
    const std::string minimal = (folder / kMinimalWindowProbe).string();
    const std::string configurator = (folder / kConfiguratorProbe).string();
    const auto measure = [platform](const std::string& probe) {
        return korva::bench::MeasureStartup(probe, platform);
    };
    std::vector<korva::bench::StartupRun> minimalRuns;
    std::vector<korva::bench::StartupRun> configuratorRuns;
    // Once each unmeasured, to fill the file caches.
    measure(minimal);
    measure(configurator);
    // Alternating, so that both see the same machine load.
    for (int run = 0; run < kStartupRuns; ++run) {
        minimalRuns.push_back(measure(minimal));
        configuratorRuns.push_back(measure(configurator));
    }
    return {Figures(minimalRuns), Figures(configuratorRuns)};
}

void PrintStartupRow(const char* platform, const char* program, const StartupFigures& figures,
                     const StartupFigures& minimal, const std::string& verdict) {
    std::printf("  %-18s %-20s %7.1f ms %6.1f MiB %7.2f %7.2f   %s\n", platform, program,
                figures.MedianMs, figures.MedianRssMiB, figures.MedianMs / minimal.MedianMs,
                figures.MedianRssMiB / minimal.MedianRssMiB, verdict.c_str());
}

void PrintStartup(const std::string& platform, const StartupComparison& figures,
                  const std::string& verdict) {
    PrintStartupRow(platform.c_str(), "minimal Qt window", figures.Minimal, figures.Minimal, "");
    PrintStartupRow("", "configurator", figures.Configurator, figures.Minimal, verdict);
    std::fflush(stdout);
}

// The target is judged where users see the window, on an X server (scripts/bench.sh starts
// Xvfb). The offscreen figures follow for reference: without a server's share in both, they
// show the configurator's own start-up work against the minimal window's.
void RunStartupBench(const std::filesystem::path& folder, Outcome& outcome) {
    std::printf(
        "\nStart-up to the window shown (median of %d runs; ratios to the minimal window)\n",
        kStartupRuns);
    std::printf("  %-18s %-20s %10s %10s %7s %7s\n", "platform", "program", "to shown", "max RSS",
                "time", "memory");
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        const StartupComparison onServer =
            CompareStartup(folder, korva::bench::StartupPlatform::XServer);
        const double ratio = onServer.Configurator.MedianMs / onServer.Minimal.MedianMs;
        char verdict[64];
        std::snprintf(verdict, sizeof verdict, "target <= %.1f (time)  %s", kStartupTarget,
                      outcome.Judge(ratio <= kStartupTarget));
        PrintStartup(std::string("X server ") + display, onServer, verdict);
    } else {
        std::printf("  %-18s no DISPLAY: the target is not judged (scripts/bench.sh starts Xvfb)\n",
                    "X server");
        outcome.Missed = true;
    }
    PrintStartup("offscreen", CompareStartup(folder, korva::bench::StartupPlatform::Offscreen),
                 "for reference, not judged");
}

// A verified write moves the image out and reads it back.
Seconds VerifiedWriteWireTime() {
    return korva::WireTime(korva::kImagePageCount * (korva::kConfigurationWritePage.Both() +
                                                     korva::kConfigurationReadPage.Both()));
}

// Runs korva-cli once; throws std::runtime_error, with its output, unless it succeeds in time.
Seconds RunCli(const std::string& cli, const std::vector<std::string>& arguments) {
    const korva::bench::ChildRun run = korva::bench::RunChild(cli, arguments, {}, kCliLimit);
    if (run.ExitStatus != 0) {
        std::string command = "korva-cli";
        for (const std::string& argument : arguments)
            command += " " + argument;
        throw std::runtime_error(command + " " + run.Report());
    }
    return run.Elapsed;
}

Seconds MedianRun(const std::string& cli, const std::vector<std::string>& arguments) {
    std::vector<double> times;
    for (int run = 0; run < kCliRuns; ++run)
        times.push_back(RunCli(cli, arguments).count());
    return Seconds(korva::bench::Median(times));
}

// A folder of this process's own in the temporary folder, removed with everything in it when
// it goes out of scope, a failed measurement's exception included.
class ScratchFolder {
public:
    ScratchFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("korva-bench-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored; // nothing to be done about a folder that stays
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// korva-cli on emulated modules at the wire's pace (--demo): the whole program, started,
// connected, writing, reading back and ending, as a bench script runs it.
void RunCliBench(const std::filesystem::path& cli, Outcome& outcome) {
    const ScratchFolder folder;
    const std::string file = (folder.Path() / "site.ini").string();
    const std::string program = cli.string();
    // The demo module's own configuration makes a valid file to write.
    RunCli(program, {"--demo", "read", "-o", file});

    const Seconds wire = VerifiedWriteWireTime();
    const Seconds one = MedianRun(program, {"--demo", "write", file});
    const Seconds four =
        MedianRun(program, {"--demo=" + std::to_string(kCliModules), "--all", "write", file});

    const double oneRatio = one.count() / wire.count();
    const double fourRatio = four.count() / one.count();
    std::printf("\nkorva-cli, a verified write (write and read-back), median of %d runs\n",
                kCliRuns);
    std::printf("  one module         %7.3f s against %.3f s of wire time: %.3f  target <= %.2f "
                "%s\n",
                one.count(), wire.count(), oneRatio, kCliWriteTarget,
                outcome.Judge(oneRatio <= kCliWriteTarget));
    std::printf("  %d modules (--all)  %7.3f s against one module: %.3f            target <= %.2f "
                "%s\n",
                kCliModules, four.count(), fourRatio, kCliFourModulesTarget,
                outcome.Judge(fourRatio <= kCliFourModulesTarget));
    std::fflush(stdout);
}

// A station on the libftdi1 driver and the emulated FT232R bus, modules at the wire's pace.
void RunStationBench(const char* name, korva::bench::StationHost& station, Outcome& outcome) {
    const korva::bench::StationFigures figures =
        korva::bench::MeasureStation(kStationLoneRuns, kStationIdleWindow, station);
    const double firstFrame = korva::bench::Median(figures.FirstFrame);
    const double one = korva::bench::Median(figures.One);
    const double together = korva::bench::Median(figures.Together);
    const double togetherRatio = together / one;
    std::printf("\n%s (libftdi1, emulated FT232R), median of %d arrivals\n", name,
                kStationLoneRuns);
    std::printf("  arrival to first frame %7.3f s (%.3f-%.3f)            target <= %.2f s %s\n",
                firstFrame, *std::ranges::min_element(figures.FirstFrame),
                *std::ranges::max_element(figures.FirstFrame), kStationFirstFrameTarget,
                outcome.Judge(firstFrame <= kStationFirstFrameTarget));
    std::printf("  one module, arrival to result %7.3f s\n", one);
    std::printf("  %d arriving together  %7.3f s against one module: %.3f (median of %d)  "
                "target <= %.2f %s\n",
                korva::bench::kStationTogether, together, togetherRatio,
                korva::bench::kStationTogetherRuns, kStationTogetherTarget,
                outcome.Judge(togetherRatio <= kStationTogetherTarget));
    std::printf("  idle, nothing plugged in, over %.2f s: %.3f %% of one core  target < %.0f %% "
                "%s\n",
                figures.IdleWindow.count(), figures.IdleCpuPercentOfOneCore, kIdleCpuTargetPercent,
                outcome.Judge(figures.IdleCpuPercentOfOneCore < kIdleCpuTargetPercent));
    std::printf("  idle, %d finished modules plugged in: %.3f %% of one core  target < %.0f %% "
                "%s\n",
                korva::bench::kStationTogether, figures.FinishedCpuPercentOfOneCore,
                kIdleCpuTargetPercent,
                outcome.Judge(figures.FinishedCpuPercentOfOneCore < kIdleCpuTargetPercent));
    std::fflush(stdout);
}

// korva-cli's station and korva-station's window, one after the other, then the window's soak.
void RunStationsBench(Outcome& outcome) {
    RunStationBench("korva-cli station", *korva::bench::CliStation(), outcome);
    const ScratchFolder folder;
    RunStationBench("korva-station's window", *korva::bench::WindowStation(folder.Path()), outcome);
    const std::vector<korva::bench::SoakSample> samples =
        korva::bench::SoakWindowStation(kSoakTime, folder.Path());
    std::printf("\nkorva-station's window, a soak of demo plug-ins at no wire pace\n");
    for (const korva::bench::SoakSample& sample : samples)
        std::printf("  after %5.1f s  %6zu plug-ins  RSS %7.1f MiB  %3d open files\n", sample.At,
                    sample.PlugIns, sample.RssKiB / 1024.0, sample.OpenFiles);
    const long growth = samples.back().RssKiB - samples[1].RssKiB;
    std::printf("  memory from the middle to the end %+ld KiB  target <= %ld KiB %s\n", growth,
                kSoakGrowthKiB, outcome.Judge(growth <= kSoakGrowthKiB));
    std::printf("  open files at the end against the start %+d  target 0 %s\n",
                samples.back().OpenFiles - samples.front().OpenFiles,
                outcome.Judge(samples.back().OpenFiles == samples.front().OpenFiles));
    std::fflush(stdout);
}

// What one save asks of the file system, counted through FileSystemCalls.
std::atomic<int> saveSyncs{0};
std::atomic<int> saveRenames{0};

// The window's Save to file (the same function, on the same page values) onto a file that
// exists, as a technician saves a site file again.
void RunSaveBench(Outcome& outcome) {
    const ScratchFolder folder;
    const std::filesystem::path path = folder.Path() / "site.ini";
    korva::IniFile file(path);
    const korva::PageValues values = korva::DefaultPageValues();
    korva::SaveConfigFile(file, values);

    korva::FileSystemCalls calls = korva::RealFileSystemCalls();
    calls.Fsync = [](int fd) {
        ++saveSyncs;
        return korva::RealFileSystemCalls().Fsync(fd);
    };
    calls.Rename = [](const char* from, const char* to) {
        ++saveRenames;
        return korva::RealFileSystemCalls().Rename(from, to);
    };
    const korva::ScopedFileSystemCalls counted(calls);
    std::vector<double> times;
    for (int run = 0; run < kSaveRuns; ++run) {
        saveSyncs = 0;
        saveRenames = 0;
        const auto start = std::chrono::steady_clock::now();
        korva::SaveConfigFile(file, values);
        times.push_back(Seconds(std::chrono::steady_clock::now() - start).count() * kMsPerSecond);
    }
    std::printf("\nSave to file onto an existing file (%d keys), median of %d saves\n",
                static_cast<int>(korva::Fields().size()), kSaveRuns);
    std::printf("  fsync calls %3d   renames %3d   %7.2f ms   target <= %d fsync %s\n",
                saveSyncs.load(), saveRenames.load(), korva::bench::Median(times), kSaveSyncTarget,
                outcome.Judge(saveSyncs <= kSaveSyncTarget));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::uint32_t firmwarePages = korva::kMaxFirmwarePages;
    bool startupOnly = false;
    bool stationOnly = false;
    bool saveOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--quick") {
            firmwarePages = kQuickFirmwarePages;
        } else if (std::string_view(argv[i]) == "--startup") {
            startupOnly = true;
        } else if (std::string_view(argv[i]) == "--station") {
            stationOnly = true;
        } else if (std::string_view(argv[i]) == "--save") {
            saveOnly = true;
        } else {
            std::fprintf(stderr, "usage: %s [--quick | --startup | --station | --save]\n", argv[0]);
            return 1;
        }
    }

    std::printf("KORVA Configurator benchmark: emulated module, 9600 baud 8N1 line timing\n"
                "(wire time = bytes x %.0f bits / %.0f baud, both directions)\n\n",
                korva::kLineBitsPerByte, korva::kLineBaud);
    Outcome outcome;
    try {
        if (saveOnly) {
            RunSaveBench(outcome);
        } else if (stationOnly) {
            RunStationsBench(outcome);
        } else {
            if (!startupOnly)
                RunWorkerBench(firmwarePages, outcome);
            const std::filesystem::path folder =
                std::filesystem::read_symlink("/proc/self/exe").parent_path();
            RunStartupBench(folder, outcome);
            if (!startupOnly) {
                RunCliBench(KORVA_CLI_PATH, outcome);
                RunStationsBench(outcome);
                RunSaveBench(outcome);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korva_bench: %s\n", e.what());
        return 1;
    }
    if (outcome.Failed)
        return 1;
    std::printf("\n%s\n", outcome.Missed ? "Some targets were missed." : "Every target was met.");
    return outcome.Missed ? 2 : 0;
}
