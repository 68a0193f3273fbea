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
    std::vector<const std::function<void()>*> Wakes;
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
    for (const std::function<void()>* wake : watched.Wakes)
        (*wake)();
}

void ClearInterrupt() {
    requested.store(false, std::memory_order_release);
}

InterruptWatch::InterruptWatch(std::function<void()> wake) : wake_(std::move(wake)) {
    Watched& watched = Registry();
    std::lock_guard lock(watched.Mutex);
    watched.Wakes.push_back(&wake_);
}

InterruptWatch::~InterruptWatch() {
    Watched& watched = Registry();
    std::lock_guard lock(watched.Mutex);
    std::erase(watched.Wakes, &wake_);
}

} // namespace korva::cli
