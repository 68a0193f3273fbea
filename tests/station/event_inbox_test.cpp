// The inbox between the bench's threads and the GUI thread: progress coalesced per module,
// every other event kept in order, the GUI woken once per batch, nothing lost under threads.

#include "station/event_inbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace korva::station;
using korva::Phase;

ModuleResult Result(const std::string& serial) {
    return {serial, "1-" + serial, korva::Status::Ok, "written", "", 1.0};
}

ModuleProgress Progress(const std::string& serial, std::uint32_t done) {
    return {serial, "1-" + serial, Phase::Write, done, 32};
}

// Each event as a short text, to compare sequences.
std::string Said(const BenchEvent& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using Event = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<Event, ModuleProgress>)
                return e.Serial + ":" + std::to_string(e.Done);
            else if constexpr (std::is_same_v<Event, ModulePlugged>)
                return e.Serial + ":plugged";
            else if constexpr (std::is_same_v<Event, ModuleResult>)
                return e.Serial + ":result";
            else if constexpr (std::is_same_v<Event, ModuleUnplugged>)
                return e.Serial + ":unplugged";
            else
                return "run";
        },
        event);
}

std::vector<std::string> Said(const std::vector<BenchEvent>& events) {
    std::vector<std::string> said;
    for (const BenchEvent& event : events)
        said.push_back(Said(event));
    return said;
}

TEST(EventInbox, ProgressReplacesTheModulesWaitingProgressOnly) {
    int wakes = 0;
    EventInbox inbox([&] { ++wakes; });
    inbox.Push(ModulePlugged{"A", "1-A"});
    inbox.Push(Progress("A", 1));
    inbox.Push(Progress("B", 1));
    inbox.Push(Progress("A", 2));
    inbox.Push(Progress("A", 3));
    inbox.Push(Result("A"));
    inbox.Push(Progress("A", 4)); // after its result: kept behind it
    inbox.Push(RunEnded{});
    inbox.Push(Progress("B", 2));
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(Said(inbox.Take()),
              (std::vector<std::string>{"A:plugged", "A:3", "B:2", "A:result", "A:4", "run"}));
    EXPECT_TRUE(inbox.Take().empty());

    // Taken empty, the next push wakes the GUI thread again.
    inbox.Push(ModuleUnplugged{"A", "1-A"});
    EXPECT_EQ(wakes, 2);
    EXPECT_EQ(Said(inbox.Take()), std::vector<std::string>{"A:unplugged"});
}

// Modules on threads of their own while the GUI thread takes batches: every plug-in, result and
// unplug arrives once and in order, progress only rises and ends at its last value.
TEST(EventInbox, ThreadsLoseNothingButProgress) {
    constexpr int kModules = 4;
    constexpr int kPlugIns = 50;
    std::atomic<int> wakes{0};
    EventInbox inbox([&] { wakes.fetch_add(1, std::memory_order_relaxed); });
    std::atomic<int> running{kModules};
    std::vector<std::thread> modules;
    for (int m = 0; m < kModules; ++m)
        modules.emplace_back([&, serial = std::to_string(m)] {
            for (int plugIn = 0; plugIn < kPlugIns; ++plugIn) {
                inbox.Push(ModulePlugged{serial, "1-" + serial});
                for (std::uint32_t page = 0; page <= 32; ++page)
                    inbox.Push(Progress(serial, page));
                inbox.Push(Result(serial));
                inbox.Push(ModuleUnplugged{serial, "1-" + serial});
            }
            running.fetch_sub(1);
        });

    std::map<std::string, std::vector<std::string>> seen;
    std::map<std::string, int> lastProgress;
    const auto take = [&] {
        for (const BenchEvent& event : inbox.Take()) {
            const std::string said = Said(event);
            const std::string serial = said.substr(0, said.find(':'));
            if (const auto* progress = std::get_if<ModuleProgress>(&event)) {
                EXPECT_GT(static_cast<int>(progress->Done), lastProgress[serial]);
                lastProgress[serial] = static_cast<int>(progress->Done);
                if (progress->Done == 32)
                    seen[serial].push_back("progress done");
            } else {
                seen[serial].push_back(said.substr(said.find(':') + 1));
                lastProgress[serial] = -1;
            }
        }
    };
    while (running.load() > 0)
        take();
    for (std::thread& module : modules)
        module.join();
    take();

    const std::vector<std::string> onePlugIn{"plugged", "progress done", "result", "unplugged"};
    for (int m = 0; m < kModules; ++m) {
        const std::vector<std::string>& events = seen[std::to_string(m)];
        ASSERT_EQ(events.size(), onePlugIn.size() * kPlugIns) << m;
        for (std::size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ(events[i], onePlugIn[i % onePlugIn.size()]) << m << " at " << i;
    }
    EXPECT_GE(wakes.load(), 1);
}

} // namespace
