/*
 * Runs the worker on its real thread against a fake driver. A test prepares data and posts a
 * command on the board; the worker takes it, writes frames to the driver and reports lines to the
 * recording sink, while the test plays the module by delivering answer bytes. Both sides run at
 * once, so a test first waits for a number of writes or a certain line before it looks at the
 * result. The image has to be prepared before its command is posted.
 */
#include "link/communication.h"
#include "tests/link_worker/module_frames.h"
#include "tests/link_worker/recording_sink.h"

#include <gtest/gtest.h>

#include <future>

namespace korva::test {
namespace {

using Lines = std::vector<std::string>;

std::string PageLine(const char* text, std::uint32_t page) {
    return std::string(text) + " [" + std::to_string(page) + "].";
}

class Worker : public testing::Test {
protected:
    // Takes the board's mutex because the worker may be running. This only lays the data ready;
    // nothing is sent until a command is posted.
    void Prepare(const ImageBytes& image) {
        std::lock_guard lock(board.PreparedMutex);
        board.ConfigImage = image;
    }

    // May be called once per test: a second get_future() on the same promise throws.
    bool Ended() { return ended.get_future().wait_for(kTestDeadline) == std::future_status::ready; }

    FakeDriver driver;
    PortSettings record{.Handle = kFakeHandle};
    CommandBoard board;
    RecordingSink host;
    std::promise<void> ended;
    // Declared last, so it is destroyed before the members it refers to. Its callback may run only
    // once, since a second set_value() throws.
    TCommThread worker{driver, record, board, host, [this] { ended.set_value(); }};
};

TEST_F(Worker, CommandPendingBeforeStartIsTakenInTheFirstPass) {
    board.Post(Command::ConfigRead);
    worker.Start();
    ASSERT_TRUE(host.WaitFor(PageLine("Eeprom read request, page", 0)));

    const auto writes = driver.Writes();
    ASSERT_EQ(writes.size(), 1u);
    // One queue query before the write shows that the command was taken in the first pass.
    EXPECT_EQ(writes[0].bytes, ReadRequest(0));
    EXPECT_EQ(writes[0].queueQueriesBefore, 1);
    // Nothing had arrived: the pass waited for bytes instead of sleeping blindly.
    const auto waits = driver.WaitLimits();
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.front(), kIdleWait);
}

TEST_F(Worker, ReadCompletesWithAModuleAnsweringThroughTheDriver) {
    const ImageBytes image = PatternImage(4);
    // Set before Start, as the worker's writes call it. It answers only whole read-request frames,
    // with the page number taken from the frame.
    driver.onWrite = [&](const Bytes& written) {
        if (written.size() == kFrameSize &&
            written[kFrameCodeOffset] == static_cast<std::uint8_t>(FrameCode::EepromReadRequest))
            driver.Deliver(PageDataFrame(written[kFramePageOffset],
                                         ImagePage(image, written[kFramePageOffset])));
    };
    board.Post(Command::ConfigRead);
    worker.Start();
    ASSERT_TRUE(host.WaitFor("<decode>"));
    EXPECT_EQ(host.CountOf("Eeprom page received."), 32u);
    EXPECT_EQ(host.Decoded(), std::vector<ImageBytes>{image});
}

TEST_F(Worker, NewCommandDuringATransferRestartsWithOnlyItsData) {
    const ImageBytes first = PatternImage(1);
    const ImageBytes second = PatternImage(2);
    auto page = [](const ImageBytes& image, std::size_t index) {
        const auto slice = ImagePage(image, index);
        return Bytes(slice.begin(), slice.end());
    };

    Prepare(first);
    board.Post(Command::ConfigWrite);
    worker.Start();
    // A page takes two writes, so 2, 4 and 6 writes mean pages 0, 1 and 2 are out.
    ASSERT_TRUE(driver.WaitForWrites(2));
    driver.Deliver(kWriteAck);
    ASSERT_TRUE(driver.WaitForWrites(4));
    Prepare(second); // prepared, not yet posted: the running write keeps its own data
    driver.Deliver(kWriteAck);
    ASSERT_TRUE(driver.WaitForWrites(6));
    // Write 5 is the data of page 2, sent after the second image was prepared, yet still from the
    // first.
    EXPECT_EQ(driver.Writes()[5].bytes, page(first, 2));

    board.Post(Command::ConfigWrite);
    for (std::size_t sent = 0; sent < kImagePageCount; ++sent) {
        // Six writes of the dropped transfer plus two for the new page 0 make 8; the last page
        // brings 6 + 64 = 70.
        ASSERT_TRUE(driver.WaitForWrites(8 + 2 * sent));
        driver.Deliver(kWriteAck);
    }
    ASSERT_TRUE(host.WaitFor("Send finished."));

    const auto writes = driver.Writes();
    ASSERT_EQ(writes.size(), 6 + 2 * kImagePageCount);
    for (std::size_t index = 0; index < kImagePageCount; ++index) {
        const std::vector<Bytes> expected =
            AsWrites(PageWrite(static_cast<std::uint8_t>(index), page(second, index)));
        EXPECT_EQ(writes[6 + 2 * index].bytes, expected[0]);
        EXPECT_EQ(writes[7 + 2 * index].bytes, expected[1]);
    }
}

TEST_F(Worker, SilentModuleIsReportedOnceAndALateAnswerStillCounts) {
    Prepare(PatternImage(1));
    board.Post(Command::ConfigWrite);
    worker.Start();
    ASSERT_TRUE(host.WaitFor("No answer from the module."));
    driver.Deliver(kWriteAck);
    ASSERT_TRUE(host.WaitFor(PageLine("Eeprom page sent", 1)));
    // The full list shows that the notice came once and that the late answer moved the write on to
    // page 1.
    EXPECT_EQ(host.Lines(), (Lines{PageLine("Eeprom page sent", 0), "No answer from the module.",
                                   "Page receive ack.", PageLine("Eeprom page sent", 1)}));
}

class LostDevice : public Worker, public testing::WithParamInterface<FakeDriver::Failure> {};

TEST_P(LostDevice, IsLoggedOnceAndEndsTheWorker) {
    driver.Deliver(kFirmwareAck); // so that the worker reads
    // Set before Start, so the failure meets the worker at its first calls and not at a random
    // point.
    driver.Fail(GetParam());
    worker.Start();
    ASSERT_TRUE(Ended());
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(host.Lines(), Lines{"Connection to KORVA lost."});
}

INSTANTIATE_TEST_SUITE_P(Driver, LostDevice,
                         testing::Values(FakeDriver::Failure::QueueStatusGone,
                                         FakeDriver::Failure::ReadGone),
                         [](const auto& info) { return Name(info.param); });

TEST_F(Worker, StopRequestEndsTheWorker) {
    EXPECT_TRUE(worker.Finished()); // never started
    worker.Start();
    EXPECT_FALSE(worker.Finished());
    worker.RequestStop();
    ASSERT_TRUE(Ended());
    worker.Join();
    EXPECT_TRUE(worker.Finished());
    // A requested stop is silent, unlike a lost device, which leaves a line.
    EXPECT_TRUE(host.Lines().empty());
}

} // namespace
} // namespace korva::test
