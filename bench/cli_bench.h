#pragma once
// korva-cli timed from outside: started as a child process with its arguments, timed until it
// has ended.

#include <chrono>
#include <string>
#include <vector>

namespace korva::bench {

struct CommandRun {
    std::chrono::duration<double> Elapsed{};
    int ExitStatus = -1; // -1 when it did not end normally
};

// Runs program with arguments, its output discarded, and waits for it to end. Throws
// std::runtime_error when it cannot be started.
CommandRun RunCommand(const std::string& program, const std::vector<std::string>& arguments);

} // namespace korva::bench
