/*
 * Starts a program with its output going to /dev/null and times it on the steady clock, from just
 * before the spawn until it has been reaped.
 */
#include "bench/cli_bench.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace korva::bench {

CommandRun RunCommand(const std::string& program, const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens /dev/null as its own descriptors 1 and 2, so there is no pipe to empty while
    // it runs.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    // The result is an error number, not -1 with errno.
    const int failed =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error(program + ": " + std::strerror(failed));
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    CommandRun run;
    run.Elapsed = std::chrono::steady_clock::now() - start;
    // An exit with 3 gives 3; a child ended by a signal keeps the -1.
    if (WIFEXITED(status))
        run.ExitStatus = WEXITSTATUS(status);
    return run;
}

} // namespace korva::bench
