/*
 * Feeds byte streams to a FrameParser and checks the handler calls in their order, the bytes left
 * in the ring and the state the parser ends in. The handlers put their calls into one list of
 * texts, so the order between acknowledgements, pages and errors counts too. Feed pushes one chunk
 * and parses it before the next, which makes the chunk borders part of a case. A table holds the
 * short streams; separate tests cover page storage, the ring's limits and a long random stream.
 */
#include "link/frame_parser.h"
#include "tests/link_worker/module_frames.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace korva::test {
namespace {

// Records what the parser reports, as text.
class RecordingHandlers : public FrameHandlers {
public:
    std::vector<std::string> events;
    bool acceptsPages = true;

    bool AcceptsPageData() const override { return acceptsPages; }
    void OnFirmwarePageAck() override { events.push_back("firmware ack"); }
    void OnEepromPageWriteAck() override { events.push_back("write ack"); }
    void OnEepromPageReceived(std::uint8_t page) override {
        events.push_back("page " + std::to_string(page));
    }
    void OnParseError(ParseError error) override { events.emplace_back(Message(error)); }
};

// What may stay buffered after a pass is an unfinished header, up to 7 bytes, or an unfinished
// page block, up to 32 - 1 = 31 bytes. More would mean that something complete was left unparsed.
constexpr std::size_t kMaxLeftAfterPass = 31;

class Parser : public testing::Test {
protected:
    // Pushes each chunk and parses it, as one worker pass would.
    void Feed(const std::vector<Bytes>& chunks) {
        for (const Bytes& chunk : chunks) {
            parser.Push(chunk);
            parser.ParseFrames(handlers);
            ASSERT_LE(parser.Buffered(), kMaxLeftAfterPass);
        }
    }

