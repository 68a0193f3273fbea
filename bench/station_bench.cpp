/*
 * Measures how quickly a running station serves modules plugged into the emulated bus, and what
 * CPU it uses while it has nothing to do. The measuring code plugs modules in, then polls the
 * bus's own frame counters and open handles through WaitUntil, so the timings do not depend on the
 * station's reports. The results are checked once, at the end. The same measurement drives any
 * StationHost, because time passes only through its Pass. The bus is a single shared instance,
 * cleared before the command-line station starts.
 */
#include "bench/station_bench.h"

#include "cli/interrupt.h"
#include "cli/station.h"
#include "link/ftdi_driver.h"
#include "sim/sample_configuration.h"
#include "sim/usb/emulated_usb_bus.h"

#include <algorithm>
#include <future>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace korva::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A module not served by then is taken as hung.
constexpr std::chrono::seconds kServeLimit{30};
// How often the benchmark looks at the modules; well below the figures it takes.
constexpr std::chrono::milliseconds kLook{1};

sim::EmulatedUsbBus& Bus() {
    return sim::EmulatedUsbBus::Instance();
}

std::uint64_t Frames(int device) {
    std::uint64_t frames = 0;
    Bus().WithModule(device, [&](sim::EmulatedModule& m) { frames = m.Counters().FramesReceived; });
    return frames;
}

// A verified write: one frame per page out, one per page read back.
bool Served(int device) {
    // Frames alone do not finish a write: the station must also have closed the device, so that
    // unplugging it next does not cut into its work.
    return Frames(device) >= 2 * kImagePageCount && Bus().State(device).OpenHandles == 0;
}

// The process's CPU over window, as a share of one core.
double CpuPercent(StationHost& station, Seconds window, Seconds& measured) {
    // This counts the CPU of the whole process, including the benchmark's own thread. The divisor
    // is the time that really passed, since Pass may overrun the window: 0.05 s of CPU over 2 s
    // gives 2.5.
    const Seconds cpuBefore = ProcessCpuTime();
    const Clock::time_point start = Clock::now();
    station.Pass(window);
    measured = Clock::now() - start;
    return 100.0 * (ProcessCpuTime() - cpuBefore).count() / measured.count();
}

// Ports are reused from run to run, but number keeps rising, so each plug-in has a serial of its
// own, such as BENCH1 and then BENCH2 on port 1.
int PlugModule(int port, int number) {
    sim::UsbDeviceIdentity identity;
    identity.Ports = {static_cast<std::uint8_t>(port)};
    identity.Serial = "BENCH" + std::to_string(number);
    return Bus().Plug(identity);
}

// korva-cli's station running on its own thread until the benchmark is done with it.
class RunningStation final : public StationHost {
public:
    // The interrupt is cleared and the plan filled before the thread starts, because the thread
    // reads both. A request left over from an earlier station would otherwise reach this one.
    RunningStation() {
        cli::ClearInterrupt();
        plan_.Op = korva::WriteOperation(sim::SampleConfiguration(), true);
        plan_.Transfer.Retry = true;
        running_ = std::async(std::launch::async, [this] {
            return korva::RunStation(driver_, plan_, events_, cli::Interrupt());
        });
    }
    void Pass(Seconds time) override { std::this_thread::sleep_for(time); }
    bool EndedWithOk(std::size_t count) override {
        // May be called once only, since End empties the future.
        const std::vector<korva::ModuleResult> results = End();
        return results.size() == count &&
               std::ranges::all_of(results, [](const korva::ModuleResult& r) {
                   return r.Code == korva::Status::Ok;
               });
    }
    ~RunningStation() override {
        // The future is still valid when a measurement threw before EndedWithOk. The station must
        // then be interrupted here, or destroying the future would wait for a thread nobody has
        // told to stop.
        if (running_.valid())
            End();
    }

private:
    // Ends the station and returns every result.
    std::vector<korva::ModuleResult> End() {
        // The request stays set until get() has seen the thread finish; clearing it earlier could
        // let the station miss it.
        cli::RequestInterrupt();
        std::vector<korva::ModuleResult> results = running_.get();
        cli::ClearInterrupt();
        return results;
    }

    // Declaration order matters: the reporter uses the stream, the events use the reporter, and
    // the thread uses the driver, plan and events. The stream has no buffer, so its output is
    // dropped.
    FtdiDriver driver_;
    std::ostream discard_{nullptr};
    cli::Reporter reporter_{discard_, discard_, {}};
    cli::StationReport events_{reporter_};
    korva::StationPlan plan_;
    std::future<std::vector<korva::ModuleResult>> running_;
};

} // namespace

void WaitUntil(StationHost& station, const std::function<bool()>& done, const char* what) {
    const Clock::time_point limit = Clock::now() + kServeLimit;
    while (!done()) {
        // The limit is checked after done, so a condition met during the last look still counts.
        // Each call has a limit of its own.
        if (Clock::now() > limit)
            throw std::runtime_error(std::string("station: ") + what + " did not happen in time");
        station.Pass(kLook);
    }
}

std::unique_ptr<StationHost> CliStation() {
    Bus().Clear();
    return std::make_unique<RunningStation>();
}

StationFigures MeasureStation(int lone, Seconds idleWindow, StationHost& station) {
    StationFigures figures;

    // Nothing plugged in: the station only lists the bus.
    station.Pass(korva::kStationPoll * 2);
    // Two polls have passed by now, which keeps the station's start out of the idle figure.
    figures.IdleCpuPercentOfOneCore = CpuPercent(station, idleWindow, figures.IdleWindow);

    int number = 0;
    for (int run = 0; run < lone; ++run) {
        const Clock::time_point arrival = Clock::now();
        const int device = PlugModule(1, ++number);
        WaitUntil(
            station, [&] { return Frames(device) > 0; }, "a first frame");
        // Both lone figures run from the same arrival, so the time in One includes the time to the
        // first frame.
        figures.FirstFrame.push_back(Seconds(Clock::now() - arrival).count());
        WaitUntil(
            station, [&] { return Served(device); }, "a lone module's write");
        figures.One.push_back(Seconds(Clock::now() - arrival).count());
        Bus().Unplug(device);
    }

    for (int run = 0; run < kStationTogetherRuns; ++run) {
        const Clock::time_point arrival = Clock::now();
        std::vector<int> devices;
        for (int port = 1; port <= kStationTogether; ++port)
            devices.push_back(PlugModule(port, ++number));
        WaitUntil(
            station, [&] { return std::ranges::all_of(devices, Served); }, "modules' writes");
        // One figure per lot, set by its slowest module.
        figures.Together.push_back(Seconds(Clock::now() - arrival).count());
        // The last sixteen stay a while, served: a bench at rest between two lots.
        if (run + 1 == kStationTogetherRuns) {
            // Only the empty bus's window is reported; this one is measured and dropped.
            Seconds window{};
            station.Pass(korva::kStationPoll * 2);
            figures.FinishedCpuPercentOfOneCore = CpuPercent(station, idleWindow, window);
        }
        for (int device : devices)
            Bus().Unplug(device);
    }

    // Every plug-in must have its own result: with lone = 5, that is 5 + 3 * 16 = 53.
    if (!station.EndedWithOk(
            static_cast<std::size_t>(lone + kStationTogetherRuns * kStationTogether)))
        throw std::runtime_error("station: a module's write did not end ok");
    return figures;
}

} // namespace korva::bench
