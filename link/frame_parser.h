#pragma once
// Finds the module's frames in the received byte stream and hands each to its handler.
// A plain class, used by the worker thread alone; tests feed it bytes directly.

#include "config/config_image.h"
#include "link/frames.h"
#include "link/rx_ring.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korva {

enum class ParseError : std::uint8_t {
    FrameChecksum,    // an EepromPageData header whose FrameChecksum does not match
    PageDataChecksum, // an EepromPageData block whose PageSum does not match
};

// The log line of each error.
std::string_view Message(ParseError error);

// What the parser reports. Called from inside ParseFrames, on the parser's thread.
class FrameHandlers {
public:
    virtual ~FrameHandlers() = default;
    virtual void OnFirmwarePageAck() = 0;
    virtual void OnEepromPageWriteAck() = 0;
    // Whether a configuration page would be taken now; when not, a page that arrives is
    // parsed but neither stored nor reported.
    virtual bool AcceptsPageData() const = 0;
    // A configuration page passed its PageSum and is stored in ReceivedImage at page.
    virtual void OnEepromPageReceived(std::uint8_t page) = 0;
    virtual void OnParseError(ParseError error) = 0;
};

enum class ParserState : std::uint8_t {
    Hunt = 0,     // looking for a header
    PageData = 1, // an EepromPageData header was accepted; its 32-byte block comes next
};

class FrameParser {
public:
    // Empties the ring; the parser state is kept.
    void ResetRxRing() { ring_.Reset(); }

    // Appends received bytes in order; a byte that finds the ring full is dropped. Returns how
    // many were stored.
    std::size_t Push(std::span<const std::uint8_t> bytes);

    // Consumes what the ring holds, running handlers, until it is empty or must wait for more
    // bytes. Afterwards at most 7 bytes (an incomplete header) or 31 (an incomplete data
    // block) are left.
    void ParseFrames(FrameHandlers& handlers);

    std::size_t Buffered() const { return ring_.Buffered(); }
    const RxRing& Ring() const { return ring_; }
    ParserState State() const { return state_; }
    const ImageBytes& ReceivedImage() const { return receivedImage_; }

private:
    // Both return false when they must wait for more bytes.
    bool ParseHeader(FrameHandlers& handlers);
    bool ParsePageData(FrameHandlers& handlers);

    RxRing ring_;
    ParserState state_ = ParserState::Hunt;
    std::uint16_t expectedPageSum_ = 0;
    std::uint16_t awaitedPage_ = 0;
    std::array<std::uint8_t, kImagePageSize> pageBlock_{};
    ImageBytes receivedImage_{};
};

} // namespace korva
