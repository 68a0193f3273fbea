#pragma once
// The interrupt request (Ctrl-C) and the sessions it must wake: each session's client waits in
// ServeUntil, which tests the request again only when notified.

#include "link/device_session.h"

namespace korva::cli {

bool Interrupted();
// Any thread, but not a signal handler (it takes a lock): main() calls it from the thread that
// waits for the signals.
void RequestInterrupt();
// Before a run: forgets an earlier request.
void ClearInterrupt();

// Keeps session notified of interrupt requests while it lives.
class InterruptWatch {
public:
    explicit InterruptWatch(DeviceSession& session);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    DeviceSession& session_;
};

} // namespace korva::cli
