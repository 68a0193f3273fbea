#include "cli/interrupt.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace korva::cli {
namespace {

std::atomic<bool> requested{false};

struct Watched {
    std::mutex Mutex;
    std::vector<DeviceSession*> Sessions;
};

Watched& Registry() {
    static Watched watched;
    return watched;
}

} // namespace

bool Interrupted() {
    return requested.load(std::memory_order_acquire);
}

void RequestInterrupt() {
    requested.store(true, std::memory_order_release);
    Watched& watched = Registry();
    std::lock_guard lock(watched.Mutex);
    for (DeviceSession* session : watched.Sessions)
        session->Notify();
}

void ClearInterrupt() {
    requested.store(false, std::memory_order_release);
}

InterruptWatch::InterruptWatch(DeviceSession& session) : session_(session) {
    Watched& watched = Registry();
    std::lock_guard lock(watched.Mutex);
    watched.Sessions.push_back(&session_);
}

InterruptWatch::~InterruptWatch() {
    Watched& watched = Registry();
    std::lock_guard lock(watched.Mutex);
    std::erase(watched.Sessions, &session_);
}

} // namespace korva::cli
