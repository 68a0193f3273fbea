// The verified write above the page transfers, pass by pass as the worker drives it: when its
// read-back starts, what ends it, and what a later command or a stop does to it.

#include "link/verified_write.h"
#include "tests/link_worker/module_frames.h"
#include "tests/link_worker/recording_sink.h"

#include <gtest/gtest.h>

#include <functional>

namespace korva::test {
namespace {

// Drives VerifiedWrite and PageTransfers by direct calls, with a fake driver below and a recording
// client above. A test posts a command on the board, calls StartNext for each worker pass and
// feeds in the module's frames by hand. The transfers tell their events to VerifiedWrite, which
// passes some on to the client and turns others into a VerifyOutcome. The tests then compare the
// frames sent to the driver with what the client recorded, so a step left out or made twice shows
// as a wrong count.
constexpr CommandId kWrite = 1;

class Verified : public testing::Test {
protected:
    // Image and flag are set in the callable given to Post, so they belong to the command posted.
    // Nothing is sent until a later StartNext takes it.
    void GiveWrite(const ImageBytes& image, bool verify, CommandId id = kWrite) {
        board.Post(Command::ConfigWrite, id, [&] {
            board.ConfigImage = image;
            board.VerifyWrite = verify;
        });
    }
    // The frame handlers run before this returns, but no pass follows: whatever an answer makes
    // due waits until the test calls StartNext.
    void Answer(const Bytes& bytes) {
        transfers.Receive(bytes);
        transfers.ParseFrames();
    }
    // Each page gets the same frame, so only the number of answers tells the pages apart.
    void AckPages(std::uint32_t count) {
        for (std::uint32_t page = 0; page < count; ++page)
            Answer(kWriteAck);
    }
    // The range is half-open: from 0 to 3 answers pages 0, 1 and 2.
    void AnswerPages(const ImageBytes& image, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t page = from; page < to; ++page)
            Answer(PageDataFrame(static_cast<std::uint8_t>(page), ImagePage(image, page)));
    }
    // A verified write of image, written whole: its read-back is due.
    void WriteWhole(const ImageBytes& image) {
        GiveWrite(image, true);
        verified.StartNext();
        AckPages(kImagePageCount);
    }
    // The one outcome told: not done, the read-back ended with outcome after pagesDone pages.
    void ExpectReadBackNotDone(TransferOutcome outcome, std::uint32_t pagesDone) const {
        const std::vector<VerifyOutcome> verifies = client.Verifies();
        // A failed ASSERT leaves only this helper, before verifies[0] could be read from an empty
        // vector; the calling test goes on.
        ASSERT_EQ(verifies.size(), 1u);
        EXPECT_EQ(verifies[0].Result, VerifyResult::NotDone);
        EXPECT_EQ(verifies[0].End.Phase, TransferPhase::ReadBack);
        EXPECT_EQ(verifies[0].End.Outcome, outcome);
        EXPECT_EQ(verifies[0].End.PagesDone, pagesDone);
        EXPECT_EQ(verifies[0].End.PagesTotal, 32u);
    }
    std::size_t ReadRequests() const {
        return static_cast<std::size_t>(
            std::ranges::count_if(driver.WrittenBytes(), [](const Bytes& bytes) {
                // The length is compared first, so the code byte isn't read from a shorter write.
                return bytes.size() == kFrameSize &&
                       bytes[kFrameCodeOffset] ==
                           static_cast<std::uint8_t>(FrameCode::EepromReadRequest);
            }));
    }

