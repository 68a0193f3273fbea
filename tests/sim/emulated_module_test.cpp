/*
 * Drives the emulated module byte by byte and checks the exact frames it answers with, what it
 * stores and what it counts. Each test builds its own module, so nothing carries over between
 * tests, but within one test a part-received frame, a set fault and the counters last from one
 * Feed call to the next. Requests go in as a stream, and the answers are then compared with
 * spelled-out bytes or with the module's memory. Two tables drive the rest: requests that must be
 * refused without harming the next one, and faults that alter an answer while the request is still
 * carried out.
 */
#include "config/config_image.h"
#include "config/protocol.h"
#include "sim/emulated_module.h"

#include "tests/sim/wire_frames.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>

namespace korva::sim {
namespace {

using test::Bytes;

// Feeds bytes one at a time, as they come off the line; returns the answers.
std::vector<Answer> Feed(EmulatedModule& module, const Bytes& bytes) {
    // Receive adds to this list whenever a byte completes a request, so the answers stand in
    // request order. The list stays empty if nothing was answered, so check its size before
    // indexing.
    std::vector<Answer> answers;
    for (std::uint8_t b : bytes)
        module.Receive(b, answers);
    return answers;
}

// Copies the page into Bytes so that it can be compared directly with what Data() returns.
Bytes Page(const ImageBytes& image, std::size_t page) {
    const auto span = ImagePage(image, page);
    return Bytes(span.begin(), span.end());
}

// Needs an answer of at least eight bytes that starts with its header; after GarbageBeforeAnswer
// the header sits further in.
Bytes Header(const Answer& answer) {
    return Bytes(answer.Bytes.begin(), answer.Bytes.begin() + 8);
}

// Gives an empty result for an answer that is only a header.
Bytes Data(const Answer& answer) {
    return Bytes(answer.Bytes.begin() + 8, answer.Bytes.end());
}

// ---- the frames as written down for the link ----

TEST(ModuleFrames, ReadRequestForPage5IsAnsweredWithThatPage) {
    EmulatedModule module; // erased: every byte 0xFF, so the page sum is 32 x 255 = 0x1FE0
    const auto answers = Feed(module, {0xAA, 0xC0, 0x05, 0x00, 0x00, 0x00, 0x00, 0xC5});
    ASSERT_EQ(answers.size(), 1u);
    // The page sum goes low byte first, E0 1F. The last byte is the sum of bytes 1 to 6 cut to
    // eight bits: 0xC1 + 0x05 + 0xE0 + 0x1F = 0x1C5, kept as 0xC5. That the request ends in the
    // same value is chance.
    EXPECT_EQ(Header(answers[0]), (Bytes{0xAA, 0xC1, 0x05, 0xE0, 0x1F, 0x00, 0x00, 0xC5}));
    EXPECT_EQ(Data(answers[0]), Bytes(32, 0xFF));
    EXPECT_FALSE(answers[0].SingleBytes);
}

TEST(ModuleFrames, PageDataHeaderCarriesThePageSum) {
    EmulatedModule module;
    module.Eeprom().fill(0);
    // Two unequal sum bytes, 0x23 and 0x01, make a swapped byte order show up.
    module.Eeprom()[2 * 32] = 0xFF;
    module.Eeprom()[2 * 32 + 1] = 0x24; // page 2 sums to 0x0123
    const auto answers = Feed(module, test::ReadRequest(2));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Header(answers[0]), (Bytes{0xAA, 0xC1, 0x02, 0x23, 0x01, 0x00, 0x00, 0xE7}));
    EXPECT_EQ(Data(answers[0]), Page(module.Eeprom(), 2));
}

TEST(ModuleFrames, ConfigurationPage31IsStoredAndAcknowledged) {
    EmulatedModule module;
    module.Eeprom().fill(0);
    // Header checksum: 0xB0 + 0x1F + 0xE0 + 0x1F = 0x1CE, kept as 0xCE.
    Bytes frame = {0xAA, 0xB0, 0x1F, 0xE0, 0x1F, 0x00, 0x00, 0xCE};
    frame.insert(frame.end(), 32, 0xFF);
    const auto answers = Feed(module, frame);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Bytes, test::kWriteAck);
    // Page 31 covers bytes 992 to 1023. Everything below must still be zero, so a write to the
    // wrong place fails here as well.
    for (std::size_t i = 0; i < kImageSize; ++i)
        ASSERT_EQ(module.Eeprom()[i], i >= 31 * 32 ? 0xFF : 0x00) << "byte " << i;
    EXPECT_EQ(module.Frames(), (std::vector<ReceivedFrame>{{FrameCode::EepromPageWrite, 31}}));
}

