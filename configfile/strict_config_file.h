#pragma once
// Reading the configuration file for scripts and benches: where the window falls back to a
// key's start-up value, cuts a long value or takes the first of two, this reader refuses the
// file and names file, section and key for every problem, so that a file with a typo never
// reaches a module as defaults.

#include "config/page_values.h"
#include "configfile/file_problem.h"
#include "configfile/ini_contents.h"

#include <optional>
#include <string>
#include <vector>

namespace korva {

struct StrictLoadResult {
    std::optional<PageValues> Values;  // set when the file has no problem
    std::vector<std::string> Errors;   // "<file>: [<section>] <key>: <what is wrong>" otherwise
    std::vector<FileProblem> Problems; // Errors[i] by its place, in the same order
};

// The keys in file order, from the file's text read once. Problems, each reported: a missing
// section or key; a section or key given more than once; a value longer than the reader keeps
// (IniContents::kMaxValueLength); a list or tick other than "0" or "1"; a number that StrToInt
// refuses. Errors name the file by fileName and never show the PIN. The values of a file that
// passes are LoadConfigFile's.
StrictLoadResult LoadConfigFileStrict(const IniContents& file, const std::string& fileName);

// True when the text holds at least one of the configuration file's sections: the lenient load
// takes anything else for a file of defaults.
bool HoldsConfigSection(const IniContents& file);

} // namespace korva
