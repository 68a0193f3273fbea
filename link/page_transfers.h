#pragma once
// The three paged transfers (firmware upload, configuration write, configuration read), run
// in lock step with the module on the worker thread: the first frame goes out when a transfer
// is started, every further frame from the handler of the module's answer to the previous one.
// They run pages and nothing else: what a command makes of its transfers (a verified write's
// read-back and comparison) is the step above them (verified_write.h).
//
// The module's answers carry no page number that may be relied on, so an answer is only
// ever taken for a transfer that this worker has started; one that comes before (a late
// answer to the previous connection) moves nothing.

#include "config/config_image.h"
#include "link/command_board.h"
#include "link/device_port.h"
#include "link/frame_parser.h"
#include "link/session_events.h"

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
// With retries on: how often a page is sent again when its answer does not come.
inline constexpr int kMaxResends = 2;

struct TransferOptions {
    // Off: a transfer whose answer does not come says so once and waits on. On: the page is
    // sent again, at most kMaxResends times, then the transfer ends with NoAnswer; a read's
    // answer must carry the page asked for, and after a resent page write one late duplicate
    // acknowledgement is taken as the resent page's.
    bool Retry = false;
    std::chrono::milliseconds AnswerTimeout = kAnswerTimeout;
};

// A command the worker has taken from the board.
struct TakenCommand {
    TransferPhase Phase; // Write, Read or Firmware
    CommandId Id;
    bool Verify = false; // a write to be read back once it has completed
};

class PageTransfers : private FrameHandlers {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    PageTransfers(DevicePort& port, CommandBoard& board, SessionSink& sink,
                  TransferOptions options = {}, Clock clock = &std::chrono::steady_clock::now);

    // Takes PendingCommand (one exchange) and, under the same lock, copies the data that the
    // command prepared; nothing when no command waits. Starts nothing.
    std::optional<TakenCommand> TakePendingCommand();
    // Starts the transfer of phase under id: empties RxRing, sends the first frame from page 0
    // and logs it. A write or an upload sends the data taken last for it.
    void Start(TransferPhase phase, CommandId id);
    // The image that the configuration write taken last sends.
    const ImageBytes& WriteImage() const { return configImage_; }

    // Received bytes into RxRing; returns how many found room.
    std::size_t Receive(std::span<const std::uint8_t> bytes) { return parser_.Push(bytes); }
    // Parses what RxRing holds, moving the transfers on.
    void ParseFrames() { parser_.ParseFrames(*this); }

    // For each transfer whose frame has waited AnswerTimeout for its answer: without retries,
    // tells "No answer from the module." once (a new command of that kind re-arms it); with
    // retries, sends the page again or ends the transfer.
    void CheckAnswerDeadlines();

    // Stopping (by the client, or for a new connection): from the first call on, no further
    // frame is sent. True once every running transfer has its frame answered or its answer
    // deadline passed; each is then ended with its stop line and a Stopped end.
    bool StopWhenSettled();
    // Ends every running transfer with outcome, at once (the device went away).
    void EndAll(TransferOutcome outcome);

    // Whether a transfer of this kind has been started and has not ended. Any thread.
    bool IsRunning(Command command) const;

    const FrameParser& Parser() const { return parser_; }

private:
    enum class Stage : std::uint8_t {
        Idle,     // not started on this connection: its answers are not ours
        Running,  // a frame is out or waits for its answer
        Finished, // its final line is logged; a further answer ends in it again
    };

    struct TransferState {
        Stage stage = Stage::Idle;
        CommandId id = kNoCommand;                  // of the command it serves
        TransferPhase phase = TransferPhase::Write; // of that command
        std::uint32_t pagesAnswered = 0;
        // When the answer to the frame in flight is due; empty when none is awaited.
        std::optional<std::chrono::steady_clock::time_point> due;
        bool reportedLate = false;
        int resends = 0; // of the page in flight
        // After a resent page was answered: until when a second answer to it is let go. While
        // the transfer runs, its next page waits for that second answer meanwhile.
        std::optional<std::chrono::steady_clock::time_point> duplicateUntil;

        bool NextHeld() const { return duplicateUntil && stage == Stage::Running; }
    };

    struct TransferRow; // the table of the three transfers, in page_transfers.cpp
    static const TransferRow& Row(Command command);

    void OnFirmwarePageAck() override { OnAnswer(Command::FirmwareUpload); }
    void OnEepromPageWriteAck() override { OnAnswer(Command::ConfigWrite); }
    void OnEepromPageReceived(std::uint8_t page) override;
    bool AcceptsPageData() const override {
        return State(Command::ConfigRead).stage != Stage::Idle;
    }
    void OnParseError(ParseError error) override;

    // A frame handed to the driver, and how that went.
    struct Sent {
        Command command;
        std::uint32_t page;
        FT_STATUS status;
    };

    // The image checksum test of ReceivedImage; tells its message on failure.
    bool ImageChecksumHolds();
    void OnAnswer(Command command);
    // Puts page on the line and starts waiting for its answer; tells nothing.
    FT_STATUS Transmit(Command command, std::uint32_t page);
    // Moves the page index on and transmits that page; nothing once stopping, or when a new
    // command has reset the index meanwhile.
    std::optional<Sent> TransmitNext(Command command);
    // Tells the frame's line, or ends the transfer when the driver did not take it; false then.
    bool Report(const Sent& sent);
    bool SendPage(Command command, std::uint32_t page);
    void SendNext(Command command);
    void Finish(Command command);
    void End(Command command, TransferOutcome outcome);
    void Resend(Command command);
    std::uint32_t PageCount(Command command) const;
    void SetStage(Command command, Stage stage);
    std::atomic<std::uint32_t>& PageIndex(Command command) { return *board_.PageIndex(command); }
    TransferState& State(Command command) { return states_[Slot(command)]; }
    const TransferState& State(Command command) const { return states_[Slot(command)]; }
    static std::size_t Slot(Command command) { return static_cast<std::size_t>(command) - 1; }
    void Log(Command command, const std::string& line) {
        const TransferState& state = State(command);
        sink_.OnEvent(LogLine{line, command, state.id, state.phase});
    }
    void Tell(Command command, const std::string& text) {
        sink_.OnEvent(Notice{text, State(command).id});
    }

    DevicePort& port_;
    CommandBoard& board_;
    SessionSink& sink_;
    TransferOptions options_;
    Clock clock_;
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
