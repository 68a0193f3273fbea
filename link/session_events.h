#pragma once
// What a device session tells its client, in the order it happens: the log lines of the
// transfers, notices, progress, the image a read brought, how each transfer ended and what
// the read-back of a verified write found. Every event of a command carries its id, and every
// event of a transfer the phase that transfer serves, so that no client has to work it out.

#include "config/config_image.h"
#include "config/field_compare.h"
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

// The part of a command that a transfer carries out. A verified write is two: its Write, then
// its ReadBack, a configuration read under the write's id.
enum class TransferPhase : std::uint8_t {
    Write,    // a configuration write
    ReadBack, // the read of a verified write, compared with the image written
    Read,     // a configuration read the client asked for
    Firmware, // a firmware upload
};

// The transfer that carries a phase out.
constexpr Command TransferOf(TransferPhase phase) {
    switch (phase) {
    case TransferPhase::Write:
        return Command::ConfigWrite;
    case TransferPhase::ReadBack:
    case TransferPhase::Read:
        return Command::ConfigRead;
    case TransferPhase::Firmware:
        return Command::FirmwareUpload;
    }
    return Command::None;
}

// A line of a transfer's log ("Eeprom page sent [3].", "Send finished.", ...).
struct LogLine {
    std::string Text;
    Command Transfer = Command::None; // whose line it is
    CommandId Id = kNoCommand;
    TransferPhase Phase = TransferPhase::Write;
};
// Something the user should hear of although no transfer line says it: "No answer from the
// module.", a checksum error, a lost connection.
struct Notice {
    std::string Text;
    CommandId Id = kNoCommand; // of the transfer it concerns; kNoCommand for the connection
};
// Pages done of pages total, at a transfer's start (0) and after every page answered. A
// verified write's read-back reports as a ConfigRead in phase ReadBack, under the write's id.
struct Progress {
    Command Transfer;
    std::uint32_t Done;
    std::uint32_t Total;
    CommandId Id = kNoCommand;
    TransferPhase Phase = TransferPhase::Write;
};
// A read's image, at its end. When its checksum does not hold (told by a Notice before), the
// pages read are handed over all the same: a client that knows what the module should hold can
// still say which bytes differ, and a backup of a damaged module is still its only copy.
struct ReadImage {
    ImageBytes Image;
    bool ChecksumHolds = true;
    CommandId Id = kNoCommand;
    TransferPhase Phase = TransferPhase::Read;
};
struct TransferEnd {
    Command Transfer;
    TransferOutcome Outcome;
    std::uint32_t PagesDone;
    std::uint32_t PagesTotal;
    CommandId Id = kNoCommand;
    TransferPhase Phase = TransferPhase::Write;
};

enum class VerifyResult : std::uint8_t {
    Holds,   // the module holds the image written
    Differs, // Differences names what differs
    NotDone, // the write or its read-back did not complete: End says which, how and how far
};
// The last event of a verified write, after the write's own TransferEnd. A read-back whose
// image fails its checksum is compared all the same: a page stored wrong breaks both, and
// the comparison names the field. A verified write that a later command replaces before its
// read-back has begun, or whose worker is terminated, ends without one.
struct VerifyOutcome {
    CommandId Id;
    VerifyResult Result;
    ImageDifferences Differences;
    TransferEnd End; // of the read-back; of the write when the write did not complete
};

using SessionEvent = std::variant<LogLine, Notice, Progress, ReadImage, TransferEnd, VerifyOutcome>;

class SessionSink {
public:
    virtual ~SessionSink() = default;
    virtual void OnEvent(const SessionEvent& event) = 0;
};

} // namespace korva