TEST(ModuleFrames, FirmwarePagesAreStoredAtTheirPlace) {
    EmulatedModule module;
    Bytes page0 = {0xAA, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
    page0.insert(page0.end(), 128, 0x00);
    // The page sum is 128 x 255 = 32640 = 0x7F80, sent as 80 7F. The header checksum is 0x40 +
    // 0xFF + 0x80 + 0x7F = 0x23E, kept as 0x3E.
    Bytes page255 = {0xAA, 0x40, 0xFF, 0x00, 0x80, 0x7F, 0x00, 0x3E};
    page255.insert(page255.end(), 128, 0xFF);
    Bytes page1(128);
    // Runs from 1 to 128, so a shifted byte would not compare equal.
    std::iota(page1.begin(), page1.end(), std::uint8_t{1});

    // The frames follow each other without a gap, so the module has to find each header right
    // after the previous payload.
    Bytes stream = page0;
    const Bytes frame1 = test::FirmwareFrame(1, page1);
    stream.insert(stream.end(), frame1.begin(), frame1.end());
    stream.insert(stream.end(), page255.begin(), page255.end());
    const auto answers = Feed(module, stream);

    ASSERT_EQ(answers.size(), 3u);
    for (const Answer& a : answers)
        EXPECT_EQ(a.Bytes, test::kFirmwareAck);
    const FirmwareBytes& store = module.Firmware();
    for (std::size_t i = 0; i < 128; ++i) {
        ASSERT_EQ(store[i], 0x00);
        ASSERT_EQ(store[128 + i], page1[i]);
    }
    EXPECT_EQ(store[256], 0xFF); // untouched, still erased
    EXPECT_EQ(module.Frames(), (std::vector<ReceivedFrame>{{FrameCode::FirmwarePage, 0},
                                                           {FrameCode::FirmwarePage, 1},
                                                           {FrameCode::FirmwarePage, 255}}));
    // Three frames taken, none rejected, three answers sent.
    EXPECT_EQ(module.Counters(), (ModuleCounters{3, 0, 3}));
}

TEST(ModuleFrames, GarbageIsSkippedAndPayloadsAreTakenByLength) {
    EmulatedModule module;
    // The payload holds start bytes and a complete read request; neither is a frame.
    Bytes data(32, 0xAA);
    const Bytes inner = test::ReadRequest(1);
    std::copy(inner.begin(), inner.end(), data.begin() + 4);

    // The closing AA C0 03 looks like the start of a read request. Eight bytes counted from there
    // reach five bytes into the real write, and their checksum fails. The write is found only if
    // the search resumes inside those eight bytes instead of after them.
    Bytes stream = {0x13, 0xAA, 0x00, 0xAA, 0xAA, 0xC0, 0x03}; // noise, a broken header
    const Bytes write = test::PageWrite(3, data);
    const Bytes read = test::ReadRequest(3);
    stream.insert(stream.end(), write.begin(), write.end());
    stream.insert(stream.end(), read.begin(), read.end());

    const auto answers = Feed(module, stream);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].Bytes, test::kWriteAck);
    EXPECT_EQ(Data(answers[1]), data);
    EXPECT_EQ(module.Frames(), (std::vector<ReceivedFrame>{{FrameCode::EepromPageWrite, 3},
                                                           {FrameCode::EepromReadRequest, 3}}));
}

// ---- requests the module refuses ----

struct RefusedCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    std::string name;
    Bytes frame;
    std::uint64_t rejected; // 0: not even taken for a frame
};

