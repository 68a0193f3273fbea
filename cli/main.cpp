// korva-cli: the real cables through libftdi1 (or --demo's emulated modules). SIGINT and
// SIGTERM are taken by a thread of their own, which may lock and notify; a signal handler may
// not.

#include "cli/interrupt.h"
#include "cli/module_result.h"
#include "cli/run_cli.h"
#include "link/ftdi_driver.h"

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before any thread starts, so that every thread inherits the mask.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int signal = 0;
        if (sigwait(&signals, &signal) == 0)
            korva::cli::RequestInterrupt();
    }).detach();

    korva::FtdiDriver driver;
    korva::cli::CliSettings settings;
    settings.ProgressBar = isatty(STDERR_FILENO) == 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = korva::cli::RunCli(args, driver, std::cout, std::cerr, settings);
    return korva::cli::Interrupted() ? korva::cli::kExitInterrupted : status;
}
