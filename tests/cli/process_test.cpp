// The built korva-cli as a child process, for what only a process has: standard output full,
// closed or never read, and signals at any moment of a run. Each run uses --demo's modules at
// the wire's pace.

#include "tests/configfile/temp_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <random>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace korva::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;
// 20 pages, about 3 s at the wire's pace: time to send a signal mid-upload.
constexpr std::size_t kFirmwareBytes = 20 * 128;

// Polls until condition holds or the deadline passes; returns whether it holds.
bool Await(const std::function<bool()>& condition) {
    const auto until = Clock::now() + kDeadline;
    while (!condition()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// How the caller starts korva-cli beyond its streams: signals ignored, as nohup (SIGHUP) and a
// script's background job (SIGINT) start it; environment variables set ("NAME=value") or
// removed ("NAME").
struct Caller {
    std::vector<int> Ignored = {};
    std::vector<std::string> Environment = {};
};

// The test's environment with the caller's changes.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
    const auto name = [](const std::string& variable) {
        return variable.substr(0, variable.find('='));
    };
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::ranges::none_of(changes, [&](const std::string& change) {
                return name(change) == name(*variable);
            }))
            variables.emplace_back(*variable);
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos)
            variables.push_back(change);
    return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

class Child {
public:
    // stdoutFd becomes the child's standard output; its standard error goes to errPath.
    Child(std::vector<std::string> args, int stdoutFd, const std::string& errPath,
          const Caller& caller = {}) {
        args.insert(args.begin(), KORVA_CLI);
        std::vector<std::string> environment = ChildEnvironment(caller.Environment);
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
        // A signal's disposition of "ignore" passes to the child: set here for the spawn only.
        std::vector<std::pair<int, struct sigaction>> before(caller.Ignored.size());
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (std::size_t i = 0; i < before.size(); ++i) {
            before[i].first = caller.Ignored[i];
            ::sigaction(before[i].first, &ignore, &before[i].second);
        }
        EXPECT_EQ(posix_spawn(&pid_, KORVA_CLI, &actions, &attributes, Pointers(args).data(),
                              Pointers(environment).data()),
                  0);
        for (const auto& [signal, action] : before)
            ::sigaction(signal, &action, nullptr);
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
    std::vector<nlohmann::json> records;
    Await([&] { return (records = LogRecords(log)).size() >= count; });
    return records;
}

// Whether text holds a JSON Lines record of event (a line still being written is no record).
bool HasEvent(const std::string& text, const std::string& event) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const auto record = nlohmann::json::parse(line, nullptr, false);
            record.is_object() && record["event"] == event)
            return true;
    return false;
}

// Reads a descriptor (a pipe, a terminal's master side) until told to stop.
class Reader {
public:
    explicit Reader(int fd)
        : thread_([this, fd](std::stop_token stop) {
              for (char buffer[4096];;) {
                  pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
                  const int ready = ::poll(&readable, 1, 20);
                  const ssize_t size = ready == 1 ? ::read(fd, buffer, sizeof buffer) : 0;
                  if (size > 0) {
                      std::lock_guard lock(mutex_);
                      text_.append(buffer, static_cast<std::size_t>(size));
                  } else if (ready != 0 || stop.stop_requested()) {
                      return; // the end, or nothing more to read once stopped
                  }
              }
          }) {}

    std::string Text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // Everything the descriptor still held, once the writer has ended.
    std::string Finish() {
        thread_.request_stop();
        thread_.join();
        return Text();
    }

private:
    std::mutex mutex_;
    std::string text_;
    std::jthread thread_;
};

class Process : public testing::Test {
protected:
    Process() {
        WriteBytes(folder / "fw.bin", std::string(300, '\x5a'));
        WriteBytes(folder / "long.bin", std::string(kFirmwareBytes, '\x5a'));
    }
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
    const struct {
        const char* Name;
        int Out;
        std::string Reason;
    } outputs[] = {{"full", full, "No space left on device"}, {"closed", pipe[1], "Broken pipe"}};
    for (const auto& [name, out, reason] : outputs) {
        SCOPED_TRACE(name);
        const std::string log = File(std::string("log-") + name);
        Child child({"--demo", "--json", "--log", log, "firmware", File("fw.bin")}, out,
                    File("err"));
        ::close(out);
        EXPECT_EQ(child.Wait(), 1) << ReadBytes(folder / "err");
        const auto records = LogRecords(log);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["status"], "output_failed");
        EXPECT_EQ(records[0]["message"], "standard output could not be written: " + reason);
        EXPECT_EQ(records[0]["pages"], 3) << "the upload ran to its end";
        EXPECT_NE(ReadBytes(folder / "err")
                      .find("korva-cli: standard output could not be written: " + reason + "\n"),
                  std::string::npos)
            << ReadBytes(folder / "err");
    }
}

