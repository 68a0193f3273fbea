// One station per bench: a second one is refused with the name of the one that runs, and takes
// the bench once that one has ended; the lock file never leads anywhere else.

#include "production/bench_lock.h"
#include "tests/configfile/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace korva::test {
namespace {

// Takes locks on files in a temporary folder and checks what Take returns: nullopt when the bench
// is now held, otherwise a sentence with the reason. Several BenchLock objects in one process play
// the separate stations, so a refusal carries this test's own process number. The lock lasts as
// long as its object, and destroying the holder frees the bench.
TEST(BenchLock, ASecondStationIsRefusedWithTheNameOfTheOneThatRuns) {
    TempFolder folder;
    const std::string path = (folder / "bench.lock").string();
    auto first = std::make_unique<BenchLock>();
    ASSERT_EQ(first->Take(path, "korva-station"), std::nullopt);
    EXPECT_TRUE(first->Held());

    BenchLock second;
    EXPECT_EQ(second.Take(path, "korva-cli station"),
              "korva-station (process " + std::to_string(::getpid()) + ") runs this bench");
    EXPECT_FALSE(second.Held());

    first.reset();
    EXPECT_EQ(second.Take(path, "korva-cli station"), std::nullopt);
    BenchLock third;
    // The name is now the second holder's, so taking the lock replaces what the first one left.
    EXPECT_EQ(third.Take(path, "korva-station"),
              "korva-cli station (process " + std::to_string(::getpid()) + ") runs this bench");
}

TEST(BenchLock, ALinkAFolderOrAFifoInItsPlaceIsRefusedAndLeftAsItIs) {
    TempFolder folder;
    const std::filesystem::path victim = folder / "victim";
    WriteBytes(victim, "kept");
    std::filesystem::create_symlink(victim, folder / "link.lock");
    std::filesystem::create_directory(folder / "folder.lock");
    // Opening one end of a FIFO can block until the other is opened, so Take must not wait here.
    ASSERT_EQ(::mkfifo((folder / "fifo.lock").c_str(), 0600), 0);
    BenchLock lock;
    const auto linked = lock.Take((folder / "link.lock").string(), "korva-station");
    ASSERT_TRUE(linked.has_value());
    EXPECT_NE(linked->find("cannot be opened"), std::string::npos) << *linked;
    EXPECT_EQ(ReadBytes(victim), "kept");
    EXPECT_TRUE(lock.Take((folder / "folder.lock").string(), "korva-station").has_value());
    const auto fifo = lock.Take((folder / "fifo.lock").string(), "korva-station");
    ASSERT_TRUE(fifo.has_value());
    EXPECT_NE(fifo->find("not a regular file"), std::string::npos) << *fifo;
    EXPECT_FALSE(lock.Held());
}

TEST(BenchLock, ItsPlaceIsAFolderThisUserMayWrite) {
    const std::filesystem::path path = BenchLockPath();
    // Searching at position 0 alone makes this a prefix test.
    EXPECT_EQ(path.filename().string().rfind("korva-station", 0), 0u) << path;
    // Creating a file in a folder needs both write and search permission.
    EXPECT_EQ(::access(path.parent_path().c_str(), W_OK | X_OK), 0) << path;
}

} // namespace
} // namespace korva::test
