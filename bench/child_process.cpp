/*
 * Runs a program to its end or its time limit and collects its output as it comes. Spawn ties both
 * output streams of the child to one Pipe; RunChild polls and reads that pipe, hands on complete
 * lines, and then reaps the child for its status and peak memory. The pipe is read before the wait
 * because a child blocked on a full pipe would not end.
 */
#include "bench/child_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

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

// Owns both descriptors, so it cannot be copied: two owners would close the same number. An end
// set to -1 is closed already, which lets RunChild close one early and the destructor run over
// both.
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

std::string_view NameOf(std::string_view variable) {
    // "LANG=C" gives "LANG"; without an equals sign find returns npos and the whole text is the
    // name.
    return variable.substr(0, variable.find('='));
}

// With "LANG=C" in variables, an inherited "LANG=de" is left out and "LANG=C" added at the end.
// The pointers borrow from environ and from variables, which must both stay unchanged until the
// child is spawned.
std::vector<char*> Environment(const std::vector<std::string>& variables) {
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const auto& v) {
            return NameOf(v) == NameOf(*entry);
        });
        if (!replaced)
            environment.push_back(*entry);
    }
    for (const std::string& variable : variables)
        environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    return environment;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& variables, const Pipe& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order added: the pipe must be on descriptors 1 and 2 before its
    // original numbers are closed in the child.
    posix_spawn_file_actions_adddup2(&actions, output.Write(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.Write(), STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, output.Read());
    posix_spawn_file_actions_addclose(&actions, output.Write());

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> environment = Environment(variables);
    pid_t child = -1;
    // posix_spawn returns the error number itself, so errno is not consulted. It takes program as
    // a path and does not search PATH.
    const int failed =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error(program + ": " + std::strerror(failed));
    return child;
}

} // namespace

std::string ChildRun::Report() const {
    // The time limit is tested first, since a killed child has an ExitStatus of -1 as well.
    const std::string ending = TimedOut          ? "was killed at its time limit"
                               : ExitStatus >= 0 ? "ended with status " + std::to_string(ExitStatus)
                                                 : "ended on a signal";
    return ending + "; its output:\n" + Output;
}

ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& variables, std::chrono::seconds limit,
                  const LineWatcher& onLine) {
    Pipe output;
    const Clock::time_point start = Clock::now();
    const pid_t child = Spawn(program, arguments, variables, output);
    // While this process held a write end too, read would not report the end of the output.
    output.CloseWrite();

    ChildRun run;
    std::size_t scanned = 0; // output before this has been handed to onLine
    const Clock::time_point deadline = start + limit;
    for (;;) {
        // Worked out anew each round, so steady output does not extend the limit. Less than a
        // millisecond left rounds down to 0 and counts as the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait{output.Read(), POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&wait, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            kill(child, SIGKILL); // it is ours, started above
            // A failed poll also kills the child but is not recorded as a timeout.
            run.TimedOut = ready == 0;
            break;
        }
        std::array<char, 4096> chunk;
        const ssize_t count = read(output.Read(), chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break; // the child has closed its output: it has ended
        run.Output.append(chunk.data(), static_cast<std::size_t>(count));
        // After "ab\ncd" the watcher gets "ab" and scanned becomes 3; "cd" waits for its newline,
        // and without one stays only in Output. The view handed over points into Output, which the
        // next append may move, so it holds only during the call.
        for (std::size_t end; onLine && (end = run.Output.find('\n', scanned)) != std::string::npos;
             scanned = end + 1)
            onLine(std::string_view(run.Output).substr(scanned, end - scanned),
                   Clock::now() - start);
    }

    int status = 0;
    rusage usage{};
    // Reaps a killed child as well; wait4 gives the resource usage of this child alone.
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.Elapsed = Clock::now() - start;
    run.MaxRssKiB = usage.ru_maxrss; // kibibytes on Linux
    if (WIFEXITED(status))
        run.ExitStatus = WEXITSTATUS(status);
    return run;
}

} // namespace korva::bench
