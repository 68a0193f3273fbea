#pragma once
// Where the bench's threads leave their events for the GUI thread. Pushing never blocks on the
// GUI: it takes a short lock and, when the inbox was empty, calls the wake function (which
// queues a call of Take onto the GUI thread). Progress is coalesced: a module's progress
// replaces its progress still waiting, so a busy GUI thread catches up in one step; every other
// event is kept, in order.

#include "station/bench_events.h"

#include <functional>
#include <mutex>
#include <vector>

namespace korva::station {

class EventInbox {
public:
    // wake is called on the pushing thread, outside the lock, once per empty-to-waiting turn;
    // it must be safe to call from any thread.
    explicit EventInbox(std::function<void()> wake);

    void Push(BenchEvent event);
    // Everything waiting, oldest first; the inbox is empty after.
    std::vector<BenchEvent> Take();

private:
    std::function<void()> wake_;
    std::mutex mutex_;
    std::vector<BenchEvent> waiting_;
};

} // namespace korva::station
