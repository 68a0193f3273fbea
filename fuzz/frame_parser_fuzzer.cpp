// The receive ring and frame parser on arbitrary byte streams in arbitrary chunkings, checked
// after every pass against a plain reference reading of the same rules.
//
// Input: a sequence of operations. A byte of 0xFF empties the ring (as the start of a
// transfer does); any other byte b is followed by b % 65 received bytes, pushed and parsed as
// one pass of the worker (at most 64 bytes a pass).

#include "link/frame_parser.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using korva::ImageBytes;
using korva::kImagePageCount;
using korva::kImagePageSize;

constexpr std::uint8_t kResetOperation = 0xFF;
constexpr std::size_t kMaxPass = 64;
constexpr std::size_t kMaxLeftAfterPass = 31;

struct Event {
    enum Kind : std::uint8_t { FirmwareAck, WriteAck, Page, FrameError, PageError } What;
    std::uint8_t PageNumber = 0;

    bool operator==(const Event&) const = default;
};

class RecordingHandlers : public korva::FrameHandlers {
public:
    std::vector<Event> Events;

    void OnFirmwarePageAck() override { Events.push_back({Event::FirmwareAck}); }
    void OnEepromPageWriteAck() override { Events.push_back({Event::WriteAck}); }
    bool AcceptsPageData() const override { return true; }
    void OnEepromPageReceived(std::uint8_t page) override { Events.push_back({Event::Page, page}); }
    void OnParseError(korva::ParseError error) override {
        Events.push_back(
            {error == korva::ParseError::FrameChecksum ? Event::FrameError : Event::PageError});
    }
};

// The same rules over a plain byte vector: a header is a start byte, a known answer code and a
// matching checksum; an EepromPageData header is followed by a 32-byte block taken by length.
class ReferenceParser {
public:
    std::vector<std::uint8_t> Pending;
    bool InPageData = false;
    std::uint8_t AwaitedPage = 0;
    std::uint16_t ExpectedSum = 0;
    ImageBytes Image{};

    void Parse(std::vector<Event>& events) {
        for (;;) {
            if (InPageData) {
                if (Pending.size() < kImagePageSize)
                    return;
                unsigned sum = 0;
                for (std::size_t i = 0; i < kImagePageSize; ++i)
                    sum += Pending[i];
                if ((sum & 0xFFFF) != ExpectedSum) {
                    events.push_back({Event::PageError});
                } else if (AwaitedPage < kImagePageCount) {
                    std::copy_n(Pending.begin(), kImagePageSize,
                                Image.begin() + AwaitedPage * kImagePageSize);
                    events.push_back({Event::Page, AwaitedPage});
                }
                Pending.erase(Pending.begin(), Pending.begin() + kImagePageSize);
                InPageData = false;
                continue;
            }
            if (Pending.empty())
                return;
            if (Pending[0] != 0xAA) {
                Pending.erase(Pending.begin());
                continue;
            }
            if (Pending.size() < 8)
                return;
            unsigned checksum = 0;
            for (std::size_t i = 1; i <= 6; ++i)
                checksum += Pending[i];
            const bool valid = (checksum & 0xFF) == Pending[7];
            const std::uint8_t code = Pending[1];
            if ((code == 0x41 || code == 0xB1) && valid) {
                events.push_back({code == 0x41 ? Event::FirmwareAck : Event::WriteAck});
                Pending.erase(Pending.begin(), Pending.begin() + 8);
                continue;
            }
            if (code == 0xC1 && valid) {
                AwaitedPage = Pending[2];
                ExpectedSum = static_cast<std::uint16_t>(Pending[3] | Pending[4] << 8);
                InPageData = true;
                Pending.erase(Pending.begin(), Pending.begin() + 8);
                continue;
            }
            if (code == 0xC1)
                events.push_back({Event::FrameError});
            Pending.erase(Pending.begin());
        }
    }
};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korva::FrameParser parser;
    RecordingHandlers handlers;
    ReferenceParser reference;
    std::vector<Event> expected;

    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t operation = data[at++];
        if (operation == kResetOperation) {
            parser.ResetRxRing();
            reference.Pending.clear();
            continue;
        }
        const std::size_t length = std::min<std::size_t>(operation % (kMaxPass + 1), size - at);
        const std::span<const std::uint8_t> pass(data + at, length);
        at += length;

        // Nothing is dropped: a pass adds at most 64 bytes to at most 31 left over.
        Check(parser.Push(pass) == length);
        reference.Pending.insert(reference.Pending.end(), pass.begin(), pass.end());
        parser.ParseFrames(handlers);
        reference.Parse(expected);

        Check(parser.Buffered() <= kMaxLeftAfterPass);
        Check(parser.Buffered() == reference.Pending.size());
        Check((parser.State() == korva::ParserState::PageData) == reference.InPageData);
        Check(handlers.Events == expected);
        Check(parser.ReceivedImage() == reference.Image);
    }
    return 0;
}
