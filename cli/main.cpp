// korva-cli: the real cables through libftdi1 (or --demo's emulated modules). SIGINT, SIGTERM
// and SIGHUP (a dropped terminal) are blocked in every thread and taken by one thread of their
// own for the whole run, which may lock and notify; a signal handler may not. That thread also
// takes SIGWINCH, a resized terminal. SIGPIPE is ignored: a closed pipe is an output failure to
// report, never a transfer cut short.

#include "cli/interrupt.h"
#include "cli/run_cli.h"
#include "cli/terminal.h"
#include "link/ftdi_driver.h"
#include "production/bench_lock.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// The signals that stop the run. One the caller ignored (nohup ignores SIGHUP, a script's
// background job SIGINT) stays ignored and is left out: a blocked signal would be queued for
// sigwait even though its disposition is to ignore it.
sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler != SIG_IGN)
            sigaddset(&signals, signal);
    }
    return signals;
}

} // namespace

int main(int argc, char** argv) {
    sigset_t signals = StopSignals();
    sigaddset(&signals, SIGWINCH);
    // Before any thread starts, so that every thread inherits the mask.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    static korva::cli::TerminalColumns columns(STDERR_FILENO);
    std::thread([signals] {
        for (int signal = 0;;) {
            if (sigwait(&signals, &signal) != 0)
                continue;
            if (signal == SIGWINCH)
                columns.Measure();
            else
                korva::cli::RequestInterrupt();
        }
    }).detach();

    korva::FtdiDriver driver;
    korva::cli::CliSettings settings;
    korva::cli::SetTerminalSettings(settings, isatty(STDERR_FILENO) == 1,
                                    isatty(STDOUT_FILENO) == 1, std::getenv("TERM"),
                                    std::getenv("NO_COLOR"));
    settings.Columns = [] { return columns.Get(); };
    settings.BenchLock = korva::BenchLockPath();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = korva::cli::RunCli(args, driver, std::cout, std::cerr, settings);
    // Everything written is flushed. A writer still blocked on a reader that never reads is not
    // waited for: what it could not write is already reported, and the log holds the results.
    std::_Exit(status);
}
