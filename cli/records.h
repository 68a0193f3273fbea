#pragma once
// The records of runs that touch no module: a refusal of the command line or of an input file,
// a count of modules other than --expect, a bench another station runs, and list's count. With
// --json every run prints at least one record, so that a script reading records never has to read
// standard error.

#include "configfile/file_problem.h"
#include "link/device_list.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace korva::cli {

// {"event": "usage", "message": ..., "exit": 2}
nlohmann::json UsageRecord(const std::string& message);
// {"event": "check", "file": ..., "status": "ok" or "invalid", "problems": [{"file", "section",
// "key", "message"}]}; section null for a problem of the whole file, key null for one of a
// whole section.
nlohmann::json CheckRecord(const std::string& file, const std::vector<FileProblem>& problems);
// {"event": "expect", "expected": N, "found": M, "modules": [{"position", "path", "serial",
// "busy"}], "message": ...}
nlohmann::json ExpectRecord(int expected, const std::vector<ListedDevice>& modules,
                            const std::string& message);
// {"event": "list", "count": N}: the FTDI devices listed.
nlohmann::json ListRecord(std::size_t count);
// {"event": "bench", "message": ...}: the station cannot take the bench (another runs it).
nlohmann::json BenchRecord(const std::string& message);

} // namespace korva::cli
