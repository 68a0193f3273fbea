#include "link/verified_write.h"

#include "config/field_compare.h"

#include <utility>
#include <variant>

namespace korva {

VerifiedWrite::VerifiedWrite(PageTransfers& transfers, const CommandBoard& board,
                             SessionSink& client)
    : transfers_(transfers), board_(board), client_(client) {}

void VerifiedWrite::StartNext() {
    if (const std::optional<TakenCommand> taken = transfers_.TakePendingCommand()) {
        // A write replaces the one before it, verified or not.
        if (taken->Phase == TransferPhase::Write)
            writing_ = taken->Verify ? std::optional(taken->Id) : std::nullopt;
        transfers_.Start(taken->Phase, taken->Id);
        return;
    }
    // The write's id is still the last given: no later command has replaced it.
    if (const std::optional<CommandId> due = std::exchange(readBackDue_, std::nullopt);
        due && board_.LastGiven.load() == *due) {
        readingBack_ = due;
        transfers_.Start(TransferPhase::ReadBack, *due);
    }
}

void VerifiedWrite::EndDueReadBack(TransferOutcome outcome) {
    const std::optional<CommandId> due = std::exchange(readBackDue_, std::nullopt);
    if (due && board_.LastGiven.load() == *due)
        Tell(TransferEnd{Command::ConfigRead, outcome, 0, kImagePageCount, *due,
                         TransferPhase::ReadBack});
}

void VerifiedWrite::OnEvent(const SessionEvent& event) {
    if (const auto* read = std::get_if<ReadImage>(&event);
        read && read->Phase == TransferPhase::ReadBack) {
        readBack_ = read->Image;
        return;
    }
    const auto* end = std::get_if<TransferEnd>(&event);
    if (end && end->Phase == TransferPhase::ReadBack)
        return ReadBackEnded(*end);
    client_.OnEvent(event);
    if (end && end->Phase == TransferPhase::Write && end->Id == writing_)
        WriteEnded(*end);
}

void VerifiedWrite::WriteEnded(const TransferEnd& end) {
    // Read back once, however often the last page is acknowledged.
    writing_.reset();
    if (end.Outcome != TransferOutcome::Completed)
        return Tell(end);
    readBackDue_ = end.Id;
    written_ = transfers_.WriteImage();
}

void VerifiedWrite::ReadBackEnded(const TransferEnd& end) {
    // Told once, however often the read-back's last page is answered.
    if (end.Id != readingBack_)
        return;
    readingBack_.reset();
    Tell(end);
}

void VerifiedWrite::Tell(const TransferEnd& end) {
    VerifyOutcome outcome{end.Id, VerifyResult::NotDone, {}, end};
    // A page stored wrong also breaks the image checksum: that read-back is compared too.
    if (end.Phase == TransferPhase::ReadBack &&
        (end.Outcome == TransferOutcome::Completed ||
         end.Outcome == TransferOutcome::ImageChecksumFailed)) {
        outcome.Differences = CompareImages(written_, readBack_);
        outcome.Result = outcome.Differences.Any() ? VerifyResult::Differs : VerifyResult::Holds;
    }
    client_.OnEvent(outcome);
}

} // namespace korva
