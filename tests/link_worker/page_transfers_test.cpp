/*
 * Runs PageTransfers on a single thread and with a clock the tests move by hand. A test posts a
 * command on the board, starts it as a worker pass would, and then feeds in the module's answers;
 * an answer makes the transfer send its next page or finish. What was sent is read from the
 * FakeDriver, and what was reported from the RecordingSink. The tests cover complete writes,
 * uploads and reads, bad data, missing and repeated answers, and stopping between pages.
 */
#include "link/page_transfers.h"
#include "tests/link_worker/module_frames.h"
#include "tests/link_worker/recording_sink.h"

#include <gtest/gtest.h>

#include <functional>

namespace korva::test {
namespace {

using Lines = std::vector<std::string>;

const std::string kAck = "Page receive ack.";
const std::string kSendFinished = "Send finished.";
const std::string kPageReceived = "Eeprom page received.";
const std::string kReadFinished = "Eeprom read finished.";
const std::string kReadBackError =
    "Eeprom read checksum error. Please upload new eeprom data to device.";
const std::string kNoAnswer = "No answer from the module.";

// Sent("Eeprom page sent", 5) gives "Eeprom page sent [5]."
std::string Sent(const char* text, std::uint32_t page) {
    return std::string(text) + " [" + std::to_string(page) + "].";
}
std::string WriteSent(std::uint32_t page) {
    return Sent("Eeprom page sent", page);
}
std::string FirmwareSent(std::uint32_t page) {
    return Sent("Firmware page sent", page);
}
std::string ReadRequested(std::uint32_t page) {
    return Sent("Eeprom read request, page", page);
}

// The log of a transfer of pages pages run to its end: the first frame, then per answer the
// answer's line followed by the next frame, then the last answer and the closing lines.
Lines PagedLog(std::string (*sent)(std::uint32_t), const std::string& answered, std::uint32_t pages,
               const Lines& closing) {
    // Gives two lines per page plus the closing ones: 32 pages with one closing line make 65.
    Lines log{sent(0)};
    for (std::uint32_t page = 1; page < pages; ++page) {
        log.push_back(answered);
        log.push_back(sent(page));
    }
    log.push_back(answered);
    log.insert(log.end(), closing.begin(), closing.end());
    return log;
}

Bytes Slice(std::span<const std::uint8_t> data, std::size_t offset, std::size_t size) {
    return Bytes(data.begin() + offset, data.begin() + offset + size);
}

// The PC's writes of pages 0 to count - 1: each page's header, then its payload.
std::vector<Bytes> PageWrites(std::uint32_t count,
                              const std::function<Bytes(std::uint32_t)>& frame) {
    // Holds two entries per page, so page n's header is at 2 * n and its payload behind it.
    std::vector<Bytes> writes;
    for (std::uint32_t page = 0; page < count; ++page)
        std::ranges::copy(AsWrites(frame(page)), std::back_inserter(writes));
    return writes;
}

// What a worker pass does with a command that waits: takes it and starts its transfer.
void StartPending(PageTransfers& transfers) {
    if (const std::optional<TakenCommand> taken = transfers.TakePendingCommand())
        transfers.Start(taken->Phase, taken->Id);
}

// The transfers member comes last because it is built from the driver's port, the board and the
// sink, which have to exist first. Its clock returns now, so time stands still until a test moves
// it.
class Transfers : public testing::Test {
protected:
    // The image is put on the board before Post, because the transfer starts within this same
    // call. PreparedMutex guards it, as it would between the GUI and the worker.
    void PostWrite(const ImageBytes& image) {
        {
            std::lock_guard lock(board.PreparedMutex);
            board.ConfigImage = image;
        }
        board.Post(Command::ConfigWrite);
        StartPending(transfers);
    }

    void PostFirmware(const FirmwareBytes& image, std::uint32_t pageCount) {
        {
            std::lock_guard lock(board.PreparedMutex);
            board.FirmwareImage = image;
            board.FirmwarePageCount = pageCount;
        }
        board.Post(Command::FirmwareUpload);
        StartPending(transfers);
    }

    void PostRead() {
        board.Post(Command::ConfigRead);
        StartPending(transfers);
    }

    // Parses at once, so the lines and writes an answer causes can be checked as soon as this
    // returns.
    void Answer(const Bytes& bytes) {
        transfers.Receive(bytes);
        transfers.ParseFrames();
    }

