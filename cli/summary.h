#pragma once
// What a person reads of results: a status in words, and the end line of a run on several
// modules ("12 modules: 11 ok, 1 failed (KV000007: verify failed)"). JSON keeps the tokens.

#include "production/module_result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace korva::cli {

std::string SummaryLine(const std::vector<ModuleResult>& results);
// {"event": "summary", "modules": 12, "ok": 11, "failed": 1, "interrupted": 0}
nlohmann::json SummaryRecord(const std::vector<ModuleResult>& results);

} // namespace korva::cli
