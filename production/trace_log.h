#pragma once
// The trace log (korva-cli's --log, the station window's log): one JSON record per module and
// operation, appended in a single write, so that benches running side by side never interleave
// their records.

#include "production/module_result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <system_error>

namespace korva {

struct TraceContext {
    std::string Tag;       // --tag, empty when not given
    std::string InputPath; // the file the operation took, empty for a read
    std::string InputSha256;
};

// The fields every record about a module starts with: event, serial, path, operation, demo.
nlohmann::json RecordHead(const char* event, const ModuleResult& where, bool demo);
// The result of an operation on a module, as korva-cli prints it with --json.
nlohmann::json ResultRecord(const ModuleResult& result, bool demo);

// The result record with time (UTC, ISO 8601), program version, tag and input added.
nlohmann::json TraceRecord(nlohmann::json result, const TraceContext& context);

// The record as one line of JSON, its texts as UTF-8 (Latin-1 where they are not UTF-8).
std::string TraceLine(nlohmann::json record);

// Appends the record and its line end with one write, after a line end when the file does not
// end in one, holding an exclusive flock on the file meanwhile so that runs appending at once
// take turns. The cause when path is no regular file or the record did not go in, else nothing.
[[nodiscard]] std::error_code AppendTrace(const std::string& path, const nlohmann::json& record);

} // namespace korva
