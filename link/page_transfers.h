#pragma once
// The three paged transfers (firmware upload, configuration write, configuration read), run
// in lock step with the module on the worker thread: the first frame goes out when a command
// is taken, every further frame from the handler of the module's answer to the previous one.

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

    // The image checksum test of ReceivedImage; logs its message on failure.
    bool VerifyReadBack();

    const FrameParser& Parser() const { return parser_; }

private:
    enum TransferKind : std::size_t { Firmware, ConfigWrite, ConfigRead, kTransferKinds };

    // The answer a transfer's frame in flight waits for.
    struct AnswerWatch {
        std::optional<std::chrono::steady_clock::time_point> due;
        bool reported = false;
    };

    void OnFirmwarePageAck() override;
    void OnEepromPageWriteAck() override;
    void OnEepromPageReceived(std::uint8_t page) override;
    void OnParseError(ParseError error) override;

    void Start(Command command);
    void Restart(TransferKind kind, std::atomic<std::uint32_t>& pageIndex);
    void SendFirmware(std::uint32_t page);
    void SendConfigPage(std::uint32_t page);
    void RequestConfigPage(std::uint32_t page);
    void AwaitAnswer(TransferKind kind);
    // Moves a transfer's page index on from the page just answered. False when a new command
    // has reset the index meanwhile: that command's start sends the next frame instead.
    static bool Advance(std::atomic<std::uint32_t>& pageIndex, std::uint32_t answered) {
        return pageIndex.compare_exchange_strong(answered, answered + 1);
    }
    void Log(const std::string& line) { host_.AppendLog(line); }

    FtDriver& driver_;
    PortSettings& deviceRecord_;
    CommandBoard& board_;
    WorkerHost& host_;
    Clock clock_;
    std::chrono::milliseconds answerTimeout_;
    FrameParser parser_;

    // What the running transfers send: copies of what their commands prepared.
    FirmwareBytes firmware_{};
    std::uint32_t firmwarePageCount_ = 0;
    ImageBytes configImage_{};

    std::array<AnswerWatch, kTransferKinds> watches_{};
};

} // namespace korva
