#pragma once
// The --log file: one JSON record per module and operation, appended in a single write, so
// that benches running side by side never interleave their records.

#include <nlohmann/json.hpp>

#include <string>

namespace korva::cli {

struct TraceContext {
    std::string Tag;       // --tag, empty when not given
    std::string InputPath; // the file the operation took, empty for a read
    std::string InputSha256;
};

// The result record with time (UTC, ISO 8601), program version, tag and input added.
nlohmann::json TraceRecord(nlohmann::json result, const TraceContext& context);

// Appends the record and its line end with one write; false when that fails.
bool AppendTrace(const std::string& path, const nlohmann::json& record);

} // namespace korva::cli
