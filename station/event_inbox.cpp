#include "station/event_inbox.h"

#include <utility>

namespace korva::station {
namespace {

// The event as progress; null when it is of another kind.
const ModuleProgress* AsProgress(const BenchEvent& event) {
    return std::get_if<ModuleProgress>(&event);
}

template <class Event> bool SameModule(const Event& event, const ModuleProgress& progress) {
    return event.Serial == progress.Serial && event.Path == progress.Path;
}

// Whether the event is about that progress's module; the run's own events are about none.
bool ConcernsModule(const BenchEvent& event, const ModuleProgress& progress) {
    return std::visit(
        [&](const auto& e) {
            if constexpr (requires { e.Serial; })
                return SameModule(e, progress);
            else
                return false;
        },
        event);
}

} // namespace

EventInbox::EventInbox(std::function<void()> wake) : wake_(std::move(wake)) {}

void EventInbox::Push(BenchEvent event) {
    bool wasEmpty = false;
    {
        const std::lock_guard lock(mutex_);
        wasEmpty = waiting_.empty();
        if (const ModuleProgress* progress = AsProgress(event)) {
            // The module's last event still waiting: when it is progress, this one replaces
            // it there; nothing of the module lies between, so its order holds.
            for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
                if (!ConcernsModule(*it, *progress))
                    continue;
                if (AsProgress(*it) != nullptr) {
                    *it = std::move(event);
                    return;
                }
                break;
            }
        }
        waiting_.push_back(std::move(event));
    }
    if (wasEmpty)
        wake_();
}

std::vector<BenchEvent> EventInbox::Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(waiting_, {});
}

} // namespace korva::station