// googletest finds this by argument type and prints the name in place of the struct's raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedRequest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRequest, GetsNoAnswerAndTheNextRequestIsServed) {
    EmulatedModule module;
    const ImageBytes before = module.Eeprom();
    Bytes stream = GetParam().frame;
    // A valid request straight after the refused one shows that the receiver is back in step.
    const Bytes next = test::ReadRequest(0);
    stream.insert(stream.end(), next.begin(), next.end());

    const auto answers = Feed(module, stream);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Bytes[1], 0xC1);
    EXPECT_EQ(module.Counters().FramesRejected, GetParam().rejected);
    // Counts only the request that follows; a refused frame does not count as received.
    EXPECT_EQ(module.Counters().FramesReceived, 1u);
    EXPECT_EQ(module.Eeprom(), before);
}

// Leaves the checksums as they were, so the changed byte no longer agrees with them.
Bytes WithByte(Bytes frame, std::size_t index, std::uint8_t value) {
    frame[index] = value;
    return frame;
}

// Sets a header byte and fixes the header checksum, so that only the content is wrong.
Bytes WithHeaderByte(Bytes frame, std::size_t index, std::uint8_t value) {
    // The index must be 1 to 6: byte 0 is outside the sum, and byte 7 is overwritten below.
    // Setting byte 6 of a read request for page 4 to 1 gives 0xC0 + 0x04 + 0x01 = 0xC5.
    frame[index] = value;
    unsigned sum = 0;
    for (std::size_t i = 1; i < 7; ++i)
        sum += frame[i];
    frame[7] = static_cast<std::uint8_t>(sum);
    return frame;
}

const Bytes kZeros32(32, 0);
const Bytes kZeros128(128, 0);

