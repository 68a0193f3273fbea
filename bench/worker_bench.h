#pragma once
// Transfers and idle behaviour of a device session (its real worker) against the emulated
// module with 9600 baud line timing, through one of the benchmark's cables. The session's
// events are served by the thread that runs the benchmark, as the window's GUI thread does.

#include "bench/bench_cables.h"
#include "bench/counting_driver.h"
#include "config/config_image.h"
#include "link/command_board.h"
#include "link/device_session.h"
#include "link/frames.h"
#include "link/wire_pace.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korva::bench {

using Seconds = std::chrono::duration<double>;

// The CPU time that this process has used so far, all its threads together.
Seconds ProcessCpuTime();

struct TransferResult {
    std::string Name;
    std::uint32_t Pages = 0;
    std::size_t WireBytes = 0; // both directions
    Seconds Wire{};
    Seconds Elapsed{}; // from the command's posting to its last step on the GUI thread
    Seconds Start{};   // from the command's posting to the log line of its first frame
    std::string Error; // empty when the transfer completed with the right data and log
};

struct IdleResult {
    Seconds Window{};
    double PassesPerSecond = 0; // queue queries: one per worker pass
    double WaitsPerSecond = 0;
    double CpuPercentOfOneCore = 0; // the whole process's CPU time over the window
};

class WorkerBench {
public:
    // Connects to the module at the end of cable as Connect does and starts the worker.
    // Throws std::runtime_error when the module cannot be found or opened.
    explicit WorkerBench(BenchCable& cable);
    // Stops the worker, serving its events meanwhile, and closes the device.
    ~WorkerBench();
    WorkerBench(const WorkerBench&) = delete;
    WorkerBench& operator=(const WorkerBench&) = delete;

    TransferResult ConfigurationWrite();
    TransferResult ConfigurationRead();
    TransferResult FirmwareUpload(std::uint32_t pages);

    // Leaves the connected worker alone for window, once it is in its idle cadence, and
    // counts what it does meanwhile. Throws std::runtime_error when it does not settle.
    IdleResult Idle(Seconds window);

private:
    class StepsSink;
    struct Run;

    TransferResult Measure(const Run& run);
    // Returns once the worker's passes come an idle wait apart.
    void SettleIdle();

    BenchCable& cable_;
    CountingDriver driver_;
    std::unique_ptr<StepsSink> steps_;
    DeviceSession session_;
};

} // namespace korva::bench