    // The page's sum is computed from the given image, so the page passes its own check even if
    // the image as a whole is damaged.
    void AnswerPage(const ImageBytes& image, std::uint8_t page) {
        Answer(PageDataFrame(page, ImagePage(image, page)));
    }

    std::vector<Bytes> Written() const { return driver.WrittenBytes(); }

    FakeDriver driver;
    DevicePort port{driver, kFakeHandle};
    CommandBoard board;
    RecordingSink host;
    std::chrono::steady_clock::time_point now{};
    PageTransfers transfers{port, board, host, {}, [this] { return now; }};
};

// The first page goes out on the start, acknowledgements 1 to 31 send pages 1 to 31, and the 32nd
// finishes. That makes 32 sent lines, 32 acknowledgements and one closing line.
TEST_F(Transfers, ConfigWriteSendsEveryPageInTwoWritesAndLogsEachStep) {
    const ImageBytes image = PatternImage(1);
    PostWrite(image);
    for (int ack = 0; ack < 32; ++ack)
        Answer(kWriteAck);

    const Lines expected = PagedLog(WriteSent, kAck, 32, {kSendFinished});
    ASSERT_EQ(expected.size(), 65u);
    EXPECT_EQ(host.Lines(), expected);

    EXPECT_EQ(Written(), PageWrites(kImagePageCount, [&](std::uint32_t page) {
                  return PageWrite(static_cast<std::uint8_t>(page), ImagePage(image, page));
              }));
    // The index stays on the last page sent; it does not move on to 32.
    EXPECT_EQ(board.WritePageIndex.load(), 31u);
}

// The 33rd acknowledgement logs the two end lines again but writes nothing: 32 pages at two writes
// make 64.
TEST_F(Transfers, AckAfterTheEndRepeatsTheEndAndSendsNothing) {
    PostWrite(PatternImage(1));
    for (int ack = 0; ack < 33; ++ack)
        Answer(kWriteAck);
    const Lines lines = host.Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(Lines(lines.end() - 4, lines.end()),
              (Lines{kAck, kSendFinished, kAck, kSendFinished}));
    EXPECT_EQ(driver.Writes().size(), 64u);
}

class FirmwareUpload : public Transfers, public testing::WithParamInterface<std::uint32_t> {};

// Progress counts acknowledged pages, so 0 is reported before the first page goes out, and an
// answer's progress comes between its own line and the next page's. With a count of 1 the events
// are progress 0/1, page 0 sent, the acknowledgement, progress 1/1, the finish line and the end
// event.
TEST_P(FirmwareUpload, SendsEachPageOfItsCountAndReportsProgress) {
    const std::uint32_t pageCount = GetParam();
    FirmwareBytes image{};
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i % 253);
    PostFirmware(image, pageCount);
    for (std::uint32_t ack = 0; ack < pageCount; ++ack)
        Answer(kFirmwareAck);

    const auto progress = [&](std::uint32_t page) {
        return "<progress " + std::to_string(page) + "/" + std::to_string(pageCount) + ">";
    };
    Lines events{progress(0), FirmwareSent(0)};
    for (std::uint32_t page = 1; page <= pageCount; ++page) {
        events.push_back(kAck);
        events.push_back(progress(page));
        events.push_back(page < pageCount ? FirmwareSent(page) : kSendFinished);
    }
    events.push_back(RecordingSink::EndEvent(TransferOutcome::Completed, pageCount));
    EXPECT_EQ(host.Events(), events);

