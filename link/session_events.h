#pragma once
// What a device session tells its client, in the order it happens: the log lines of the
// transfers, notices, progress, the image a read brought, and how each transfer ended.

#include "config/config_image.h"
#include "link/command_board.h"

#include <cstdint>
#include <string>
#include <variant>

namespace korva {

enum class TransferOutcome : std::uint8_t {
    Completed,
    Stopped,             // by the client (Stop) or by a Connect, after the frame in flight
    ImageChecksumFailed, // a read whose image does not pass its checksum
    SendFailed,          // the driver refused a frame or took fewer bytes than given
    ConnectionLost,      // the device went away
    NoAnswer,            // with retries on: the module did not answer a page, resent twice
};

// A line of a transfer's log ("Eeprom page sent [3].", "Send finished.", ...).
struct LogLine {
    std::string Text;
    Command Transfer = Command::None; // whose line it is
};
// Something the user should hear of although no transfer line says it: "No answer from the
// module.", a checksum error, a lost connection.
struct Notice {
    std::string Text;
};
// Pages done of pages total, at a transfer's start (0) and after every page answered.
struct Progress {
    Command Transfer;
    std::uint32_t Done;
    std::uint32_t Total;
};
// A read's image, at its end. When its checksum does not hold (told by a Notice before), the
// pages read are handed over all the same: a client that knows what the module should hold can
// still say which bytes differ, and a backup of a damaged module is still its only copy.
struct ReadImage {
    ImageBytes Image;
    bool ChecksumHolds = true;
};
struct TransferEnd {
    Command Transfer;
    TransferOutcome Outcome;
    std::uint32_t PagesDone;
    std::uint32_t PagesTotal;
};

using SessionEvent = std::variant<LogLine, Notice, Progress, ReadImage, TransferEnd>;

class SessionSink {
public:
    virtual ~SessionSink() = default;
    virtual void OnEvent(const SessionEvent& event) = 0;
};

} // namespace korva
