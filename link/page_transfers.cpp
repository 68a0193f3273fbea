#include "link/page_transfers.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace korva {
namespace {

constexpr const char* kImageChecksumError =
    "Eeprom read checksum error. Please upload new eeprom data to device.";
constexpr const char* kNoAnswer = "No answer from the module.";
constexpr const char* kSendFailed = "Sending to the module failed.";

} // namespace

// One row per transfer, in slot order: what it logs for each frame sent and each answer, how
// it ends and how a stop is told.
struct PageTransfers::TransferRow {
    const char* sentLine;   // "<sentLine> [<page>]."
    const char* answerLine; // logged for every answer taken
    const char* finalLine;  // after the answer to the last page
    const char* stopHead;   // "<stopHead>N of M<stopTail>"
    const char* stopTail;
};

const PageTransfers::TransferRow& PageTransfers::Row(Command command) {
    static const std::array<TransferRow, kTransferCount> rows = {{
        {"Firmware page sent", "Page receive ack.", "Send finished.",
         "Firmware upload stopped after ", " pages; upload the firmware again."},
        {"Eeprom page sent", "Page receive ack.", "Send finished.",
         "Configuration write stopped after ", " pages; write the configuration again."},
        {"Eeprom read request, page", "Eeprom page received.", "Eeprom read finished.",
         "Configuration read stopped after ", " pages."},
    }};
    return rows[Slot(command)];
}

PageTransfers::PageTransfers(DevicePort& port, CommandBoard& board, SessionSink& sink,
                             TransferOptions options, Clock clock)
    : port_(port), board_(board), sink_(sink), options_(options), clock_(std::move(clock)) {}

std::optional<TakenCommand> PageTransfers::TakePendingCommand() {
    // The lock is taken only when a command waits. Taking the code and copying its data under
    // the same lock keeps them together even while the GUI prepares the next command.
    if (board_.PendingCommand.load(std::memory_order_relaxed) == 0)
        return std::nullopt;
    std::lock_guard lock(board_.PreparedMutex);
    const Command command = board_.Take();
    const CommandId id = board_.PendingId;
    switch (command) {
    case Command::FirmwareUpload:
        firmware_ = board_.FirmwareImage;
        firmwarePageCount_ = std::min<std::uint32_t>(board_.FirmwarePageCount,
                                                     static_cast<std::uint32_t>(kMaxFirmwarePages));
        return TakenCommand{TransferPhase::Firmware, id};
    case Command::ConfigWrite:
        configImage_ = board_.ConfigImage;
        return TakenCommand{TransferPhase::Write, id, board_.VerifyWrite};
    case Command::ConfigRead:
        return TakenCommand{TransferPhase::Read, id};
    case Command::None:
        break;
    }
    return std::nullopt;
}

void PageTransfers::Start(TransferPhase phase, CommandId id) {
    const Command command = TransferOf(phase);
    // Bytes not yet parsed belong to an earlier exchange.
    parser_.ResetRxRing();
    // Every transfer starts from page 0. The worker sets the index too, so that an advance by
    // the previous transfer racing with the GUI's reset cannot make it skip pages.
    PageIndex(command).store(0);
    TransferState& state = State(command);
    state = TransferState{};
    state.id = id;
    state.phase = phase;
    SetStage(command, Stage::Running);
    // The frame goes out before anything is told, as every later one does.
    const Sent first{command, 0, Transmit(command, 0)};
    sink_.OnEvent(Progress{command, 0, PageCount(command), id, phase});
    Report(first);
}

FT_STATUS PageTransfers::Transmit(Command command, std::uint32_t page) {
    FT_STATUS status = FT_INVALID_PARAMETER;
    switch (command) {
    case Command::FirmwareUpload:
        status = SendFirmwarePage(port_, firmware_, page);
        break;
    case Command::ConfigWrite:
        status = SendEepromPage(port_, configImage_, page);
        break;
    case Command::ConfigRead:
        status = SendEepromReadRequest(port_, page);
        break;
    case Command::None:
        break;
    }
    if (status == FT_OK)
        State(command).due = clock_() + options_.AnswerTimeout;
    return status;
}

bool PageTransfers::Report(const Sent& sent) {
    if (sent.status != FT_OK) {
        // Waiting for the answer to a frame that never left would wait for ever.
        Tell(sent.command, kSendFailed);
        End(sent.command, TransferOutcome::SendFailed);
        return false;
    }
    Log(sent.command,
        std::string(Row(sent.command).sentLine) + " [" + std::to_string(sent.page) + "].");
    return true;
}

bool PageTransfers::SendPage(Command command, std::uint32_t page) {
    return Report(Sent{command, page, Transmit(command, page)});
}

std::uint32_t PageTransfers::PageCount(Command command) const {
    return command == Command::FirmwareUpload ? firmwarePageCount_ : kImagePageCount;
}

void PageTransfers::OnEepromPageReceived(std::uint8_t page) {
    // With retries a page is asked for again, so an answer to an earlier request may still
    // come: only the page asked for moves the read on.
    if (options_.Retry && page != board_.ReadPageIndex.load())
        return;
    OnAnswer(Command::ConfigRead);
}