    FakeDriver driver;
    DevicePort port{driver, kFakeHandle};
    CommandBoard board;
    RecordingSink client;
    // The transfers read their time from here and no test moves it, so for them no time passes.
    std::chrono::steady_clock::time_point now{};
    // Constructed before the transfers, which tell it their events.
    VerifiedWrite verified{transfers, board, client};
    // Members are built in the order declared, so verified is given transfers before that is
    // constructed and its constructor must not use it yet. Destruction runs the other way:
    // transfers goes first, while verified still exists.
    PageTransfers transfers{port, board, verified, {}, [this] { return now; }};
};

TEST_F(Verified, ReadBackStartsInThePassAfterTheLastAckAndComparesWhatWasSent) {
    const ImageBytes image = PatternImage(3);
    GiveWrite(image, true);
    verified.StartNext();
    // The client prepares its next image meanwhile: the write compares what it sent.
    {
        std::lock_guard lock(board.PreparedMutex);
        board.ConfigImage = PatternImage(4);
    }
    // With 31 of 32 pages acknowledged the write is still running, so the next pass must not ask
    // for a read.
    AckPages(kImagePageCount - 1);
    verified.StartNext();
    EXPECT_EQ(ReadRequests(), 0u);
    Answer(kWriteAck);
    EXPECT_EQ(ReadRequests(), 0u); // the answer's handler starts nothing
    verified.StartNext();
    EXPECT_EQ(driver.WrittenBytes().back(), ReadRequest(0));
    // The read-back runs as an ordinary ConfigRead in the transfers, though no such command was
    // posted.
    EXPECT_TRUE(transfers.IsRunning(Command::ConfigRead));

    AnswerPages(image, 0, kImagePageCount);
    const std::vector<VerifyOutcome> verifies = client.Verifies();
    ASSERT_EQ(verifies.size(), 1u);
    EXPECT_EQ(verifies[0].Id, kWrite);
    EXPECT_EQ(verifies[0].Result, VerifyResult::Holds);
    EXPECT_EQ(verifies[0].End.Phase, TransferPhase::ReadBack);
    EXPECT_EQ(verifies[0].End.Outcome, TransferOutcome::Completed);
    EXPECT_EQ(verifies[0].End.PagesDone, 32u);
    // The client hears the write's end and the outcome; the read-back's image and end are the
    // outcome's.
    ASSERT_EQ(client.Ends().size(), 1u);
    EXPECT_EQ(client.Ends()[0].Phase, TransferPhase::Write);
    EXPECT_TRUE(client.Decoded().empty());
    EXPECT_EQ(client.Events().back(), RecordingSink::VerifyEvent(VerifyResult::Holds));
}

struct StoredCase {
    const char* name;
    std::function<void(ImageBytes&)> change; // what the module holds instead
    VerifyResult result;
    TransferOutcome readBack;
    std::size_t fields; // named as differing
};

void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.name;
}

class Stored : public Verified, public testing::WithParamInterface<StoredCase> {};