INSTANTIATE_TEST_SUITE_P(
    Frames, RefusedRequest,
    testing::Values(RefusedCase{"HeaderChecksum", WithByte(test::ReadRequest(4), 7, 0x00), 0},
                    RefusedCase{"PageSum", WithByte(test::PageWrite(4, kZeros32), 20, 0x01), 1},
                    RefusedCase{"WritePage32", test::PageWrite(32, kZeros32), 1},
                    RefusedCase{"ReadPage32", test::ReadRequest(32), 1},
                    RefusedCase{"FirmwarePage256", test::FirmwareFrame(256, kZeros128), 1},
                    RefusedCase{"ReadUnusedByte", WithHeaderByte(test::ReadRequest(4), 6, 1), 1},
                    RefusedCase{"WriteUnusedByte",
                                WithHeaderByte(test::PageWrite(4, kZeros32), 5, 1), 1},
                    RefusedCase{"FirmwareUnusedByte",
                                WithHeaderByte(test::FirmwareFrame(4, kZeros128), 6, 1), 1}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// ---- faults ----

struct FaultCase {
    std::string name;
    ModuleFault fault;
    Bytes request;
    // Runs right after the faulty request, when the module has handled two requests: the normal
    // one and the faulty one.
    std::function<void(const std::vector<Answer>&, const EmulatedModule&)> check;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class Fault : public testing::TestWithParam<FaultCase> {};

// Page 4 of the EEPROM used by the read requests; every page differs.
ImageBytes Numbered() {
    // Page 4 holds 0x80 to 0x9F and page 5 holds 0xA0 to 0xBF, so an answer with the neighbouring
    // page cannot pass for the right one.
    ImageBytes image;
    std::iota(image.begin(), image.end(), std::uint8_t{0});
    return image;
}

TEST_P(Fault, ChangesTheNextAnswerOnly) {
    EmulatedModule module;
    module.Eeprom() = Numbered();
    // Taken before the fault is set, as the reference for the answer after it.
    const auto normal = Feed(module, GetParam().request);

    // The count of 1 makes the fault end by itself; without a count it would also hit the third
    // request.
    module.SetFault(GetParam().fault, 1);
    const auto faulty = Feed(module, GetParam().request);
    GetParam().check(faulty, module);

    EXPECT_EQ(Feed(module, GetParam().request)[0].Bytes, normal[0].Bytes);
    EXPECT_EQ(module.Counters().FramesReceived, 3u) << "the request itself is carried out";
}

// Adds bytes 1 to 6, leaving out the start byte, and compares the low eight bits with byte 7.
bool HeaderHolds(const Answer& a) {
    unsigned sum = 0;
    for (std::size_t i = 1; i < 7; ++i)
        sum += a.Bytes[i];
    return static_cast<std::uint8_t>(sum) == a.Bytes[7];
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Fault,
    testing::Values(
        FaultCase{"NoAnswer", ModuleFault::NoAnswer, test::ReadRequest(4),
                  [](const std::vector<Answer>& answers, const EmulatedModule& m) {
                      EXPECT_TRUE(answers.empty());
                      // The one answer counted is the normal one from before the fault.
                      EXPECT_EQ(m.Counters().AnswersSent, 1u);
                  }},
        FaultCase{"BadHeaderChecksum", ModuleFault::BadHeaderChecksum, test::PageWrite(4, kZeros32),
                  [](const std::vector<Answer>& answers, const EmulatedModule&) {
                      ASSERT_EQ(answers.size(), 1u);
                      EXPECT_EQ(answers[0].Bytes[1], 0xB1);
                      EXPECT_FALSE(HeaderHolds(answers[0]));
                  }},
        FaultCase{"BadPageSum", ModuleFault::BadPageSum, test::ReadRequest(4),
                  [](const std::vector<Answer>& answers, const EmulatedModule& m) {
                      ASSERT_EQ(answers.size(), 1u);
                      EXPECT_TRUE(HeaderHolds(answers[0]));
                      EXPECT_EQ(answers[0].Bytes[2], 4);
                      EXPECT_EQ(Data(answers[0]), Page(m.Eeprom(), 4));
                      // The sum is low byte first. Page 4 really adds up to 0x11F0, so an
                      // undisturbed answer would carry F0 11.
                      const unsigned claimed = answers[0].Bytes[3] | (answers[0].Bytes[4] << 8);
                      EXPECT_NE(claimed, test::Sum(Data(answers[0])));
                  }},
        FaultCase{"WrongPage", ModuleFault::WrongPage, test::ReadRequest(4),
                  [](const std::vector<Answer>& answers, const EmulatedModule& m) {
                      ASSERT_EQ(answers.size(), 1u);
                      EXPECT_TRUE(HeaderHolds(answers[0]));
                      // Number, data and page sum all belong to page 5, so the answer is
                      // consistent in itself. Only comparing its page number with the one asked
                      // for reveals the fault.
                      EXPECT_EQ(answers[0].Bytes[2], 5);
                      EXPECT_EQ(Data(answers[0]), Page(m.Eeprom(), 5));
                      const unsigned claimed = answers[0].Bytes[3] | (answers[0].Bytes[4] << 8);
                      EXPECT_EQ(claimed, test::Sum(Data(answers[0])));
                  }},
        FaultCase{
            "GarbageBeforeAnswer", ModuleFault::GarbageBeforeAnswer, test::PageWrite(4, kZeros32),
            [](const std::vector<Answer>& answers, const EmulatedModule&) {
                ASSERT_EQ(answers.size(), 1u);
                // Garbage and acknowledgement arrive as one answer, not two.
                Bytes expected(kGarbage.begin(), kGarbage.end());
                expected.insert(expected.end(), test::kWriteAck.begin(), test::kWriteAck.end());
                EXPECT_EQ(answers[0].Bytes, expected);
            }},
        FaultCase{"SingleByteDelivery", ModuleFault::SingleByteDelivery, test::ReadRequest(4),
                  [](const std::vector<Answer>& answers, const EmulatedModule& m) {
                      ASSERT_EQ(answers.size(), 1u);
                      // The bytes are unchanged; the module only marks how the answer is to be
                      // delivered.
                      EXPECT_TRUE(answers[0].SingleBytes);
                      EXPECT_EQ(Data(answers[0]), Page(m.Eeprom(), 4));
                  }},
        FaultCase{"DuplicateAck", ModuleFault::DuplicateAck, test::PageWrite(4, kZeros32),
                  [](const std::vector<Answer>& answers, const EmulatedModule& m) {
                      ASSERT_EQ(answers.size(), 2u);
                      EXPECT_EQ(answers[0].Bytes, test::kWriteAck);
                      EXPECT_EQ(answers[1].Bytes, test::kWriteAck);
                      // One normal acknowledgement plus the two from the faulty request.
                      EXPECT_EQ(m.Counters().AnswersSent, 3u);
                  }},
        FaultCase{"HoldAnswer", ModuleFault::HoldAnswer, test::PageWrite(4, kZeros32),
                  [](const std::vector<Answer>& answers, const EmulatedModule& m) {
                      ASSERT_EQ(answers.size(), 1u);
                      // A held answer is still returned, with a mark; keeping it back is up to the
                      // caller.
                      EXPECT_TRUE(answers[0].Held);
                      EXPECT_EQ(answers[0].Bytes, test::kWriteAck);
                      EXPECT_EQ(Page(m.Eeprom(), 4), kZeros32); // carried out all the same
                  }}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(Faults, WaitForAnAnswerTheyCanAffect) {
    EmulatedModule module;
    module.SetFault(ModuleFault::BadPageSum, 1);
    // The acknowledgement passes unchanged and does not use up the fault's single count, which is
    // left for the read below.
    EXPECT_EQ(Feed(module, test::PageWrite(0, kZeros32))[0].Bytes, test::kWriteAck);
    const auto answers = Feed(module, test::ReadRequest(0));
    const unsigned claimed = answers[0].Bytes[3] | (answers[0].Bytes[4] << 8);
    EXPECT_NE(claimed, test::Sum(Data(answers[0])));
}

TEST(Faults, CanLetAnswersPassFirst) {
    EmulatedModule module;
    // The third argument is how many answers pass first: pages 0 and 1 go through, page 2 is held,
    // and the count of 1 is then spent before page 3.
    module.SetFault(ModuleFault::HoldAnswer, 1, 2);
    std::vector<bool> held;
    for (int page = 0; page < 4; ++page)
        held.push_back(Feed(module, test::PageWrite(page, kZeros32)).at(0).Held);
    EXPECT_EQ(held, (std::vector<bool>{false, false, true, false}));
}

// The write it is set for is acknowledged like the others but stored with one bit flipped.
TEST(Faults, CorruptStoredPageChangesOneBitOfTheWriteItIsSetFor) {
    constexpr std::size_t kHitPage = 5;
    EmulatedModule module;
    // Here the third argument counts writes to let pass. Pages are written in order from 0, so
    // skipping five hits page 5.
    module.SetFault(ModuleFault::CorruptStoredPage, 1, kHitPage);
    const ImageBytes image = Numbered();
    for (std::uint8_t page = 0; page < kImagePageCount; ++page) {
        const auto answers = Feed(module, test::PageWrite(page, ImagePage(image, page)));
        ASSERT_EQ(answers.size(), 1u) << "page " << int(page);
        EXPECT_EQ(answers[0].Bytes, test::kWriteAck) << "page " << int(page);
        // The answers give no hint of the fault; only the stored bytes show it.
        EXPECT_FALSE(answers[0].Held || answers[0].SingleBytes) << "page " << int(page);
    }
    ImageBytes expected = image;
    expected[kHitPage * kImagePageSize + kCorruptedPageByte] ^= 0x01;
    EXPECT_EQ(module.Eeprom(), expected);
}

TEST(Faults, LastUntilClearedUnlessCounted) {
    EmulatedModule module;
    module.SetFault(ModuleFault::NoAnswer);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Feed(module, test::ReadRequest(0)).empty());
    module.ClearFaults();
    EXPECT_EQ(Feed(module, test::ReadRequest(0)).size(), 1u);

    // With a count, each suppressed answer uses up one, so the third request is answered without
    // ClearFaults.
    module.SetFault(ModuleFault::NoAnswer, 2);
    EXPECT_TRUE(Feed(module, test::ReadRequest(0)).empty());
    EXPECT_TRUE(Feed(module, test::ReadRequest(0)).empty());
    EXPECT_EQ(Feed(module, test::ReadRequest(0)).size(), 1u);
}

TEST(Faults, ResetReceiverDropsAPartFrame) {
    EmulatedModule module;
    const Bytes write = test::PageWrite(1, kZeros32);
    // Twenty bytes are the header and 12 of the 32 data bytes. Without the reset, the eight bytes
    // of the read request would be taken as more data and get no answer.
    Feed(module, Bytes(write.begin(), write.begin() + 20));
    module.ResetReceiver();
    const auto answers = Feed(module, test::ReadRequest(1));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Bytes[1], 0xC1);
    // Still erased: the part frame has stored nothing.
    EXPECT_EQ(Data(answers[0]), Bytes(32, 0xFF));
}

} // namespace
} // namespace korva::sim
