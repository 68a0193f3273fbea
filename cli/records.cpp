/*
 * Builds JSON objects from the values handed in, and neither prints nor keeps anything. Each
 * record names its kind in "event"; the two that carry a list fill an array first and then move it
 * into the object. No "demo" field is set here, because Reporter adds it when it prints the
 * record.
 */
#include "cli/records.h"

#include "production/module_result.h"

namespace korva::cli {
namespace {

// Both arms are json, so that the conditional has one type; an empty section or key reads as null,
// not as "".
nlohmann::json NullWhenEmpty(const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

} // namespace

nlohmann::json UsageRecord(const std::string& message) {
    return {{"event", "usage"}, {"message", message}, {"exit", kExitUsage}};
}

nlohmann::json CheckRecord(const std::string& file, const std::vector<FileProblem>& problems) {
    // An array from the start, so that a file without problems gives [] and not null.
    nlohmann::json list = nlohmann::json::array();
    for (const FileProblem& problem : problems)
        list.push_back({{"file", problem.File},
                        {"section", NullWhenEmpty(problem.Section)},
                        {"key", NullWhenEmpty(problem.Key)},
                        {"message", problem.What}});
    return {{"event", "check"},
            {"file", file},
            {"status", problems.empty() ? "ok" : "invalid"},
            {"problems", std::move(list)}};
}

nlohmann::json ExpectRecord(int expected, const std::vector<ListedDevice>& modules,
                            const std::string& message) {
    nlohmann::json list = nlohmann::json::array();
    for (const ListedDevice& module : modules)
        list.push_back({{"position", module.Position},
                        {"path", module.Path},
                        {"serial", module.Serial},
                        {"busy", module.Busy}});
    return {{"event", "expect"},
            {"expected", expected},
            {"found", modules.size()},
            {"modules", std::move(list)},
            {"message", message}};
}

nlohmann::json ListRecord(std::size_t count) {
    return {{"event", "list"}, {"count", count}};
}

nlohmann::json BenchRecord(const std::string& message) {
    return {{"event", "bench"}, {"message", message}};
}

} // namespace korva::cli