// A script that reads records learns of a refused run from them: one record on standard output,
// standard error as without --json; a standard output closed to it is said on standard error.
TEST_F(Process, ARefusedRunAnswersInJsonAsAScriptReadsIt) {
    const struct {
        std::vector<std::string> Args; // with --json
        int Exit;
        const char* Event;
    } cases[] = {
        {{"--demo", "list", "--bogus", "--json"}, 2, "usage"},
        {{"--json", "--demo", "--expect", "-1", "list"}, 2, "usage"},
        {{"--json", "--demo", "--all", "--expect", "2", "firmware", File("fw.bin")}, 1, "expect"},
        {{"--json", "check", File("none.ini")}, 2, "check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Event);
        std::vector<std::string> plain = c.Args;
        std::erase(plain, "--json");
        const int text =
            ::open(File("text").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int json =
            ::open(File("json").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(text, 0);
        ASSERT_GE(json, 0);
        EXPECT_EQ(Child(plain, text, File("text-err")).Wait(), c.Exit);
        EXPECT_EQ(Child(c.Args, json, File("json-err")).Wait(), c.Exit);
        ::close(text);
        ::close(json);
        EXPECT_EQ(ReadBytes(folder / "text"), "");
        EXPECT_EQ(ReadBytes(folder / "json-err"), ReadBytes(folder / "text-err"));
        const std::string out = ReadBytes(folder / "json");
        ASSERT_EQ(std::ranges::count(out, '\n'), 1) << out;
        const nlohmann::json record = nlohmann::json::parse(out, nullptr, false);
        EXPECT_EQ(record["event"], c.Event) << out;
        EXPECT_EQ(record["demo"], plain[0] == "--demo") << out;

        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        ::close(pipe[0]);
        EXPECT_EQ(Child(c.Args, pipe[1], File("closed-err")).Wait(), c.Exit);
        ::close(pipe[1]);
        EXPECT_EQ(ReadBytes(folder / "closed-err"),
                  ReadBytes(folder / "text-err") + (plain[0] == "--demo" ? "demo: " : "") +
                      "korva-cli: standard output could not be written: Broken pipe\n");
    }
}

// The modules' work is done and logged; the results wait for a reader that never reads (a pager
// left on its first page). A signal then ends the run: exit 1, said on standard error.
TEST_F(Process, AReaderThatNeverReadsHoldsNeitherTheModulesNorASignal) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);
        const std::string log = File("log" + std::to_string(signal));
        Child child(
            {"--demo=4", "--all", "--json", "--log", log, "read", "-o", File("{serial}.ini")},
            pipe[1], File("err"));
        const auto records = AwaitRecords(log, 4);
        ASSERT_EQ(records.size(), 4u) << ReadBytes(folder / "err");
        for (const nlohmann::json& record : records)
            EXPECT_EQ(record["status"], "ok") << record;
        child.Signal(signal);
        EXPECT_EQ(child.Wait(), 1) << "results not delivered are no success";
        EXPECT_EQ(ReadBytes(folder / "err"),
                  "demo: korva-cli: results not delivered: standard output is not being read\n");
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
}

// Standard output and error on one pipe that is never read, as with 2>&1 | a stalled reader:
// the run still ends soon after the signal, with exit 1, the message left unwritten rather than
// waited for.
TEST_F(Process, ASignalEndsTheRunWhenStandardErrorIsTheStalledPipeToo) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);
    const std::string fd = "/proc/self/fd/" + std::to_string(pipe[1]);
    Child child(
        {"--demo=4", "--all", "--json", "--log", File("log"), "read", "-o", File("{serial}.ini")},
        pipe[1], fd);
    ASSERT_EQ(AwaitRecords(folder / "log", 4).size(), 4u);
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(10s), 1);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

// A reader that reads gets every record, the interrupted result too: the status is 130 and
// nothing is said undelivered.
TEST_F(Process, AnInterruptDuringATransferWithAReaderThatReadsIsAnInterrupt) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    Reader reader(pipe[0]);
    Child child({"--demo", "--json", "firmware", File("long.bin")}, pipe[1], File("err"));
    ::close(pipe[1]);
    ASSERT_TRUE(Await([&] { return HasEvent(reader.Text(), "progress"); }));
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(), 130) << ReadBytes(folder / "err");
    const std::string out = reader.Finish();
    ::close(pipe[0]);
    EXPECT_NE(out.find("\"status\":\"interrupted\""), std::string::npos) << out;
    EXPECT_EQ(ReadBytes(folder / "err").find("not delivered"), std::string::npos);
}

