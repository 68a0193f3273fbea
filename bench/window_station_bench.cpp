/*
 * Runs the station window inside the benchmark, once on the libftdi1 driver for the shared station
 * measurement and once on an emulated driver for a long soak. WindowHost presses the window's real
 * Start and Stop buttons and reads progress from its model. Passing time means running a Qt event
 * loop on the benchmark's thread, so the window keeps working while WaitUntil polls. The soak
 * plugs the same modules in and out round after round and samples memory and open files, so that
 * growth shows up between samples.
 */
#include "bench/window_station_bench.h"

#include "link/ftdi_driver.h"
#include "sim/demo_modules.h"
#include "sim/emulated_driver.h"
#include "sim/sample_configuration.h"
#include "sim/usb/emulated_usb_bus.h"
#include "station/production_bench.h"
#include "station/station_dialogs.h"
#include "station/station_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace korva::bench {
namespace {

using Clock = std::chrono::steady_clock;
using korva::station::RunState;

// The application is created on first use and shared by later calls, as Qt allows only one per
// process. Without a display it falls back to the offscreen platform, but a platform already set
// in the environment is kept.
QApplication& Application() {
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "korva_bench";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

// The window's bench as an operator starts it: the configuration an image, verify on.
class WindowHost final : public StationHost {
public:
    // Settings writes the configuration image before the window is constructed, so the file exists
    // when Start is clicked.
    WindowHost(const std::filesystem::path& folder, FtDriver& driver, bool demo)
        : bench_(driver, demo), window_(&bench_, dialogs_, Settings(folder)) {
        window_.show();
        window_.Start->click();
        if (window_.Model().Run() != RunState::Running)
            throw std::runtime_error("the station window did not start its run");
    }

    void Pass(Seconds time) override {
        QEventLoop loop;
        // The time is cut to whole milliseconds; anything under one becomes 0, and the loop ends
        // on its first timer pass.
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(time), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
    bool EndedWithOk(std::size_t count) override {
        // The click may return before the run is over, so the counts are read only once the model
        // is idle.
        window_.Stop->click();
        WaitUntil(
            *this, [&] { return window_.Model().Run() == RunState::Idle; }, "the run's end");
        const korva::station::Counts& counts = window_.Model().Counted();
        return counts.Ok == count && counts.Failed == 0 && counts.Interrupted == 0;
    }

    const korva::station::BenchModel& Model() const { return window_.Model(); }

private:
    static korva::station::BenchSettings Settings(const std::filesystem::path& folder) {
        korva::station::BenchSettings settings;
        settings.Configuration = (folder / "site.bin").string();
        const ImageBytes image = sim::SampleConfiguration();
        // The temporary stream closes at the end of this statement, so the image is flushed before
        // the path is used.
        std::ofstream(settings.Configuration, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        settings.TraceLog = (folder / "trace.jsonl").string();
        settings.Tag = "bench";
        return settings;
    }

    // The window holds on to the dialogs and the bench, so it is declared last and destroyed
    // first.
    QtStationDialogs dialogs_;
    korva::station::ProductionBench bench_;
    StationWindow window_;
};

// The libftdi1 driver's host: the driver lives as long as the window.
class FtdiWindowHost final : public StationHost {
public:
    explicit FtdiWindowHost(const std::filesystem::path& folder)
        : window_(folder, driver_, false) {}
    void Pass(Seconds time) override { window_.Pass(time); }
    bool EndedWithOk(std::size_t count) override { return window_.EndedWithOk(count); }

private:
    // Declared before the window, which is built on it and must be destroyed before it.
    FtdiDriver driver_;
    WindowHost window_;
};

SoakSample Sample(Clock::time_point start, std::size_t plugIns) {
    SoakSample sample{Seconds(Clock::now() - start).count(), plugIns};
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    // The second number in statm is resident pages: 25600 pages of 4096 bytes give 25600 * 4 =
    // 102400 KiB. The count of open files below includes the descriptor that the listing itself
    // holds, the same one in each sample.
    sample.RssKiB = resident * (sysconf(_SC_PAGESIZE) / 1024);
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++sample.OpenFiles;
    return sample;
}

} // namespace

std::unique_ptr<StationHost> WindowStation(const std::filesystem::path& folder) {
    Application();
    sim::EmulatedUsbBus::Instance().Clear();
    return std::make_unique<FtdiWindowHost>(folder);
}

std::vector<SoakSample> SoakWindowStation(Seconds duration, const std::filesystem::path& folder) {
    Application();
    // The driver is declared before the window so that it outlives it. All modules are unplugged
    // before the run starts, which makes the first round's replug an arrival like any other.
    sim::EmulatedDriver driver(sim::DemoModules(kStationTogether), sim::LineTiming::Immediate);
    const std::vector<int> modules = driver.ModuleDevices();
    for (const int device : modules)
        driver.Unplug(device);
    WindowHost window(folder, driver, true);

    const Clock::time_point start = Clock::now();
    std::vector<SoakSample> samples;
    std::size_t plugIns = 0;
    const auto round = [&] {
        for (const int device : modules)
            driver.Replug(device);
        // The total runs across rounds because the model's counts do too: with 16 modules, the
        // third round waits for 48 ok results.
        plugIns += modules.size();
        WaitUntil(
            window, [&] { return window.Model().Counted().Ok == plugIns; }, "a round");
        if (window.Model().Counted().Failed > 0)
            throw std::runtime_error("station window: a module of the soak failed");
        for (const int device : modules)
            driver.Unplug(device);
        // Seen unplugged before they come again: each arrival a plug-in of its own.
        WaitUntil(
            window,
            [&] {
                return std::ranges::all_of(window.Model().Tiles(), [](const auto& tile) {
                    return tile.State == korva::station::TileState::Waiting;
                });
            },
            "the modules' leaving");
    };
    // One full round comes before the first sample, so that what first use allocates is not taken
    // for growth.
    round();
    samples.push_back(Sample(start, plugIns));
    // Samples fall at half and full duration, after whole rounds, so they may come slightly late.
    // With a duration of zero no further round runs, and there are still three samples.
    for (const Seconds half : {duration / 2, duration}) {
        while (Clock::now() - start < half)
            round();
        samples.push_back(Sample(start, plugIns));
    }
    if (!window.EndedWithOk(plugIns))
        throw std::runtime_error("station window: a module of the soak did not end ok");
    return samples;
}

} // namespace korva::bench
