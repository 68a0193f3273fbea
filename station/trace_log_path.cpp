/*
 * Puts the trace log's path together as text; no folder is made or looked at. The first
 * DefaultTraceLog chooses, reading variables only through the function it is given; the second
 * hands it getenv and the password entry.
 */
#include "station/trace_log_path.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace korva::station {
namespace {

bool Absolute(const std::optional<std::string>& path) {
    return path && !path->empty() && path->front() == '/';
}

// The folder without trailing slashes, so that a name can follow one slash; the root as "".
std::string AsFolder(std::string path) {
    // "/data//" becomes "/data" and "/" becomes empty, so the name appended after it follows a
    // single slash.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string
DefaultTraceLog(const std::function<std::optional<std::string>(const char*)>& environment,
                const std::string& home, bool demo) {
    const auto xdg = environment("XDG_DATA_HOME");
    const auto homeVariable = environment("HOME");
    const std::string data =
        Absolute(xdg) ? AsFolder(*xdg)
                      : AsFolder(Absolute(homeVariable) ? *homeVariable : home) + "/.local/share";
    return data + (demo ? "/korva-station/demo-trace.jsonl" : "/korva-station/trace.jsonl");
}

std::string DefaultTraceLog(bool demo) {
    // Without an entry, or a folder in it, the home is the root, which gives /.local/share.
    const passwd* entry = getpwuid(getuid());
    return DefaultTraceLog(
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        entry && entry->pw_dir ? entry->pw_dir : "/", demo);
}

} // namespace korva::station