// nohup ignores SIGHUP, a script's background job SIGINT: such a signal is left to its
// disposition and the upload runs to its end; a signal not ignored still interrupts.
TEST_F(Process, ASignalTheCallerIgnoredLeavesTheUploadToItsEnd) {
    const struct {
        const char* Name;
        std::vector<int> Ignored;
        int Sent;
        int Exit;
        const char* Status;
    } cases[] = {
        {"nohup", {SIGHUP}, SIGHUP, 0, "ok"},
        {"background job", {SIGINT}, SIGINT, 0, "ok"},
        {"background job, SIGHUP", {SIGINT}, SIGHUP, 130, "interrupted"},
        {"nohup in a background job, SIGTERM", {SIGHUP, SIGINT}, SIGTERM, 130, "interrupted"},
    };
    // Side by side, each run about 3 s.
    std::vector<std::unique_ptr<Child>> children;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string n = std::to_string(i);
        const int out = ::open(File("out" + n).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        children.push_back(std::make_unique<Child>(
            std::vector<std::string>{"--demo", "--json", "--log", File("log" + n), "firmware",
                                     File("long.bin")},
            out, File("err" + n), Caller{.Ignored = cases[i].Ignored}));
        ::close(out);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const std::string n = std::to_string(i);
        ASSERT_TRUE(Await([&] { return HasEvent(ReadBytes(folder / ("out" + n)), "progress"); }));
        children[i]->Signal(cases[i].Sent);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Name);
        const std::string n = std::to_string(i);
        EXPECT_EQ(children[i]->Wait(), cases[i].Exit) << ReadBytes(folder / ("err" + n));
        const auto records = LogRecords(folder / ("log" + n));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["status"], cases[i].Status) << records[0];
    }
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

// A pseudo-terminal as a terminal window is, its output read as the window would.
class Terminal {
public:
    Terminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            path_ = ::ptsname(master_);
            // Held open so that the terminal lives from before the child opens it to the end.
            side_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
        reader_.emplace(master_);
    }
    ~Terminal() {
        reader_->Finish();
        ::close(side_);
        ::close(master_);
    }

    bool Open() const { return side_ >= 0; }
    const std::string& Path() const { return path_; }
    // The terminal's side, for a child's standard output.
    int Side() const { return side_; }
    void Resize(unsigned short columns) const {
        const winsize size{.ws_row = 24, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
        EXPECT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
    }
    std::string Bytes() { return reader_->Text(); }
    // The lines shown so far, control sequences left out.
    std::vector<std::string> Lines() {
        static const std::regex kControls("\x1b\\[[0-9;]*[A-Za-z]|\r");
        std::istringstream text(std::regex_replace(Bytes(), kControls, ""));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

private:
    int master_;
    std::string path_;
    int side_ = -1;
    std::optional<Reader> reader_;
};

// A progress line of the long upload: "... 7/20 ..." but no result line ("...: firmware ok").
bool IsProgress(const std::string& line) {
    return line.find("/20") != std::string::npos && line.find(": firmware") == std::string::npos;
}

// korva-cli's standard output and error on one terminal: progress lines cut to the terminal's
// width less one, measured again when SIGWINCH says it was resized; with TERM=dumb neither
// progress nor colour, and neither does one that does not say what it is (TERM empty or unset).
TEST_F(Process, AtATerminalLinesFitItsWidthAndADumbOneGetsNoControls) {
    const struct {
        const char* Term;
        bool Drawn; // progress and colour
    } cases[] = {{"TERM=xterm", true}, {"TERM=dumb", false}, {"TERM", false}, {"TERM=", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Term);
        Terminal terminal;
        ASSERT_TRUE(terminal.Open());
        terminal.Resize(60);
        Child child({"--demo", "firmware", File("long.bin")}, terminal.Side(), terminal.Path(),
                    Caller{.Environment = {c.Term, "COLUMNS", "NO_COLOR"}});
        const auto progressed = [&] { return std::ranges::count_if(terminal.Lines(), IsProgress); };
        if (c.Drawn) {
            ASSERT_TRUE(Await([&] { return progressed() > 0; })) << terminal.Bytes();
            terminal.Resize(30);
            child.Signal(SIGWINCH);
        }
        EXPECT_EQ(child.Wait(), 0);
        // The terminal's reader may not have taken the last line yet.
        EXPECT_TRUE(Await([&] {
            return terminal.Bytes().find(": firmware ") != std::string::npos;
        })) << terminal.Bytes();
        const std::string bytes = terminal.Bytes();
        const std::vector<std::string> lines = terminal.Lines();
        EXPECT_EQ(bytes.find("firmware \x1b[32mok\x1b[0m") != std::string::npos, c.Drawn) << bytes;
        EXPECT_EQ(bytes.find('\x1b') != std::string::npos, c.Drawn) << bytes;
        EXPECT_EQ(progressed() > 0, c.Drawn) << bytes;
        std::size_t widest = 59;
        for (const std::string& line : lines) {
            if (!IsProgress(line))
                continue;
            EXPECT_LE(line.size(), widest) << line;
            if (line.size() <= 29)
                widest = 29; // resized
        }
        EXPECT_TRUE(!c.Drawn || widest == 29) << "no line drawn after the resize\n" << bytes;
    }
}

} // namespace
} // namespace korva::test
