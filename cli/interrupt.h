#pragma once
// korva-cli's interrupt request (Ctrl-C, SIGTERM, SIGHUP): the process's one stop request. A
// request is never withdrawn within a run.

#include "production/stop_request.h"

namespace korva::cli {

StopRequest& Interrupt();

inline bool Interrupted() {
    return Interrupt().Requested();
}
// Any thread, but not a signal handler (it takes a lock): main() calls it from the thread that
// waits for the signals.
inline void RequestInterrupt() {
    Interrupt().Request();
}
// Forgets a request: for tests, which run korva-cli many times in one process.
inline void ClearInterrupt() {
    Interrupt().Clear();
}

// Calls wake on each interrupt request while it lives.
class InterruptWatch : public StopRequest::Watch {
public:
    explicit InterruptWatch(std::function<void()> wake)
        : StopRequest::Watch(Interrupt(), std::move(wake)) {}
};

} // namespace korva::cli
