#pragma once
// Where the trace log goes when the operator names none: the user's data folder as the XDG
// base directory rules give it ($XDG_DATA_HOME when set to an absolute path, else
// ~/.local/share), korva-station/trace.jsonl in it; a demo's, demo-trace.jsonl beside it, so
// that emulated modules never enter the bench's own records.

#include <functional>
#include <optional>
#include <string>

namespace korva::station {

// environment(name) gives a variable's value, none when unset; home is the user's home folder
// for when HOME is unset or not absolute.
std::string
DefaultTraceLog(const std::function<std::optional<std::string>(const char*)>& environment,
                const std::string& home, bool demo = false);
// The same from this process's environment and password entry.
std::string DefaultTraceLog(bool demo = false);

} // namespace korva::station