    EXPECT_EQ(Written(), PageWrites(pageCount, [&](std::uint32_t page) {
                  return FirmwareFrame(static_cast<std::uint16_t>(page),
                                       Slice(image, page * kFirmwarePageSize, kFirmwarePageSize));
              }));
}

// 1 makes the first answer the last one as well; 256 is the full image, up to page 255.
INSTANTIATE_TEST_SUITE_P(PageCounts, FirmwareUpload, testing::Values(1u, 3u, 256u));

// A request is a single write without payload, so 32 pages make 32 writes, not 64.
TEST_F(Transfers, ConfigReadStoresEveryPageAndDecodesAGoodImage) {
    const ImageBytes image = PatternImage(9);
    PostRead();
    for (std::uint8_t page = 0; page < kImagePageCount; ++page)
        AnswerPage(image, page);

    EXPECT_EQ(host.Lines(), PagedLog(ReadRequested, kPageReceived, 32, {kReadFinished}));
    EXPECT_EQ(host.Decoded(), std::vector<ImageBytes>{image});
    EXPECT_EQ(driver.Writes().size(), 32u);
    EXPECT_EQ(Written().back(), ReadRequest(31));
}

struct ReadBackCase {
    const char* name;
    std::size_t changedByte;
    bool holds;
};

void PrintTo(const ReadBackCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadBack : public Transfers, public testing::WithParamInterface<ReadBackCase> {};

// One bit of a sealed image is flipped before it is cut into pages. The page sums are computed
// after the flip and hold, so the checksum of the whole image alone decides whether it is decoded.
TEST_P(ReadBack, DecodesOnlyWhenTheImageChecksumHolds) {
    ImageBytes image = PatternImage(5);
    image[GetParam().changedByte] ^= 0x10;
    PostRead();
    for (std::uint8_t page = 0; page < kImagePageCount; ++page)
        AnswerPage(image, page);

    const Lines lines = host.Lines();
    ASSERT_GE(lines.size(), 2u);
    if (GetParam().holds) {
        EXPECT_EQ(lines.back(), kReadFinished);
        EXPECT_EQ(host.Decoded(), std::vector<ImageBytes>{image});
    } else {
        // The read itself is still reported as finished; the checksum error follows as a second
        // line.
        EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{kReadFinished, kReadBackError}));
        EXPECT_TRUE(host.Decoded().empty());
        EXPECT_EQ(transfers.Parser().ReceivedImage(), image); // the pages read are kept
    }
}

// The cases sit on both sides of each end of the summed range, bytes 4 to 923. A change to byte 0
// damages the stored checksum and not the data, and fails the same way.
INSTANTIATE_TEST_SUITE_P(Checksum, ReadBack,
                         testing::Values(ReadBackCase{"Byte2OutsideTheSum", 2, true},
                                         ReadBackCase{"Byte3OutsideTheSum", 3, true},
                                         ReadBackCase{"Byte924OutsideTheSum", 924, true},
                                         ReadBackCase{"Byte4InsideTheSum", 4, false},
                                         ReadBackCase{"Byte923InsideTheSum", 923, false},
                                         ReadBackCase{"StoredChecksum", 0, false}),
                         [](const auto& info) { return info.param.name; });

// Page 5 answers the request for page 0. Its bytes go to offset 5 * 32 = 160, page 0 stays zero,
// and the next request is still for page 1: the header decides the place, the read's own count
// decides what to ask for.
TEST_F(Transfers, PageIsStoredWhereItsHeaderSaysAndTheReadMovesOn) {
    const ImageBytes image = PatternImage(2);
    PostRead();
    AnswerPage(image, 5);
    EXPECT_EQ(Slice(transfers.Parser().ReceivedImage(), 5 * kImagePageSize, kImagePageSize),
              Slice(image, 5 * kImagePageSize, kImagePageSize));
    EXPECT_EQ(Slice(transfers.Parser().ReceivedImage(), 0, kImagePageSize),
              Bytes(kImagePageSize, 0));
    EXPECT_EQ(Written().back(), ReadRequest(1));
    EXPECT_EQ(host.Lines(), (Lines{ReadRequested(0), kPageReceived, ReadRequested(1)}));
}

// The header claims sum 1 while 32 zero bytes add up to 0. The read is over with that error, so no
// page is requested again and a long wait brings no report of a missing answer.
TEST_F(Transfers, BadPageDataEndsTheReadWithoutFurtherLines) {
    PostRead();
    Answer(Concat({PageDataHeader(0, 1), Bytes(kImagePageSize, 0)}));
    now += 10 * kAnswerTimeout;
    transfers.CheckAnswerDeadlines();
    EXPECT_EQ(host.Lines(), (Lines{ReadRequested(0), "Eeprom page data checksum error."}));
    EXPECT_EQ(driver.Writes().size(), 1u);
}

// A running transfer works on its own copy of the image. After the board's image is replaced, page
// 2 still comes from the first one; the second is used from the next start on, again from page 0.
// The last write is compared because it is the page's payload, behind the header.
TEST_F(Transfers, NewCommandRestartsAtPageZeroWithItsOwnDataOnly) {
    const ImageBytes first = PatternImage(1);
    const ImageBytes second = PatternImage(2);
    PostWrite(first);
    Answer(kWriteAck);
    // The GUI prepares the next command while page 1 of the first one is in flight.
    {
        std::lock_guard lock(board.PreparedMutex);
        board.ConfigImage = second;
    }
    Answer(kWriteAck);
    EXPECT_EQ(Written().back(), Slice(first, 2 * kImagePageSize, kImagePageSize));

    board.Post(Command::ConfigWrite);
    StartPending(transfers);
    EXPECT_EQ(Written().back(), Slice(second, 0, kImagePageSize));
    EXPECT_EQ(host.Lines().back(), WriteSent(0));
    Answer(kWriteAck);
    EXPECT_EQ(Written().back(), Slice(second, kImagePageSize, kImagePageSize));
    EXPECT_EQ(board.WritePageIndex.load(), 1u);
}

