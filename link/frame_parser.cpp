/*
 * Splits the received byte stream into frames and reports them to the handlers. Push fills the
 * ring; ParseFrames then switches between hunting for a header and, after an EepromPageData
 * header, collecting the block that follows it. The page number and expected sum are kept in
 * members between the two, so header and block may arrive in separate calls.
 */
#include "link/frame_parser.h"

#include <algorithm>

namespace korva {

std::string_view Message(ParseError error) {
    switch (error) {
    case ParseError::FrameChecksum:
        return "Eeprom frame checksum error.";
    case ParseError::PageDataChecksum:
        return "Eeprom page data checksum error.";
    }
    return {};
}

std::size_t FrameParser::Push(std::span<const std::uint8_t> bytes) {
    return static_cast<std::size_t>(std::count_if(
        bytes.begin(), bytes.end(), [this](std::uint8_t b) { return ring_.Push(b); }));
}

void FrameParser::ParseFrames(FrameHandlers& handlers) {
    while (!ring_.Empty()) {
        // A step that returns true has dropped at least one byte from the ring, which is what
        // brings this loop to an end.
        const bool consumed =
            state_ == ParserState::Hunt ? ParseHeader(handlers) : ParsePageData(handlers);
        if (!consumed)
            return;
    }
}

bool FrameParser::ParseHeader(FrameHandlers& handlers) {
    if (ring_.At(0) != kFrameStart) {
        ring_.Drop(1);
        return true;
    }
    // The start byte stays in the ring while waiting, so the next call begins at the same header.
    if (ring_.Buffered() < kFrameSize)
        return false;

    LinkFrame header;
    for (std::size_t i = 0; i < kFrameSize; ++i)
        header[i] = ring_.At(i);
    const bool valid = HasValidChecksum(header);

    // A bad checksum is reported for a page data header alone; a damaged acknowledgement is passed
    // over in silence.
    switch (static_cast<FrameCode>(header[kFrameCodeOffset])) {
    case FrameCode::FirmwarePageAck:
    case FrameCode::EepromPageWriteAck:
        if (!valid)
            break;
        ring_.Drop(kFrameSize);
        if (static_cast<FrameCode>(header[kFrameCodeOffset]) == FrameCode::FirmwarePageAck)
            handlers.OnFirmwarePageAck();
        else
            handlers.OnEepromPageWriteAck();
        return true;
    case FrameCode::EepromPageData:
        if (!valid) {
            handlers.OnParseError(ParseError::FrameChecksum);
            break;
        }
        ring_.Drop(kFrameSize);
        awaitedPage_ = header[kFramePageOffset];
        // Low byte first: 0x34 followed by 0x02 gives 0x0234.
        expectedPageSum_ = static_cast<std::uint16_t>(header[kEepromPageSumOffset] |
                                                      header[kEepromPageSumOffset + 1] << 8);
        state_ = ParserState::PageData;
        return true;
    default:
        break;
    }
    // Not a header: drop the start byte alone, so a true header within the next seven bytes
    // is still found.
    ring_.Drop(1);
    return true;
}

bool FrameParser::ParsePageData(FrameHandlers& handlers) {
    if (ring_.Buffered() < kImagePageSize)
        return false;
    for (std::size_t i = 0; i < kImagePageSize; ++i)
        pageBlock_[i] = ring_.At(i);
    // The block is consumed whole before its sum is checked. A damaged block therefore costs all
    // its bytes, unlike a damaged header, which costs one, and the hunt resumes right behind it.
    ring_.Drop(kImagePageSize);
    state_ = ParserState::Hunt;

    if (PageSum(pageBlock_) != expectedPageSum_) {
        handlers.OnParseError(ParseError::PageDataChecksum);
        return true;
    }
    // ReceivedImage holds pages 0 to 31 only; a block for any other page is stored nowhere.
    if (awaitedPage_ >= kImagePageCount || !handlers.AcceptsPageData())
        return true;
    std::ranges::copy(pageBlock_, ImagePage(receivedImage_, awaitedPage_).begin());
    handlers.OnEepromPageReceived(static_cast<std::uint8_t>(awaitedPage_));
    return true;
}

} // namespace korva