    FrameParser parser;
    RecordingHandlers handlers;
};

// Byte i is seed + 3 * i modulo 256, so Block(5) starts 5, 8, 11. Blocks of different seeds
// differ, which shows a block stored on the wrong page.
Bytes Block(std::uint8_t seed) {
    Bytes block(kImagePageSize);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(seed + i * 3);
    return block;
}

// A data block that holds a start byte and a whole acknowledgement: taken by its length.
const Bytes kTrickyBlock = Concat({Bytes{0xAA, 0xAA}, kWriteAck, Bytes(22, 0xAA)});

Bytes WithChecksum(Bytes frame, std::uint8_t checksum) {
    frame[kFrameChecksumOffset] = checksum;
    return frame;
}

struct StreamCase {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<std::string> events;
    std::size_t leftBuffered;
    ParserState state;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class ParserStreams : public Parser, public testing::WithParamInterface<StreamCase> {};

TEST_P(ParserStreams, YieldTheirFrames) {
    Feed(GetParam().chunks);
    EXPECT_EQ(handlers.events, GetParam().events);
    EXPECT_EQ(parser.Buffered(), GetParam().leftBuffered);
    EXPECT_EQ(parser.State(), GetParam().state);
}

// Spelled out here rather than taken from Message, so a changed wording fails the cases. The first
// belongs to a page data header, the second to the block behind it.
const std::string kFrameError = "Eeprom frame checksum error.";
const std::string kDataError = "Eeprom page data checksum error.";

// An acknowledgement with a wrong checksum is dropped without an event, while a page data header
// with one reports an error. TrueHeaderInsideRejectedOne is first read as AA C1 AA B1 00 00 00 00:
// C1 + AA + B1 = 0x21C gives checksum 1C, not the 00 in last place. The parser may not skip those
// eight bytes, because the real acknowledgement starts at the third. A page number above 31 still
// has its block consumed and its sum checked, so the next frame is found.
INSTANTIATE_TEST_SUITE_P(
    Frames, ParserStreams,
    testing::Values(
        StreamCase{"CleanAcks",
                   {Concat({kFirmwareAck, kWriteAck})},
                   {"firmware ack", "write ack"},
                   0,
                   ParserState::Hunt},
        StreamCase{"GarbageBeforeHeader",
                   {Concat({Bytes{0x00, 0x41, 0xAA, 0xAA, 0x13}, kWriteAck})},
                   {"write ack"},
                   0,
                   ParserState::Hunt},
        StreamCase{"HeaderSplitAcrossReads",
                   {Bytes(kFirmwareAck.begin(), kFirmwareAck.begin() + 3),
                    Bytes(kFirmwareAck.begin() + 3, kFirmwareAck.end())},
                   {"firmware ack"},
                   0,
                   ParserState::Hunt},
        StreamCase{"IncompleteHeaderWaits",
                   {Bytes(kFirmwareAck.begin(), kFirmwareAck.end() - 1)},
                   {},
                   7,
                   ParserState::Hunt},
        StreamCase{"StartBytesInsideDataBlock",
                   {Concat({PageDataFrame(2, kTrickyBlock), kFirmwareAck})},
                   {"page 2", "firmware ack"},
                   0,
                   ParserState::Hunt},
        StreamCase{"IncompleteDataBlockWaits",
                   {PageDataHeader(4, 0), Bytes(31, 0)},
                   {},
                   31,
                   ParserState::PageData},
        StreamCase{"UnknownCodeIsNoFrame",
                   {Concat({WireFrame(0x42, {}), WireFrame(0x40, {}), kWriteAck})},
                   {"write ack"},
                   0,
                   ParserState::Hunt},
        StreamCase{"FirmwareAckWithBadChecksum",
                   {WithChecksum(kFirmwareAck, 0x42)},
                   {},
                   0,
                   ParserState::Hunt},
        StreamCase{
            "WriteAckWithBadChecksum", {WithChecksum(kWriteAck, 0x00)}, {}, 0, ParserState::Hunt},
        StreamCase{"PageDataHeaderWithBadChecksum",
                   {WithChecksum(PageDataFrame(3, Bytes(32, 0x01)), 0x00)},
                   {kFrameError},
                   0,
                   ParserState::Hunt},
        StreamCase{"TrueHeaderInsideRejectedOne",
                   {Concat({Bytes{0xAA, 0xC1}, kWriteAck})},
                   {kFrameError, "write ack"},
                   0,
                   ParserState::Hunt},
        StreamCase{"BadPageSum",
                   {Concat({PageDataHeader(5, Sum(Block(9)) + 1), Block(9), kFirmwareAck})},
                   {kDataError, "firmware ack"},
                   0,
                   ParserState::Hunt},
        StreamCase{
            "Page32IsConsumedAndIgnored",
            {Concat({PageDataFrame(32, kTrickyBlock), PageDataFrame(255, Block(2)), kWriteAck})},
            {"write ack"},
            0,
            ParserState::Hunt},
        StreamCase{"Page32WithBadPageSum",
                   {Concat({PageDataHeader(40, 0), Block(2)})},
                   {kDataError},
                   0,
                   ParserState::Hunt}),
    [](const auto& info) { return info.param.name; });

// The first 20 bytes are the 8-byte header and 12 bytes of the block. The header is consumed at
// once, so its page number and sum must survive in the parser until the rest comes.
TEST_F(Parser, DataBlockIsTakenOnceAllOfItArrived) {
    const Bytes frame = PageDataFrame(7, Block(5));
    Feed({Bytes(frame.begin(), frame.begin() + 20)});
    EXPECT_TRUE(handlers.events.empty());
    EXPECT_EQ(parser.State(), ParserState::PageData);
    Feed({Bytes(frame.begin() + 20, frame.end())});
    EXPECT_EQ(handlers.events, std::vector<std::string>{"page 7"});
    EXPECT_EQ(Bytes(ImagePage(parser.ReceivedImage(), 7).begin(),
                    ImagePage(parser.ReceivedImage(), 7).end()),
              Block(5));
}

// Pages 31 and 0 land at offsets 992 and 0. Page 32 lies past the image, and page 6 claims sum 0
// while Block(3) adds up to 1584, so neither may leave a trace. Comparing the whole image shows a
// stray write at any offset.
TEST_F(Parser, PagesAreStoredWhereTheirHeaderSaysAndNowhereElse) {
    Feed({PageDataFrame(31, kTrickyBlock), PageDataFrame(0, Block(1)), PageDataFrame(32, Block(2)),
          PageDataHeader(6, 0), Block(3)});
    ImageBytes expected{};
    std::ranges::copy(kTrickyBlock, ImagePage(expected, 31).begin());
    std::ranges::copy(Block(1), ImagePage(expected, 0).begin());
    EXPECT_EQ(parser.ReceivedImage(), expected);
}

// The refused block is still taken by its length; otherwise its bytes would be searched for
// headers.
TEST_F(Parser, PagesNobodyTakesAreParsedButNeitherStoredNorReported) {
    handlers.acceptsPages = false;
    Feed({PageDataFrame(3, Block(4)), kWriteAck});
    EXPECT_EQ(handlers.events, std::vector<std::string>{"write ack"});
    EXPECT_EQ(parser.ReceivedImage(), ImageBytes{});
    EXPECT_EQ(parser.State(), ParserState::Hunt);
}

TEST_F(Parser, HeaderStraddlingTheRingEndWaitsForItsEighthByte) {
    // Zeros hold no start byte, so the pass discards them and leaves the read index at 1020.
    Feed({Bytes(1020, 0x00)});
    ASSERT_EQ(parser.Ring().ReadIndex(), 1020u);

    Feed({Bytes(kWriteAck.begin(), kWriteAck.end() - 1)});
    // Four header bytes sit at 1020 to 1023 and three at 0 to 2: 1020 + 7 = 1027 wraps to 3.
    EXPECT_EQ(parser.Ring().WriteIndex(), 3u);
    EXPECT_EQ(parser.Buffered(), 7u);
    EXPECT_TRUE(handlers.events.empty());

    Feed({Bytes{kWriteAck.back()}});
    EXPECT_EQ(handlers.events, std::vector<std::string>{"write ack"});
    EXPECT_EQ(parser.Buffered(), 0u);
}

// The stream is one frame longer than the ring, so the write acknowledgement at its end is lost. A
// ring that overwrote its oldest bytes would lose the firmware acknowledgement instead.
TEST_F(Parser, FullRingDropsArrivingBytes) {
    const Bytes stream =
        Concat({kFirmwareAck, Bytes(kRxRingCapacity - kFrameSize, 0x00), kWriteAck});
    EXPECT_EQ(parser.Push(stream), kRxRingCapacity);
    EXPECT_EQ(parser.Buffered(), kRxRingCapacity);
    parser.ParseFrames(handlers);
    EXPECT_EQ(handlers.events, std::vector<std::string>{"firmware ack"});
}

// The header of page 3 is already consumed when the reset throws away the 3 block bytes behind it.
// Its page number and sum stay in force, so the next 32 bytes are taken as the block.
TEST_F(Parser, ResetEmptiesTheRingButKeepsTheState) {
    Feed({Concat({PageDataHeader(3, Sum(Block(4))), Bytes{1, 2, 3}})});
    parser.ResetRxRing();
    EXPECT_EQ(parser.Buffered(), 0u);
    EXPECT_EQ(parser.State(), ParserState::PageData);
    Feed({Block(4)});
    EXPECT_EQ(handlers.events, std::vector<std::string>{"page 3"});
}

// Valid frames between garbage and cut at random places come out whole, in order.
TEST_F(Parser, RandomlyCutStreamYieldsEveryFrame) {
    std::mt19937 random(20240601);
    Bytes stream;
    std::vector<std::string> expected;
    for (int frame = 0; frame < 300; ++frame) {
        // Zero to five bytes of garbage. A start byte among them could form a false header with
        // the frame behind it, and the expected list would no longer hold.
        for (int n = random() % 6; n > 0; --n)
            stream.push_back(static_cast<std::uint8_t>(random() % 0xAA)); // never a start byte
        switch (random() % 3) {
        case 0:
            stream.insert(stream.end(), kFirmwareAck.begin(), kFirmwareAck.end());
            expected.push_back("firmware ack");
            break;
        case 1:
            stream.insert(stream.end(), kWriteAck.begin(), kWriteAck.end());
            expected.push_back("write ack");
            break;
        default: {
            Bytes block(kImagePageSize);
            for (auto& b : block)
                b = static_cast<std::uint8_t>(random());
            // Kept within 0 to 31, because a higher page would be consumed without an event.
            const auto page = static_cast<std::uint8_t>(random() % kImagePageCount);
            const Bytes data = PageDataFrame(page, block);
            stream.insert(stream.end(), data.begin(), data.end());
            expected.push_back("page " + std::to_string(page));
        }
        }
    }
    std::vector<Bytes> chunks;
    for (std::size_t at = 0; at < stream.size();) {
        // Chunks of 1 to 64 bytes, the last cut to what remains. With at most 31 bytes left over
        // from the pass before, the ring holds at most 95 and drops nothing.
        const std::size_t size = std::min<std::size_t>(1 + random() % 64, stream.size() - at);
        chunks.emplace_back(stream.begin() + at, stream.begin() + at + size);
        at += size;
    }
    Feed(chunks);
    EXPECT_EQ(handlers.events, expected);
    EXPECT_EQ(parser.Buffered(), 0u);
}

} // namespace
} // namespace korva::test
