#include "bench/worker_bench.h"

#include "config/config_image.h"
#include "link/communication.h"
#include "link/frames.h"
#include "link/port_setup.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace korva::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The worker is in its idle cadence once this many passes in a row have come at least the idle
// wait apart: until then a driver may poll for an answer after the last write (the libftdi1
// driver does, for a second), and the worker's passes come a poll apart.
constexpr int kSettledPasses = 3;
// Far longer than any driver waits for an answer after a write.
constexpr std::chrono::seconds kSettleLimit{30};

// What a transfer logs. Any other line ends the run as a failure (a timeout, a lost
// connection, a checksum error).
constexpr std::string_view kPageAck = "Page receive ack.";
constexpr std::string_view kSendFinished = "Send finished.";
constexpr std::string_view kEepromPageSent = "Eeprom page sent [";
constexpr std::string_view kFirmwarePageSent = "Firmware page sent [";
constexpr std::string_view kReadRequest = "Eeprom read request, page [";
constexpr std::string_view kPageReceived = "Eeprom page received.";
constexpr std::string_view kReadFinished = "Eeprom read finished.";

// A transfer logs one line per frame sent and one per answer, and its final line.
std::size_t LogLines(std::uint32_t pages) {
    return 2 * static_cast<std::size_t>(pages) + 1;
}

// A sealed image that differs from the erased EEPROM in every page.
ImageBytes PatternImage() {
    ImageBytes image{};
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    SealImage(image);
    return image;
}

FirmwareBytes PatternFirmware() {
    FirmwareBytes firmware{};
    for (std::size_t i = 0; i < firmware.size(); ++i)
        firmware[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    return firmware;
}

} // namespace

Seconds ProcessCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return Seconds(static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9);
}

// The session's events as the serving thread takes them: records them and tells when the
// running transfer has ended. Touched on the serving thread only.
class WorkerBench::StepsSink : public SessionSink {
public:
    void OnEvent(const SessionEvent& event) override {
        if (const auto* line = std::get_if<LogLine>(&event))
            Log(line->Text);
        else if (const auto* notice = std::get_if<Notice>(&event))
            Log(notice->Text);
        else if (const auto* read = std::get_if<ReadImage>(&event))
            decoded_ = read->Image;
        else if (const auto* progress = std::get_if<korva::Progress>(&event))
            progress_ = progress->Done;
        else if (std::holds_alternative<TransferEnd>(event))
            ended_ = true; // its last event: the worker hands nothing over after it
    }

    // Starts watching a transfer that logs lines beginning with one of expected.
    void Begin(std::vector<std::string_view> expected) {
        expected_ = std::move(expected);
        lines_ = 0;
        decoded_.reset();
        progress_ = 0;
        ended_ = false;
        failure_.clear();
    }

    bool Ended() const { return ended_; }
    const std::string& Failure() const { return failure_; }
    std::size_t Lines() const { return lines_; }
    const std::optional<ImageBytes>& Decoded() const { return decoded_; }
    std::uint32_t Progress() const { return progress_; }
    Clock::time_point FirstLine() const { return firstLine_; }

private:
    void Log(const std::string& line) {
        if (lines_++ == 0)
            firstLine_ = Clock::now();
        const bool known =
            std::any_of(expected_.begin(), expected_.end(),
                        [&](std::string_view start) { return line.starts_with(start); });
        if (!known) {
            failure_ = "the worker logged \"" + line + "\"";
            ended_ = true;
        }
    }

    Clock::time_point firstLine_{};
    std::vector<std::string_view> expected_;
    std::size_t lines_ = 0;
    std::optional<ImageBytes> decoded_;
    std::uint32_t progress_ = 0;
    bool ended_ = false;
    std::string failure_;
};

// One transfer to measure: how it is started, what it logs, what travels on the wire, and
// how its result is checked once it has ended.
struct WorkerBench::Run {
    std::string Name;
    std::function<void()> Post; // gives the command
    std::uint32_t Pages;
    PageWireBytes PerPage;
    std::vector<std::string_view> Expected;
    std::function<std::string()> Check; // what is wrong with the result; empty when right
};

WorkerBench::WorkerBench(BenchCable& cable)
    : cable_(cable), driver_(cable.Driver()), steps_(std::make_unique<StepsSink>()),
      session_(driver_, *steps_, nullptr) {
    if (session_.Connect() != ConnectResult::Connected)
        throw std::runtime_error("the module could not be found or opened through the " +
                                 cable.Name());
}

WorkerBench::~WorkerBench() {
    session_.Close();
}

