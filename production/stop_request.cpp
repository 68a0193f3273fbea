/*
 * Raises the stop flag and wakes the waits registered through Watch objects, whose callbacks sit
 * in a list guarded by one mutex.
 */
#include "production/stop_request.h"

#include <algorithm>

namespace korva {

void StopRequest::Request() {
    // Set before the wakes, so a woken wait finds it true.
    requested_.store(true, std::memory_order_release);
    // Held during the callbacks, so a wake must not create or destroy a Watch.
    std::lock_guard lock(mutex_);
    for (const std::function<void()>* wake : wakes_)
        (*wake)();
}

StopRequest::Watch::Watch(const StopRequest& request, std::function<void()> wake)
    : request_(request), wake_(std::move(wake)) {
    std::lock_guard lock(request_.mutex_);
    request_.wakes_.push_back(&wake_);
}

StopRequest::Watch::~Watch() {
    std::lock_guard lock(request_.mutex_);
    std::erase(request_.wakes_, &wake_);
}

} // namespace korva
