#pragma once
// The interrupt request (Ctrl-C, SIGTERM, SIGHUP) and the waits it must wake: each session's
// client waits in ServeUntil, and the output's drain on its condition; each tests the request
// again only when woken. A request is never withdrawn within a run.

#include <functional>

namespace korva::cli {

bool Interrupted();
// Any thread, but not a signal handler (it takes a lock): main() calls it from the thread that
// waits for the signals.
void RequestInterrupt();
// Forgets a request: for tests, which run korva-cli many times in one process.
void ClearInterrupt();

// Calls wake on each interrupt request while it lives.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> wake);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    std::function<void()> wake_;
};

} // namespace korva::cli
