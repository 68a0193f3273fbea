#pragma once
// A request to stop the work on modules (an interrupt, a Stop button), and the waits it must
// wake: each module's client waits in ServeUntil, a station in its condition; each tests the
// request again only when woken. Once made, a request holds until it is cleared.

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace korva {

class StopRequest {
public:
    bool Requested() const { return requested_.load(std::memory_order_acquire); }
    // Any thread, but not a signal handler (it takes a lock).
    void Request();
    // Forgets a request, before the next run.
    void Clear() { requested_.store(false, std::memory_order_release); }

    // Calls wake on each request while it lives.
    class Watch {
    public:
        Watch(const StopRequest& request, std::function<void()> wake);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        const StopRequest& request_;
        std::function<void()> wake_;
    };

private:
    std::atomic<bool> requested_{false};
    mutable std::mutex mutex_;
    mutable std::vector<const std::function<void()>*> wakes_;
};

} // namespace korva
