#pragma once
// A bench in the middle of its day, as events: modules that came and went at four cables, and
// now two written (green), one whose verify failed (red) and one being written. The window's
// tests check how it shows; scripts/screenshot-station.sh renders it. A larger bench of
// sixteen cables is the same state repeated over them.

#include "station/bench_events.h"

#include <string>
#include <vector>

inline std::vector<korva::station::BenchEvent> PreviewBench(int cables = 4) {
    using namespace korva::station;
    using korva::Phase;
    using korva::Status;
    const auto serial = [](int n) {
        const std::string digits = std::to_string(100 + n);
        return "KV000" + digits;
    };
    const auto path = [](int cable) { return "1-" + std::to_string(cable); };
    std::vector<BenchEvent> events;
    // Earlier modules: written and taken away, one of them with a lost connection.
    for (int n = 1; n <= 6; ++n) {
        const int cable = (n - 1) % cables + 1;
        events.push_back(ModulePlugged{serial(n), path(cable)});
        if (n == 3)
            events.push_back(ModuleResult{serial(n), path(cable), Status::ConnectionLost,
                                          "connection lost",
                                          "during the write after 12 of 32 pages: the module is "
                                          "partly written",
                                          1.2});
        else
            events.push_back(
                ModuleResult{serial(n), path(cable), Status::Ok, "written and verified", "", 3.3});
        events.push_back(ModuleUnplugged{serial(n), path(cable)});
    }
    // Now: the pattern of four over every cable.
    for (int cable = 1; cable <= cables; ++cable) {
        const int n = 10 + cable;
        events.push_back(ModulePlugged{serial(n), path(cable)});
        switch (cable % 4) {
        case 1:
        case 0:
            events.push_back(
                ModuleResult{serial(n), path(cable), Status::Ok, "written and verified", "", 3.3});
            break;
        case 2:
            events.push_back(ModuleProgress{serial(n), path(cable), Phase::Write, 12, 32});
            break;
        case 3:
            events.push_back(ModuleResult{serial(n), path(cable), Status::VerifyMismatch,
                                          "verify failed", "[INPUT3] AlarmSMS differs", 3.4});
            break;
        }
    }
    return events;
}
