#pragma once
// A program run as a child process and timed from outside: its standard output and error come
// back through one pipe as it runs, and a child still running at its time limit is killed.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korva::bench {

struct ChildRun {
    std::chrono::duration<double> Elapsed{}; // from its start until it has ended
    std::string Output;                      // standard output and error, as they came
    bool TimedOut = false;                   // still running at the limit, so killed
    int ExitStatus = -1;                     // -1 when it did not exit by itself
    long MaxRssKiB = 0;                      // its peak memory

    // How it ended, and its output, for an error message.
    std::string Report() const;
};

// Called with each line of the child's output, without its newline, as soon as the line has
// come, and the time since the child was started.
using LineWatcher =
    std::function<void(std::string_view line, std::chrono::duration<double> sinceStart)>;

// Runs program (a path) with arguments and this process's environment, in which each of
// variables ("NAME=value") replaces any of the same name, and waits at most limit for it to
// end. Throws std::runtime_error when it cannot be started.
ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& variables, std::chrono::seconds limit,
                  const LineWatcher& onLine = {});

} // namespace korva::bench
