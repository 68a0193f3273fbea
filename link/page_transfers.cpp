#include "link/page_transfers.h"

#include <algorithm>
#include <mutex>

namespace korva {
namespace {

// "<text> [<page>]." as the page lines are logged.
std::string PageLine(const char* text, std::uint32_t page) {
    return std::string(text) + " [" + std::to_string(page) + "].";
}

constexpr const char* kPageAck = "Page receive ack.";
constexpr const char* kSendFinished = "Send finished.";
constexpr const char* kPageReceived = "Eeprom page received.";
constexpr const char* kReadFinished = "Eeprom read finished.";
constexpr const char* kReadBackChecksumError =
    "Eeprom read checksum error. Please upload new eeprom data to device.";
constexpr const char* kNoAnswer = "No answer from the module.";

} // namespace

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
    Start(command);
}

void PageTransfers::Start(Command command) {
    switch (command) {
    case Command::None:
        return;
    case Command::FirmwareUpload:
        Restart(Firmware, board_.FirmwarePageIndex);
        SendFirmware(0);
        return;
    case Command::ConfigWrite:
        Restart(ConfigWrite, board_.WritePageIndex);
        SendConfigPage(0);
        return;
    case Command::ConfigRead:
        Restart(ConfigRead, board_.ReadPageIndex);
        RequestConfigPage(0);
        return;
    }
}

void PageTransfers::Restart(TransferKind kind, std::atomic<std::uint32_t>& pageIndex) {
    // Bytes not yet parsed belong to an earlier exchange.
    parser_.ResetRxRing();
    // Every transfer starts from page 0. The worker sets the index too, so that an advance by
    // the previous transfer racing with the GUI's reset cannot make it skip pages.
    pageIndex.store(0);
    watches_[kind].reported = false;
}

void PageTransfers::SendFirmware(std::uint32_t page) {
    // Driver results are not examined: a lost frame shows as a missing answer.
    (void)SendFirmwarePage(driver_, deviceRecord_.Handle, firmware_, page);
    AwaitAnswer(Firmware);
    Log(PageLine("Firmware page sent", page));
}

void PageTransfers::SendConfigPage(std::uint32_t page) {
    (void)SendEepromPage(driver_, deviceRecord_.Handle, configImage_, page);
    AwaitAnswer(ConfigWrite);
    Log(PageLine("Eeprom page sent", page));
}

void PageTransfers::RequestConfigPage(std::uint32_t page) {
    (void)SendEepromReadRequest(driver_, deviceRecord_.Handle, page);
    AwaitAnswer(ConfigRead);
    Log(PageLine("Eeprom read request, page", page));
}

void PageTransfers::AwaitAnswer(TransferKind kind) {
    watches_[kind].due = clock_() + answerTimeout_;
}

void PageTransfers::OnFirmwarePageAck() {
    Log(kPageAck);
    const std::uint32_t index = board_.FirmwarePageIndex.load();
    host_.FirmwareProgress(std::min(index + 1, firmwarePageCount_));
    if (index + 1 < firmwarePageCount_) {
        if (Advance(board_.FirmwarePageIndex, index))
            SendFirmware(index + 1);
        return;
    }
    watches_[Firmware].due.reset();
    Log(kSendFinished);
}

void PageTransfers::OnEepromPageWriteAck() {
    Log(kPageAck);
    const std::uint32_t index = board_.WritePageIndex.load();
    if (index < kLastImagePage) {
        if (Advance(board_.WritePageIndex, index))
            SendConfigPage(index + 1);
        return;
    }
    watches_[ConfigWrite].due.reset();
    Log(kSendFinished);
}

void PageTransfers::OnEepromPageReceived(std::uint8_t /*page: stored by the parser already*/) {
    Log(kPageReceived);
    const std::uint32_t index = board_.ReadPageIndex.load();
    if (index < kLastImagePage) {
        if (Advance(board_.ReadPageIndex, index))
            RequestConfigPage(index + 1);
        return;
    }
    watches_[ConfigRead].due.reset();
    Log(kReadFinished);
    if (VerifyReadBack())
        host_.DecodeConfigImage(parser_.ReceivedImage());
}

void PageTransfers::OnParseError(ParseError error) {
    Log(std::string(Message(error)));
    // A rejected data block ends the read: the module has answered, nothing more will come.
    if (error == ParseError::PageDataChecksum)
        watches_[ConfigRead].due.reset();
}

bool PageTransfers::VerifyReadBack() {
    if (VerifyImage(parser_.ReceivedImage()))
        return true;
    Log(kReadBackChecksumError);
    return false;
}

void PageTransfers::CheckAnswerDeadlines() {
    const auto now = clock_();
    for (AnswerWatch& watch : watches_) {
        if (!watch.due || watch.reported || now < *watch.due)
            continue;
        watch.reported = true;
        Log(kNoAnswer);
    }
}

} // namespace korva
