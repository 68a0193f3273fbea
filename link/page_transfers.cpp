#include "link/page_transfers.h"

#include <algorithm>
#include <mutex>

namespace korva {
namespace {

constexpr const char* kReadBackChecksumError =
    "Eeprom read checksum error. Please upload new eeprom data to device.";
constexpr const char* kNoAnswer = "No answer from the module.";

} // namespace

// One row per transfer: the command that starts it, its page index on the command board,
// what it logs for each frame sent and each answer, how it ends and how a stop is told.
struct PageTransfers::TransferRow {
    Command command;
    std::atomic<std::uint32_t> CommandBoard::*pageIndex;
    const char* sentLine;   // "<sentLine> [<page>]."
    const char* answerLine; // logged for every answer taken
    const char* finalLine;  // after the answer to the last page
    const char* stopHead;   // "<stopHead>N of M<stopTail>"
    const char* stopTail;
};

const PageTransfers::TransferRow& PageTransfers::Row(Command command) {
    static const std::array<TransferRow, kTransferCount> rows = {{
        {Command::FirmwareUpload, &CommandBoard::FirmwarePageIndex, "Firmware page sent",
         "Page receive ack.", "Send finished.", "Firmware upload stopped after ",
         " pages; upload the firmware again."},
        {Command::ConfigWrite, &CommandBoard::WritePageIndex, "Eeprom page sent",
         "Page receive ack.", "Send finished.", "Configuration write stopped after ",
         " pages; write the configuration again."},
        {Command::ConfigRead, &CommandBoard::ReadPageIndex, "Eeprom read request, page",
         "Eeprom page received.", "Eeprom read finished.", "Configuration read stopped after ",
         " pages."},
    }};
    return rows[Slot(command)];
}

PageTransfers::PageTransfers(FtDriver& driver, PortSettings& deviceRecord, CommandBoard& board,
                             WorkerHost& host, Clock clock, std::chrono::milliseconds answerTimeout)
    : driver_(driver), deviceRecord_(deviceRecord), board_(board), host_(host),
      clock_(std::move(clock)), answerTimeout_(answerTimeout) {}

void PageTransfers::StartPendingCommand() {
    // The lock is taken only when a command waits. Taking the code and copying its data under
    // the same lock keeps them together even while the GUI prepares the next command.
    if (board_.PendingCommand.load(std::memory_order_relaxed) == 0)
        return;
    Command command;
    {
        std::lock_guard lock(board_.PreparedMutex);
        command = board_.Take();
        if (command == Command::FirmwareUpload) {
            firmware_ = board_.FirmwareImage;
            firmwarePageCount_ = std::min<std::uint32_t>(
                board_.FirmwarePageCount, static_cast<std::uint32_t>(kMaxFirmwarePages));
        } else if (command == Command::ConfigWrite) {
            configImage_ = board_.ConfigImage;
        }
    }
    if (command != Command::None)
        Start(command);
}

void PageTransfers::Start(Command command) {
    // Bytes not yet parsed belong to an earlier exchange.
    parser_.ResetRxRing();
    // Every transfer starts from page 0. The worker sets the index too, so that an advance by
    // the previous transfer racing with the GUI's reset cannot make it skip pages.
    (board_.*Row(command).pageIndex).store(0);
    TransferState& state = State(command);
    state.pagesAnswered = 0;
    state.reportedLate = false;
    SetPhase(command, Phase::Running);
    SendPage(command, 0);
}

void PageTransfers::SendPage(Command command, std::uint32_t page) {
    // Driver results are not examined: a lost frame shows as a missing answer.
    const FT_HANDLE handle = deviceRecord_.Handle;
    switch (command) {
    case Command::FirmwareUpload:
        (void)SendFirmwarePage(driver_, handle, firmware_, page);
        break;
    case Command::ConfigWrite:
        (void)SendEepromPage(driver_, handle, configImage_, page);
        break;
    case Command::ConfigRead:
        (void)SendEepromReadRequest(driver_, handle, page);
        break;
    case Command::None:
        return;
    }
    State(command).due = clock_() + answerTimeout_;
    Log(std::string(Row(command).sentLine) + " [" + std::to_string(page) + "].");
}

std::uint32_t PageTransfers::PageCount(Command command) const {
    return command == Command::FirmwareUpload ? firmwarePageCount_ : kImagePageCount;
}

void PageTransfers::OnAnswer(Command command) {
    TransferState& state = State(command);
    if (state.phase == Phase::Idle)
        return;
    const TransferRow& row = Row(command);
    Log(row.answerLine);
    std::atomic<std::uint32_t>& pageIndex = board_.*row.pageIndex;
    const std::uint32_t index = pageIndex.load();
    const std::uint32_t pages = PageCount(command);
    state.pagesAnswered = std::min(index + 1, pages);
    if (command == Command::FirmwareUpload)
        host_.FirmwareProgress(state.pagesAnswered);
    if (index + 1 >= pages) {
        Finish(command);
        return;
    }
    if (stopping_) {
        state.due.reset();
        return;
    }
    // The index moves on from the page just answered only; a new command that has reset it
    // meanwhile sends the next frame itself when it starts.
    std::uint32_t answered = index;
    if (pageIndex.compare_exchange_strong(answered, index + 1))
        SendPage(command, index + 1);
}

void PageTransfers::Finish(Command command) {
    State(command).due.reset();
    SetPhase(command, Phase::Finished);
    Log(Row(command).finalLine);
    if (command == Command::ConfigRead && VerifyReadBack())
        host_.DecodeConfigImage(parser_.ReceivedImage());
}

void PageTransfers::OnParseError(ParseError error) {
    Log(std::string(Message(error)));
    // A rejected data block ends the read: the module has answered, nothing more will come.
    if (error == ParseError::PageDataChecksum)
        State(Command::ConfigRead).due.reset();
}

bool PageTransfers::VerifyReadBack() {
    if (VerifyImage(parser_.ReceivedImage()))
        return true;
    Log(kReadBackChecksumError);
    return false;
}

void PageTransfers::CheckAnswerDeadlines() {
    const auto now = clock_();
    for (TransferState& state : states_) {
        if (!state.due || state.reportedLate || now < *state.due)
            continue;
        state.reportedLate = true;
        Log(kNoAnswer);
    }
}

bool PageTransfers::StopWhenSettled() {
    stopping_ = true;
    const auto now = clock_();
    const bool settled = std::ranges::all_of(states_, [&](const TransferState& state) {
        return state.phase != Phase::Running || !state.due || now >= *state.due;
    });
    if (!settled)
        return false;
    for (const Command command :
         {Command::FirmwareUpload, Command::ConfigWrite, Command::ConfigRead}) {
        TransferState& state = State(command);
        if (state.phase != Phase::Running)
            continue;
        const TransferRow& row = Row(command);
        Log(row.stopHead + std::to_string(state.pagesAnswered) + " of " +
            std::to_string(PageCount(command)) + row.stopTail);
        state.due.reset();
        SetPhase(command, Phase::Idle);
    }
    return true;
}

bool PageTransfers::IsRunning(Command command) const {
    if (command == Command::None)
        return false;
    return (runningMask_.load() >> Slot(command)) & 1U;
}

void PageTransfers::SetPhase(Command command, Phase phase) {
    State(command).phase = phase;
    const auto bit = static_cast<std::uint8_t>(1U << Slot(command));
    if (phase == Phase::Running)
        runningMask_.fetch_or(bit);
    else
        runningMask_.fetch_and(static_cast<std::uint8_t>(~bit));
}

} // namespace korva
