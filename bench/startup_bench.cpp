#include "bench/startup_bench.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korva::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A probe that has not shown its window by then is taken as hung.
constexpr std::chrono::seconds kStartupLimit{60};

constexpr std::string_view kPlatformVariable = "QT_QPA_PLATFORM=";

const char* PlatformSetting(StartupPlatform platform) {
    return platform == StartupPlatform::XServer ? "QT_QPA_PLATFORM=xcb"
                                                : "QT_QPA_PLATFORM=offscreen";
}

// This process's environment with Qt's platform set, so that every probe starts the same way.
std::vector<char*> ProbeEnvironment(StartupPlatform platform) {
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!std::string_view(*entry).starts_with(kPlatformVariable))
            environment.push_back(*entry);
    environment.push_back(const_cast<char*>(PlatformSetting(platform)));
    environment.push_back(nullptr);
    return environment;
}

class Pipe {
public:
    Pipe() {
        if (pipe(ends_.data()) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int Read() const { return ends_[0]; }
    int Write() const { return ends_[1]; }
    void CloseRead() { Close(ends_[0]); }
    void CloseWrite() { Close(ends_[1]); }

private:
    static void Close(int& fd) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    std::array<int, 2> ends_{-1, -1};
};

pid_t Spawn(const std::string& program, StartupPlatform platform, Pipe& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error both go to the pipe: "shown" is looked for, the rest is kept
    // for the message when the probe fails.
    posix_spawn_file_actions_adddup2(&actions, output.Write(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.Write(), STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, output.Read());
    posix_spawn_file_actions_addclose(&actions, output.Write());

    std::vector<char*> environment = ProbeEnvironment(platform);
    std::array<char*, 2> arguments{const_cast<char*>(program.c_str()), nullptr};
    pid_t child = -1;
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments.data(),
                                   environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error(program + ": " + std::strerror(failed));
    return child;
}

} // namespace

StartupRun MeasureStartup(const std::string& program, StartupPlatform platform) {
    Pipe output;
    const Clock::time_point start = Clock::now();
    const pid_t child = Spawn(program, platform, output);
    output.CloseWrite();

    StartupRun run;
    std::string text;        // everything the child printed
    std::size_t scanned = 0; // text before this has been searched for the line
    bool shown = false;
    const Clock::time_point deadline = start + kStartupLimit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait{output.Read(), POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&wait, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            kill(child, SIGKILL); // hung: it is ours, started above
            break;
        }
        std::array<char, 4096> chunk;
        const ssize_t count = read(output.Read(), chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break; // the child has closed its output: it has ended
        text.append(chunk.data(), static_cast<std::size_t>(count));
        for (std::size_t end; !shown && (end = text.find('\n', scanned)) != std::string::npos;
             scanned = end + 1) {
            if (std::string_view(text).substr(scanned, end - scanned) == kShownLine) {
                run.ToShown = Clock::now() - start;
                shown = true;
            }
        }
    }

    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.MaxRssKiB = usage.ru_maxrss; // kibibytes on Linux
    if (!shown || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program + (shown ? " failed" : " never showed its window") +
                                 "; its output:\n" + text);
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace korva::bench