// Half an acknowledgement arrives before the start and half after it. Joined, they would count as
// the answer to page 0 and send page 1. Start drops the first half, and the second holds no start
// byte, so the parser discards it.
TEST_F(Transfers, StartDiscardsBytesNotYetParsed) {
    const Bytes ack = kWriteAck;
    Answer(Bytes(ack.begin(), ack.begin() + 4));
    PostWrite(PatternImage(1));
    Answer(Bytes(ack.begin() + 4, ack.end()));
    EXPECT_EQ(host.Lines(), Lines{WriteSent(0)});
    EXPECT_EQ(transfers.Parser().Buffered(), 0u);
}

// The deadline falls exactly at kAnswerTimeout: one millisecond earlier nothing is reported. The
// report is tied to the command and not to the page, so page 1's missing answer stays silent after
// page 0's was reported.
TEST_F(Transfers, MissingAnswerIsReportedOncePerCommand) {
    PostWrite(PatternImage(1));
    now += kAnswerTimeout - std::chrono::milliseconds(1);
    transfers.CheckAnswerDeadlines();
    EXPECT_EQ(host.CountOf(kNoAnswer), 0u);

    now += std::chrono::milliseconds(1);
    transfers.CheckAnswerDeadlines();
    now += 10 * kAnswerTimeout;
    transfers.CheckAnswerDeadlines();
    EXPECT_EQ(host.CountOf(kNoAnswer), 1u);

    // A late answer still moves the transfer on; its next wait is not reported again.
    Answer(kWriteAck);
    EXPECT_EQ(host.Lines().back(), WriteSent(1));
    now += 2 * kAnswerTimeout;
    transfers.CheckAnswerDeadlines();
    EXPECT_EQ(host.CountOf(kNoAnswer), 1u);

    // A new command re-arms the report.
    PostWrite(PatternImage(1));
    now += kAnswerTimeout;
    transfers.CheckAnswerDeadlines();
    EXPECT_EQ(host.CountOf(kNoAnswer), 2u);
}

// The single page's answer ends the upload, so no deadline may be left running behind it.
TEST_F(Transfers, FinishedTransferWaitsForNothing) {
    PostFirmware(FirmwareBytes{}, 1);
    Answer(kFirmwareAck);
    now += 10 * kAnswerTimeout;
    transfers.CheckAnswerDeadlines();
    EXPECT_EQ(host.CountOf(kNoAnswer), 0u);
    EXPECT_EQ(host.Lines().back(), kSendFinished);
}

// The indices look like those of transfers in progress, so they cannot be what tells whether one
// runs. Page 31 would be the last page of a read, yet it is neither stored nor reported, and the
// acknowledgements send nothing.
TEST_F(Transfers, AnswersBeforeAnyTransferStartedMoveNothing) {
    // Page indices left by a transfer of an earlier connection on the same board.
    board.WritePageIndex = 7;
    board.ReadPageIndex = 7;
    board.FirmwarePageIndex = 7;
    const ImageBytes image = PatternImage(3);
    Answer(Concat({kWriteAck, kFirmwareAck, PageDataFrame(31, ImagePage(image, 31))}));
    EXPECT_TRUE(host.Events().empty());
    EXPECT_TRUE(driver.Writes().empty());
    EXPECT_EQ(transfers.Parser().ReceivedImage(), ImageBytes{});
    EXPECT_FALSE(transfers.IsRunning(Command::ConfigWrite));
}

