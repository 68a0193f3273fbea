#pragma once
// The three paged transfers (firmware upload, configuration write, configuration read), run
// in lock step with the module on the worker thread: the first frame goes out when a command
// is taken, every further frame from the handler of the module's answer to the previous one.
//
// The module's answers carry no page number that may be relied on, so an answer is only
// ever taken for a transfer that this worker has started; one that comes before (a late
// answer to the previous connection) moves nothing.

#include "config/config_image.h"
#include "link/command_board.h"
#include "link/frame_parser.h"
#include "link/ft_driver.h"
#include "link/port_settings.h"
#include "link/worker_host.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace korva {

// How long a transfer waits for the module's answer to its frame before saying so once.
inline constexpr std::chrono::seconds kAnswerTimeout{3};
inline constexpr std::uint32_t kLastImagePage = kImagePageCount - 1; // 31

class PageTransfers : private FrameHandlers {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    PageTransfers(FtDriver& driver, PortSettings& deviceRecord, CommandBoard& board,
                  WorkerHost& host, Clock clock = &std::chrono::steady_clock::now,
                  std::chrono::milliseconds answerTimeout = kAnswerTimeout);

    // Takes PendingCommand (one exchange) and starts that transfer: copies the data the
    // command prepared, empties RxRing, sends the first frame from page 0 and logs it.
    // Does nothing when no command waits.
    void StartPendingCommand();

    // Received bytes into RxRing; returns how many found room.
    std::size_t Receive(std::span<const std::uint8_t> bytes) { return parser_.Push(bytes); }
    // Parses what RxRing holds, moving the transfers on.
    void ParseFrames() { parser_.ParseFrames(*this); }

    // Logs "No answer from the module." once for each transfer whose frame has waited
    // answerTimeout for its answer; a new command of that kind re-arms it.
    void CheckAnswerDeadlines();

    // Stopping for a new connection: from the first call on, no further frame is sent. True
    // once every running transfer has its frame answered or its answer deadline passed; each
    // is then ended with its stop line, saying how many pages were done.
    bool StopWhenSettled();

    // Whether a transfer of this kind has been started and has not ended. Any thread.
    bool IsRunning(Command command) const;

    // The image checksum test of ReceivedImage; logs its message on failure.
    bool VerifyReadBack();

    const FrameParser& Parser() const { return parser_; }

private:
    enum class Phase : std::uint8_t {
        Idle,     // not started on this connection: its answers are not ours
        Running,  // a frame is out or waits for its answer
        Finished, // its final line is logged; a further answer ends in it again
    };

    struct TransferState {
        Phase phase = Phase::Idle;
        std::uint32_t pagesAnswered = 0;
        // When the answer to the frame in flight is due; empty when none is awaited.
        std::optional<std::chrono::steady_clock::time_point> due;
        bool reportedLate = false;
    };

    struct TransferRow; // the table of the three transfers, in page_transfers.cpp
    static const TransferRow& Row(Command command);

    void OnFirmwarePageAck() override { OnAnswer(Command::FirmwareUpload); }
    void OnEepromPageWriteAck() override { OnAnswer(Command::ConfigWrite); }
    void OnEepromPageReceived(std::uint8_t /*page: stored by the parser already*/) override {
        OnAnswer(Command::ConfigRead);
    }
    bool AcceptsPageData() const override {
        return State(Command::ConfigRead).phase != Phase::Idle;
    }
    void OnParseError(ParseError error) override;

    void Start(Command command);
    void OnAnswer(Command command);
    void SendPage(Command command, std::uint32_t page);
    void Finish(Command command);
    std::uint32_t PageCount(Command command) const;
    void SetPhase(Command command, Phase phase);
    TransferState& State(Command command) { return states_[Slot(command)]; }
    const TransferState& State(Command command) const { return states_[Slot(command)]; }
    static std::size_t Slot(Command command) { return static_cast<std::size_t>(command) - 1; }
    void Log(const std::string& line) { host_.AppendLog(line); }

    FtDriver& driver_;
    PortSettings& deviceRecord_;
    CommandBoard& board_;
    WorkerHost& host_;
    Clock clock_;
    std::chrono::milliseconds answerTimeout_;
    FrameParser parser_;
    bool stopping_ = false;

    // What the running transfers send: copies of what their commands prepared.
    FirmwareBytes firmware_{};
    std::uint32_t firmwarePageCount_ = 0;
    ImageBytes configImage_{};

    std::array<TransferState, kTransferCount> states_{};
    // Bit (1 << slot) set while that transfer runs; read by other threads.
    std::atomic<std::uint8_t> runningMask_{0};
};

} // namespace korva