void PageTransfers::OnAnswer(Command command) {
    TransferState& state = State(command);
    if (state.stage == Stage::Idle)
        return;
    if (state.duplicateUntil) {
        // While the next page is held back no other frame is out, so any answer is the second
        // one to the resent page; after the last page, only one within the deadline is.
        const bool held = state.NextHeld();
        const bool duplicate = held || clock_() < *state.duplicateUntil;
        state.duplicateUntil.reset();
        if (duplicate) {
            if (held)
                SendNext(command);
            return;
        }
    }
    const std::uint32_t index = PageIndex(command).load();
    const std::uint32_t pages = PageCount(command);
    const bool last = index + 1 >= pages;
    state.pagesAnswered = std::min(index + 1, pages);
    // A resent page write may be answered twice, and acknowledgements carry no page number
    // to tell the second answer from the next page's: hold the next page back until the
    // second answer has come or the deadline has passed.
    const bool holdForDuplicate =
        std::exchange(state.resends, 0) > 0 && command != Command::ConfigRead;
    // The next page goes out before anything is told, so that the client's handling of the
    // events never holds the line up.
    std::optional<Sent> sent;
    if (!last && !holdForDuplicate)
        sent = TransmitNext(command);
    if (!sent)
        state.due.reset();
    if (holdForDuplicate)
        state.duplicateUntil = clock_() + options_.AnswerTimeout;

    Log(command, Row(command).answerLine);
    sink_.OnEvent(Progress{command, state.pagesAnswered, pages, state.id, state.phase});
    if (last)
        Finish(command);
    else if (sent)
        Report(*sent);
}

std::optional<PageTransfers::Sent> PageTransfers::TransmitNext(Command command) {
    // The index moves on from the page just answered only; a new command that has reset it
    // meanwhile sends the next frame itself when it starts.
    if (stopping_)
        return std::nullopt;
    std::atomic<std::uint32_t>& pageIndex = PageIndex(command);
    std::uint32_t answered = pageIndex.load();
    if (!pageIndex.compare_exchange_strong(answered, answered + 1))
        return std::nullopt;
    return Sent{command, answered + 1, Transmit(command, answered + 1)};
}

void PageTransfers::SendNext(Command command) {
    if (const std::optional<Sent> sent = TransmitNext(command))
        Report(*sent);
}

void PageTransfers::Finish(Command command) {
    TransferState& state = State(command);
    state.due.reset();
    SetStage(command, Stage::Finished);
    Log(command, Row(command).finalLine);
    TransferEnd end{
        command,    TransferOutcome::Completed, state.pagesAnswered, PageCount(command), state.id,
        state.phase};
    if (command == Command::ConfigRead) {
        const bool holds = ImageChecksumHolds();
        if (!holds)
            end.Outcome = TransferOutcome::ImageChecksumFailed;
        sink_.OnEvent(ReadImage{parser_.ReceivedImage(), holds, state.id, state.phase});
    }
    sink_.OnEvent(end);
}

void PageTransfers::End(Command command, TransferOutcome outcome) {
    TransferState& state = State(command);
    state.due.reset();
    state.duplicateUntil.reset();
    SetStage(command, Stage::Idle);
    sink_.OnEvent(TransferEnd{command, outcome, state.pagesAnswered, PageCount(command), state.id,
                              state.phase});
}

void PageTransfers::OnParseError(ParseError error) {
    Tell(Command::ConfigRead, std::string(Message(error)));
    // A rejected data block ends the read: the module has answered, nothing more will come.
    // With retries the page is asked for again once its deadline has passed.
    if (error == ParseError::PageDataChecksum && !options_.Retry)
        State(Command::ConfigRead).due.reset();
}

bool PageTransfers::ImageChecksumHolds() {
    if (VerifyImage(parser_.ReceivedImage()))
        return true;
    Tell(Command::ConfigRead, kImageChecksumError);
    return false;
}

void PageTransfers::CheckAnswerDeadlines() {
    const auto now = clock_();
    for (const Command command : kTransfers) {
        TransferState& state = State(command);
        if (state.NextHeld() && now >= *state.duplicateUntil) {
            state.duplicateUntil.reset();
            SendNext(command);
            continue;
        }
        if (!state.due || now < *state.due)
            continue;
        if (options_.Retry && !stopping_) {
            Resend(command);
        } else if (!state.reportedLate) {
            state.reportedLate = true;
            Tell(command, kNoAnswer);
        }
    }
}

void PageTransfers::Resend(Command command) {
    TransferState& state = State(command);
    if (state.resends >= kMaxResends) {
        Tell(command, kNoAnswer);
        End(command, TransferOutcome::NoAnswer);
        return;
    }
    ++state.resends;
    SendPage(command, PageIndex(command).load());
}

bool PageTransfers::StopWhenSettled() {
    stopping_ = true;
    const auto now = clock_();
    const bool settled = std::ranges::all_of(states_, [&](const TransferState& state) {
        return state.stage != Stage::Running || !state.due || now >= *state.due;
    });
    if (!settled)
        return false;
    for (const Command command : kTransfers) {
        const TransferState& state = State(command);
        if (state.stage != Stage::Running)
            continue;
        const TransferRow& row = Row(command);
        Log(command, row.stopHead + std::to_string(state.pagesAnswered) + " of " +
                         std::to_string(PageCount(command)) + row.stopTail);
        End(command, TransferOutcome::Stopped);
    }
    return true;
}

void PageTransfers::EndAll(TransferOutcome outcome) {
    for (const Command command : kTransfers)
        if (State(command).stage == Stage::Running)
            End(command, outcome);
}

bool PageTransfers::IsRunning(Command command) const {
    if (command == Command::None)
        return false;
    return (runningMask_.load() >> Slot(command)) & 1U;
}

void PageTransfers::SetStage(Command command, Stage stage) {
    State(command).stage = stage;
    const auto bit = static_cast<std::uint8_t>(1U << Slot(command));
    if (stage == Stage::Running)
        runningMask_.fetch_or(bit);
    else
        runningMask_.fetch_and(static_cast<std::uint8_t>(~bit));
}

} // namespace korva
