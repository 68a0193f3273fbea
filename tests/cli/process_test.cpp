// The built korva-cli as a child process, for what only a process has: standard output full,
// closed or never read, and signals at any moment of a run. Each run uses --demo's modules at
// the wire's pace.

#include "temp_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace korva::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

class Child {
public:
    // stdoutFd becomes the child's standard output; its standard error goes to errPath.
    Child(std::vector<std::string> args, int stdoutFd, const std::string& errPath) {
        args.insert(args.begin(), KORVA_CLI);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The signals stay blocked from the start, as korva-cli blocks them in main: one sent
        // before main begins is taken then, not by the default action.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&signals, signal);
        posix_spawnattr_setsigmask(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(posix_spawn(&pid_, KORVA_CLI, &actions, &attributes, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }

    ~Child() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void Signal(int signal) const { ::kill(pid_, signal); }

    // The exit status, or -1 when it has not ended by the deadline (or ended by a signal).
    int Wait(Clock::duration deadline = kDeadline) {
        const auto until = Clock::now() + deadline;
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            else if (Clock::now() > until)
                return -1;
            else
                std::this_thread::sleep_for(5ms);
        }
        return *status_;
    }

private:
    pid_t pid_ = 0;
    std::optional<int> status_;
};

std::vector<nlohmann::json> LogRecords(const std::filesystem::path& log) {
    std::vector<nlohmann::json> records;
    std::istringstream lines(std::filesystem::exists(log) ? ReadBytes(log) : "");
    for (std::string line; std::getline(lines, line);)
        records.push_back(nlohmann::json::parse(line));
    return records;
}

// Polls until the log holds count records or the deadline passes.
std::vector<nlohmann::json> AwaitRecords(const std::filesystem::path& log, std::size_t count) {
    const auto until = Clock::now() + kDeadline;
    std::vector<nlohmann::json> records = LogRecords(log);
    while (records.size() < count && Clock::now() < until) {
        std::this_thread::sleep_for(10ms);
        records = LogRecords(log);
    }
    return records;
}

class Process : public testing::Test {
protected:
    Process() { WriteBytes(folder / "fw.bin", std::string(300, '\x5a')); }
    std::string File(const std::string& name) const { return (folder / name).string(); }

    TempFolder folder;
};

// Standard output full (/dev/full) and a pipe whose reader has closed it.
TEST_F(Process, AnOutputThatFailsFailsTheUploadAfterItRanToItsEnd) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ::close(pipe[0]);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const auto& [name, out] : {std::pair{"full", full}, std::pair{"closed", pipe[1]}}) {
        SCOPED_TRACE(name);
        const std::string log = File(std::string("log-") + name);
        Child child({"--demo", "--json", "--log", log, "firmware", File("fw.bin")}, out,
                    File("err"));
        ::close(out);
        EXPECT_EQ(child.Wait(), 1) << ReadBytes(folder / "err");
        const auto records = LogRecords(log);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["status"], "output_failed");
        EXPECT_EQ(records[0]["pages"], 3) << "the upload ran to its end";
    }
}

TEST_F(Process, AReaderThatNeverReadsHoldsNeitherTheModulesNorASignal) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);
    Child child(
        {"--demo=4", "--all", "--json", "--log", File("log"), "read", "-o", File("{serial}.ini")},
        pipe[1], File("err"));
    const auto records = AwaitRecords(folder / "log", 4);
    ASSERT_EQ(records.size(), 4u) << ReadBytes(folder / "err");
    for (const nlohmann::json& record : records)
        EXPECT_EQ(record["status"], "ok") << record;
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0) << "the work done keeps its status";
    ::close(pipe[0]);
    ::close(pipe[1]);
}

// Signals at seeded random moments of a backup, write and read-back: the run ends soon, with
// 130 and a record naming its phase when it was cut, or with its own status when it had ended.
TEST_F(Process, ASignalAtAnyMomentEndsTheRunWithItsPhase) {
    constexpr unsigned kSeed = 20261215;
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> delayMs(0, 4000);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    const int out = ::open(File("out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_EQ(Child({"--demo", "read", "-o", File("site.ini")}, out, File("err")).Wait(), 0);
    for (int run = 0; run < 5; ++run) {
        const int signal = signals[run % 3];
        const int delay = run == 0 ? 0 : delayMs(random);
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", run " + std::to_string(run) +
                     ", signal " + std::to_string(signal) + " after " + std::to_string(delay) +
                     " ms");
        const std::string log = File("log" + std::to_string(run));
        Child child({"--demo", "--log", log, "write", "--backup",
                     File("backup{time}-" + std::to_string(run) + ".ini"), File("site.ini")},
                    out, File("err"));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        child.Signal(signal);
        const int status = child.Wait(20s);
        ASSERT_TRUE(status == 0 || status == 130) << status << ReadBytes(folder / "err");
        const auto records = LogRecords(log);
        if (records.empty()) {
            EXPECT_EQ(status, 130) << "only a run cut before any module has no record";
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["status"], status == 0 ? "ok" : "interrupted") << records[0];
        EXPECT_NE(records[0]["phase"], "") << records[0];
    }
    ::close(out);
}

} // namespace
} // namespace korva::test