struct StopCase {
    const char* name;
    Command command;
    bool answerComes; // the frame in flight is answered before its deadline
    std::string stopLine;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class Stop : public Transfers, public testing::WithParamInterface<StopCase> {
protected:
    // Starts the transfer and answers its first three frames.
    void RunThreePages() {
        switch (GetParam().command) {
        case Command::FirmwareUpload:
            PostFirmware(FirmwareBytes{}, 10);
            break;
        case Command::ConfigWrite:
            PostWrite(PatternImage(4));
            break;
        default:
            PostRead();
        }
        // Answers pages 0 to 2, which leaves page 3 sent and unanswered.
        for (int page = 0; page < 3; ++page)
            AnswerInFlight();
    }
    void AnswerInFlight() {
        // Read before the switch but used for a read alone: it is the page now requested, so the
        // answer fits the request.
        const std::uint32_t page = board.ReadPageIndex.load();
        switch (GetParam().command) {
        case Command::FirmwareUpload:
            return Answer(kFirmwareAck);
        case Command::ConfigWrite:
            return Answer(kWriteAck);
        default:
            return AnswerPage(PatternImage(4), static_cast<std::uint8_t>(page));
        }
    }
};

// StopWhenSettled returns false while an answer is awaited and has to be called again. The wait
// ends with the answer, which counts page 3 and gives 4 pages, or with its deadline, which leaves
// 3. In neither case does page 4 go out, and the stop line appears once.
TEST_P(Stop, SendsNothingMoreAndSaysHowFarTheTransferCame) {
    RunThreePages();
    ASSERT_TRUE(transfers.IsRunning(GetParam().command));
    const std::size_t framesBefore = driver.Writes().size();

    EXPECT_FALSE(transfers.StopWhenSettled()); // page 3 is in flight
    if (GetParam().answerComes) {
        AnswerInFlight();
    } else {
        now += kAnswerTimeout;
        transfers.CheckAnswerDeadlines();
    }
    EXPECT_TRUE(transfers.StopWhenSettled());
    EXPECT_EQ(host.Lines().back(), GetParam().stopLine);
    EXPECT_EQ(host.CountOf(GetParam().stopLine), 1u);
    EXPECT_EQ(driver.Writes().size(), framesBefore);
    EXPECT_FALSE(transfers.IsRunning(GetParam().command));
    EXPECT_TRUE(host.Decoded().empty());
}

// The firmware total is the 10 pages RunThreePages posts, not the size of the image.
INSTANTIATE_TEST_SUITE_P(
    Transfers, Stop,
    testing::Values(
        StopCase{"WriteAnswered", Command::ConfigWrite, true,
                 "Configuration write stopped after 4 of 32 pages; write the configuration again."},
        StopCase{"WriteUnanswered", Command::ConfigWrite, false,
                 "Configuration write stopped after 3 of 32 pages; write the configuration again."},
        StopCase{"ReadAnswered", Command::ConfigRead, true,
                 "Configuration read stopped after 4 of 32 pages."},
        StopCase{"ReadUnanswered", Command::ConfigRead, false,
                 "Configuration read stopped after 3 of 32 pages."},
        StopCase{"FirmwareAnswered", Command::FirmwareUpload, true,
                 "Firmware upload stopped after 4 of 10 pages; upload the firmware again."},
        StopCase{"FirmwareUnanswered", Command::FirmwareUpload, false,
                 "Firmware upload stopped after 3 of 10 pages; upload the firmware again."}),
    [](const auto& info) { return info.param.name; });

// With retries: a write whose page 0 was resent once, its answer awaited.
class ResentPage : public Transfers {
protected:
    // Uses its own PageTransfers on the fixture's board and driver; the inherited one takes no
    // command here. One timeout without an answer makes it send page 0 a second time.
    ResentPage() {
        {
            std::lock_guard lock(board.PreparedMutex);
            board.ConfigImage = PatternImage(5);
        }
        board.Post(Command::ConfigWrite);
        StartPending(retrying);
        now += kAnswerTimeout;
        retrying.CheckAnswerDeadlines();
    }
    // Goes to retrying; the inherited Answer would feed the other object.
    void Ack() {
        retrying.Receive(kWriteAck);
        retrying.ParseFrames();
    }
    // A page is two writes, header and payload.
    std::size_t PagesSent() const { return driver.Writes().size() / 2; }

