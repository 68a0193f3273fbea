#pragma once
// Start-up of a window program, measured from outside: the program is started as a child
// process on a given Qt platform, and the time runs from the start until the child reports on
// its standard output that its window was shown ("shown", see shown_reporter.cpp).

#include <chrono>
#include <string>
#include <vector>

namespace korva::bench {

// The line a start-up probe prints once its window has been exposed and painted.
inline constexpr const char* kShownLine = "shown";

// Where a probe's window is shown: on the X server named by DISPLAY, as users see it, or on
// Qt's offscreen platform, which has no server to talk to and so shows the program's own work.
enum class StartupPlatform { XServer, Offscreen };

struct StartupRun {
    std::chrono::duration<double> ToShown{};
    long MaxRssKiB = 0;
};

// Starts program (a path) once on platform and waits for it to end. Throws std::runtime_error
// when it cannot be started, never reports "shown" or fails; the message carries its output.
StartupRun MeasureStartup(const std::string& program, StartupPlatform platform);

// The median of values; values is not empty.
double Median(std::vector<double> values);

} // namespace korva::bench