TransferResult WorkerBench::Measure(const Run& run) {
    TransferResult result;
    result.Name = run.Name;
    result.Pages = run.Pages;
    result.WireBytes = run.Pages * run.PerPage.Both();
    result.Wire = WireTime(result.WireBytes);

    steps_->Begin(run.Expected);
    const Clock::time_point start = Clock::now();
    run.Post();
    session_.ServeUntil([this] { return steps_->Ended(); });
    result.Elapsed = Clock::now() - start;
    result.Start = steps_->FirstLine() - start;

    if (!steps_->Failure().empty())
        result.Error = steps_->Failure();
    else if (steps_->Lines() != LogLines(run.Pages))
        result.Error = "logged " + std::to_string(steps_->Lines()) + " lines, not " +
                       std::to_string(LogLines(run.Pages));
    else
        result.Error = run.Check();
    return result;
}

TransferResult WorkerBench::ConfigurationWrite() {
    const ImageBytes image = PatternImage();
    return Measure({"configuration write",
                    [&] { session_.WriteConfiguration(image); },
                    static_cast<std::uint32_t>(kImagePageCount),
                    kConfigurationWritePage,
                    {kEepromPageSent, kPageAck, kSendFinished},
                    [&] {
                        return cable_.Eeprom() == image
                                   ? std::string()
                                   : std::string("the module's EEPROM differs from the image");
                    }});
}

TransferResult WorkerBench::ConfigurationRead() {
    const ImageBytes stored = cable_.Eeprom();
    return Measure({"configuration read",
                    [&] { session_.ReadConfiguration(); },
                    static_cast<std::uint32_t>(kImagePageCount),
                    kConfigurationReadPage,
                    {kReadRequest, kPageReceived, kReadFinished},
                    [&] {
                        return steps_->Decoded() == stored
                                   ? std::string()
                                   : std::string("the decoded image differs from the EEPROM");
                    }});
}

TransferResult WorkerBench::FirmwareUpload(std::uint32_t pages) {
    pages = std::min(pages, static_cast<std::uint32_t>(kMaxFirmwarePages));
    const FirmwareBytes firmware = PatternFirmware();
    return Measure(
        {"firmware upload",
         [&] { session_.UploadFirmware(std::span(firmware).first(pages * kFirmwarePageSize)); },
         pages,
         kFirmwareUploadPage,
         {kFirmwarePageSent, kPageAck, kSendFinished},
         [&, pages] {
             const FirmwareBytes stored = cable_.Firmware();
             const std::size_t sent = pages * kFirmwarePageSize;
             if (!std::equal(firmware.begin(), firmware.begin() + sent, stored.begin()))
                 return std::string("the module's firmware differs from the file");
             if (steps_->Progress() != pages)
                 return "the progress ended at " + std::to_string(steps_->Progress());
             return std::string();
         }});
}

void WorkerBench::SettleIdle() {
    const Clock::time_point deadline = Clock::now() + kSettleLimit;
    DriverCallCounts last = driver_.Counts();
    for (int spaced = 0; spaced < kSettledPasses;) {
        const std::optional<DriverCallCounts> next = driver_.WaitForPassAfter(last, deadline);
        if (!next)
            throw std::runtime_error("the worker through the " + cable_.Name() +
                                     " did not settle into its idle cadence within " +
                                     std::to_string(kSettleLimit.count()) + " s");
        // Passes that came while this thread was not looking count on their average.
        const auto passes = static_cast<int>(next->QueueQueries - last.QueueQueries);
        spaced = next->PassStart - last.PassStart >= passes * kIdleWait ? spaced + passes : 0;
        last = *next;
    }
}

IdleResult WorkerBench::Idle(Seconds window) {
    // The worker hands nothing over while idle, so this thread need not serve it meanwhile.
    SettleIdle();
    const DriverCallCounts before = driver_.Counts();
    const Seconds cpuBefore = ProcessCpuTime();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(window);
    const Seconds elapsed = Clock::now() - start;
    const Seconds cpu = ProcessCpuTime() - cpuBefore;
    const DriverCallCounts after = driver_.Counts();

    IdleResult result;
    result.Window = elapsed;
    const Seconds passes = after.PassStart - before.PassStart;
    result.PassesPerSecond =
        static_cast<double>(after.QueueQueries - before.QueueQueries) / passes.count();
    result.WaitsPerSecond = static_cast<double>(after.Waits - before.Waits) / passes.count();
    result.CpuPercentOfOneCore = 100.0 * cpu.count() / elapsed.count();
    return result;
}

} // namespace korva::bench
