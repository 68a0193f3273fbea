/*
 * Times a window program from outside and condenses repeated runs into one figure. The child gets
 * its Qt platform through its environment, and the line callback notes the elapsed time when the
 * shown line arrives. Peak memory and exit status are read only after the child has ended.
 */
#include "bench/startup_bench.h"

#include "bench/child_process.h"

#include <algorithm>
#include <stdexcept>

namespace korva::bench {
namespace {

// A probe that has not ended by then is taken as hung.
constexpr std::chrono::seconds kStartupLimit{60};

// Set for every probe, so that each starts the same way.
const char* PlatformSetting(StartupPlatform platform) {
    return platform == StartupPlatform::XServer ? "QT_QPA_PLATFORM=xcb"
                                                : "QT_QPA_PLATFORM=offscreen";
}

} // namespace

StartupRun MeasureStartup(const std::string& program, StartupPlatform platform) {
    StartupRun run;
    bool shown = false;
    const ChildRun child =
        RunChild(program, {}, {PlatformSetting(platform)}, kStartupLimit,
                 [&](std::string_view line, std::chrono::duration<double> sinceStart) {
                     // The first match fixes the time; a repeated line leaves it alone.
                     if (!shown && line == kShownLine) {
                         run.ToShown = sinceStart;
                         shown = true;
                     }
                 });
    run.MaxRssKiB = child.MaxRssKiB;
    // A run that showed its window but then exited with a nonzero status is rejected too.
    if (!shown || child.ExitStatus != 0)
        throw std::runtime_error(program + (shown ? " failed" : " never showed its window") +
                                 ": it " + child.Report());
    return run;
}

// Works on its own copy, so the caller's order survives. {3, 1, 2} gives 2; {4, 1, 3, 2} gives (2
// + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace korva::bench
