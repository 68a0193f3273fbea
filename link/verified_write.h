#pragma once
// The verified write: a configuration write and, once it has completed, the module read back
// and compared with the image written, ending in one VerifyOutcome. One step above the page
// transfers, on the worker thread, which drives it every pass.
//
// It starts what the line runs next (a command the client gave, or a read-back that is due)
// and stands between the transfers and the client's sink: every event passes on, but a
// read-back's image and end become the verified write's outcome.

#include "config/config_image.h"
#include "link/command_board.h"
#include "link/page_transfers.h"
#include "link/session_events.h"

#include <optional>

namespace korva {

class VerifiedWrite : public SessionSink {
public:
    // transfers tells its events to this object, which passes them on to client.
    VerifiedWrite(PageTransfers& transfers, const CommandBoard& board, SessionSink& client);

    // Starts the command that waits; when none does, the read-back of a verified write that
    // has completed since the last call, unless a later command has been given meanwhile. So a
    // read-back starts in the same pass as its write's last acknowledgement.
    void StartNext();
    // A read-back due but not begun ends unread (the worker stops, the device went away): the
    // verified write's outcome is not done, unless a later command has replaced it.
    void EndDueReadBack(TransferOutcome outcome);

    void OnEvent(const SessionEvent& event) override;

private:
    void WriteEnded(const TransferEnd& end);
    void ReadBackEnded(const TransferEnd& end);
    // The read-back compared with the image written when it ran to its end, else not done.
    void Tell(const TransferEnd& end);

    PageTransfers& transfers_;
    const CommandBoard& board_;
    SessionSink& client_;
    // The verified write whose write runs, the one whose read-back is due, and the one whose
    // read-back runs and has not told its outcome.
    std::optional<CommandId> writing_;
    std::optional<CommandId> readBackDue_;
    std::optional<CommandId> readingBack_;
    ImageBytes written_{};
    ImageBytes readBack_{};
};

} // namespace korva
