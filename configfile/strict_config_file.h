#pragma once
// Reading the configuration file for scripts and benches: where the window falls back to a
// key's start-up value, this reader stops and names the file, section and key, so that a
// file with a typo never reaches a module as defaults.

#include "config/page_values.h"
#include "configfile/ini_contents.h"

#include <optional>
#include <string>

namespace korva {

struct StrictLoadResult {
    std::optional<PageValues> Values; // set when every key was present and well-formed
    std::string Error;                // "<file>: [<section>] <key>: <what is wrong>" otherwise
};

// The keys in file order, from the file's text read once; the first that is absent, a list
// value other than "0" or "1", or a number or tick that StrToInt refuses, ends the load with
// its error, which names the file by fileName. The values read are the same as
// LoadConfigFile's for a file that passes.
StrictLoadResult LoadConfigFileStrict(const IniContents& file, const std::string& fileName);

} // namespace korva
