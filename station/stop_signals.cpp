/*
 * Carries a signal from the handler into Qt's event loop. The handler finds the pipe through
 * g_wakeFd alone, so OnStopSignals makes the pipe and its notifier before it installs a handler.
 */
#include "station/stop_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_wakeFd = -1; // the pipe's writing end, for the handler

extern "C" void WakeOnSignal(int) {
    const int saved = errno;
    const char byte = 0;
    // A full pipe already holds a wake-up: the byte may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(g_wakeFd, &byte, 1);
    // The interrupted code may be about to read errno, which the write can change.
    errno = saved;
}

} // namespace

bool OnStopSignals(QObject* context, std::function<void()> stop) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    g_wakeFd = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [readFd = ends[0], stop = std::move(stop)] {
                         char bytes[64];
                         // Reading until the non-blocking pipe is empty keeps the notifier from
                         // firing again for the same bytes; signals that came close together give
                         // one call of stop.
                         while (::read(readFd, bytes, sizeof bytes) > 0) {
                         }
                         stop();
                     });
    for (const int signal : {SIGTERM, SIGHUP}) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0)
            return false;
        if (action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = WakeOnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
    }
    return true;
}