    PageTransfers retrying{port, board, host, {true, kAnswerTimeout}, [this] { return now; }};
};

// A page sent twice can be answered twice. The first answer counts page 0, the second just ends
// the wait for it, so the stop line says 1 page, not 2. Without the stop the second answer would
// release page 1.
TEST_F(ResentPage, ItsSecondAnswerSendsNothingOnceStopping) {
    ASSERT_EQ(PagesSent(), 2u); // page 0 twice
    EXPECT_FALSE(retrying.StopWhenSettled());
    Ack(); // the resent page's answer: page 1 waits for the second one
    Ack(); // the second answer
    EXPECT_EQ(PagesSent(), 2u);
    EXPECT_TRUE(retrying.StopWhenSettled());
    EXPECT_EQ(host.Lines().back(),
              "Configuration write stopped after 1 of 32 pages; write the configuration again.");
}

// The second answer comes late, and it must not be taken for page 1's, which would skip a page. It
// releases page 1 and logs nothing, so three answers leave two acknowledgement lines. Pages sent
// are 0, 0, 1 and then 2.
TEST_F(ResentPage, AnAnswerWhileTheNextPageIsHeldIsTheSecondEvenPastItsDeadline) {
    Ack();
    now += 2 * kAnswerTimeout; // the deadline passes before the worker checks it
    Ack();
    EXPECT_EQ(PagesSent(), 3u); // page 1 goes, once
    EXPECT_EQ(board.WritePageIndex.load(), 1u);
    // Page 1's wait began with its sending, so the time spent waiting for page 0 causes no resend.
    retrying.CheckAnswerDeadlines();
    EXPECT_EQ(PagesSent(), 3u);
    Ack(); // page 1's answer
    EXPECT_EQ(PagesSent(), 4u);
    EXPECT_EQ(board.WritePageIndex.load(), 2u);
    EXPECT_EQ(host.CountOf(kAck), 2u);
}

struct TakeCase {
    const char* name;
    Command command;
    bool verify;
    TransferPhase phase;
};

void PrintTo(const TakeCase& c, std::ostream* os) {
    *os << c.name;
}

class Take : public Transfers, public testing::WithParamInterface<TakeCase> {};

// Taking removes the command from the board but starts nothing, so a second take finds none and
// the driver stays untouched. Verify is reported for a write alone, even if the board's flag is
// set.
TEST_P(Take, GivesTheCommandsPhaseIdAndVerifyOnceAndSendsNothing) {
    EXPECT_FALSE(transfers.TakePendingCommand()); // nothing waits
    board.Post(GetParam().command, 7, [&] { board.VerifyWrite = GetParam().verify; });
    const std::optional<TakenCommand> taken = transfers.TakePendingCommand();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->Phase, GetParam().phase);
    EXPECT_EQ(taken->Id, 7u);
    EXPECT_EQ(taken->Verify, GetParam().command == Command::ConfigWrite && GetParam().verify);
    EXPECT_FALSE(transfers.TakePendingCommand());
    EXPECT_TRUE(driver.Writes().empty());
    EXPECT_TRUE(host.Events().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Take,
    testing::Values(TakeCase{"Write", Command::ConfigWrite, false, TransferPhase::Write},
                    TakeCase{"VerifiedWrite", Command::ConfigWrite, true, TransferPhase::Write},
                    // The flag left from an earlier write belongs to no other command.
                    TakeCase{"Read", Command::ConfigRead, true, TransferPhase::Read},
                    TakeCase{"Firmware", Command::FirmwareUpload, true, TransferPhase::Firmware}),
    [](const auto& info) { return info.param.name; });

// Started directly with a phase and an id, not through a command on the board. The lines and the
// decoded image match an ordinary read's; the end event still names ConfigRead, and its phase
// tells the two apart.
TEST_F(Transfers, ReadBackIsAReadWhoseEventsNameItsPhase) {
    const ImageBytes image = PatternImage(6);
    transfers.Start(TransferPhase::ReadBack, 4);
    for (std::uint8_t page = 0; page < kImagePageCount; ++page)
        AnswerPage(image, page);
    EXPECT_EQ(host.Lines(), PagedLog(ReadRequested, kPageReceived, 32, {kReadFinished}));
    EXPECT_EQ(host.Decoded(), std::vector<ImageBytes>{image});
    const std::vector<TransferEnd> ends = host.Ends();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends.front().Transfer, Command::ConfigRead);
    EXPECT_EQ(ends.front().Phase, TransferPhase::ReadBack);
    EXPECT_EQ(ends.front().Id, 4u);
    EXPECT_EQ(ends.front().Outcome, TransferOutcome::Completed);
}

// A finished upload awaits no answer, so the stop is settled on the first call and adds no stop
// line.
TEST_F(Transfers, StopWithNothingRunningOrFinishedSaysNothing) {
    PostFirmware(FirmwareBytes{}, 1);
    Answer(kFirmwareAck);
    const Lines before = host.Lines();
    EXPECT_TRUE(transfers.StopWhenSettled());
    EXPECT_EQ(host.Lines(), before);
}

} // namespace
} // namespace korva::test