TEST_P(Stored, ReadBackIsComparedEvenWhenItsChecksumFails) {
    const ImageBytes image = PatternImage(5);
    WriteWhole(image);
    verified.StartNext();
    // Only the module's answers are changed; the image that was written stays as the one to
    // compare with.
    ImageBytes stored = image;
    GetParam().change(stored);
    AnswerPages(stored, 0, kImagePageCount);
    const std::vector<VerifyOutcome> verifies = client.Verifies();
    ASSERT_EQ(verifies.size(), 1u);
    EXPECT_EQ(verifies[0].Result, GetParam().result);
    EXPECT_EQ(verifies[0].End.Outcome, GetParam().readBack);
    EXPECT_EQ(verifies[0].Differences.Fields.size(), GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(
    Module, Stored,
    testing::Values(StoredCase{"AsWritten", [](ImageBytes&) {}, VerifyResult::Holds,
                               TransferOutcome::Completed, 0},
                    StoredCase{"PageStoredWrong", [](ImageBytes& m) { m[8] ^= 1; },
                               VerifyResult::Differs, TransferOutcome::ImageChecksumFailed, 1},
                    StoredCase{"ChangedAndResealed",
                               [](ImageBytes& m) {
                                   // One flipped bit alone breaks the checksum, as in the case
                                   // above. Sealing again makes the checksum hold, so the read
                                   // completes and only the comparison can find the change. The
                                   // count stays 1: the new checksum is not named as a difference
                                   // too.
                                   m[8] ^= 1;
                                   SealImage(m);
                               },
                               VerifyResult::Differs, TransferOutcome::Completed, 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(Verified, RepeatedLastAnswersReadBackOnceAndTellOnce) {
    const ImageBytes image = PatternImage(6);
    WriteWhole(image);
    Answer(kWriteAck); // the last page acknowledged again
    verified.StartNext();
    // The read-back is already running here, so this pass must not start it again.
    verified.StartNext();
    AnswerPages(image, 0, kImagePageCount);
    // Page 31 arrives again after the outcome was told; it must not cause a second one.
    AnswerPages(image, kImagePageCount - 1, kImagePageCount);
    verified.StartNext();
    // The pass asks for page 0 and the answers to pages 0 to 30 each ask for the next, 1 + 31 =
    // 32. The repeated answers add none.
    EXPECT_EQ(ReadRequests(), 32u);
    EXPECT_EQ(client.Verifies().size(), 1u);
    EXPECT_EQ(client.Ends().size(), 2u); // the write's end, told for each last answer
}

TEST_F(Verified, CommandGivenBeforeTheReadBackBeganReplacesIt) {
    WriteWhole(PatternImage(7));
    board.Post(Command::ConfigRead, kWrite + 1);
    verified.StartNext(); // takes the read
    verified.StartNext();
    // Taking the read dropped the read-back that was due, so this finds nothing to end and tells
    // no outcome.
    verified.EndDueReadBack(TransferOutcome::Stopped);
    EXPECT_EQ(ReadRequests(), 1u); // the read's first page alone
    EXPECT_TRUE(client.Verifies().empty());
}

TEST_F(Verified, ReadBackDueWhenTheWorkerStopsIsNotDone) {
    WriteWhole(PatternImage(8));
    verified.EndDueReadBack(TransferOutcome::Stopped);
    // The ended read-back is no longer due, so a further pass sends no request.
    verified.StartNext();
    EXPECT_EQ(ReadRequests(), 0u);
    ExpectReadBackNotDone(TransferOutcome::Stopped, 0);
}

TEST_F(Verified, StopDuringTheReadBackEndsItNotDoneAfterTheFrameInFlight) {
    const ImageBytes image = PatternImage(9);
    WriteWhole(image);
    verified.StartNext();
    AnswerPages(image, 0, 3);
    // Pages 0 to 2 are answered and page 3 is asked for, so the stop has to wait. Its answer
    // settles the transfer, which gives the 4 pages expected below.
    EXPECT_FALSE(transfers.StopWhenSettled()); // page 3 is in flight
    AnswerPages(image, 3, 4);
    ASSERT_TRUE(transfers.StopWhenSettled());
    // The stopped read has its outcome from this call or the stop before it, but not from both:
    // the helper accepts exactly one.
    verified.EndDueReadBack(TransferOutcome::Stopped);
    EXPECT_EQ(client.Lines().back(), "Configuration read stopped after 4 of 32 pages.");
    ExpectReadBackNotDone(TransferOutcome::Stopped, 4);
}

TEST_F(Verified, WriteThatFailsTellsItsEndThenNotDone) {
    driver.writeStatus = FT_IO_ERROR;
    GiveWrite(PatternImage(10), true);
    verified.StartNext();
    // A second pass shows that a failed write leaves no read-back due.
    verified.StartNext();
    EXPECT_EQ(ReadRequests(), 0u);
    ASSERT_EQ(client.Ends().size(), 1u);
    EXPECT_EQ(client.Ends()[0].Outcome, TransferOutcome::SendFailed);
    const std::vector<VerifyOutcome> verifies = client.Verifies();
    ASSERT_EQ(verifies.size(), 1u);
    EXPECT_EQ(verifies[0].Result, VerifyResult::NotDone);
    // The phase tells a write that failed from a read-back that did, as both give NotDone.
    EXPECT_EQ(verifies[0].End.Phase, TransferPhase::Write);
    const std::vector<std::string> events = client.Events();
    EXPECT_EQ(events.back(), RecordingSink::VerifyEvent(VerifyResult::NotDone));
    EXPECT_EQ(events[events.size() - 2], RecordingSink::EndEvent(TransferOutcome::SendFailed, 0));
}

TEST_F(Verified, WriteWithoutVerifyOrReplacedByOneIsNotReadBack) {
    GiveWrite(PatternImage(11), true);
    verified.StartNext();
    AckPages(3);
    GiveWrite(PatternImage(12), false, kWrite + 1); // replaces the verified write
    verified.StartNext();
    // The new write needs all 32 answers of its own; the 3 given to the replaced one don't count.
    AckPages(kImagePageCount);
    verified.StartNext();
    verified.EndDueReadBack(TransferOutcome::Stopped);
    EXPECT_EQ(ReadRequests(), 0u);
    EXPECT_TRUE(client.Verifies().empty());
    // The replaced write tells the client neither an end nor an outcome.
    ASSERT_EQ(client.Ends().size(), 1u);
    EXPECT_EQ(client.Ends()[0].Id, kWrite + 1);
}

} // namespace
} // namespace korva::test
