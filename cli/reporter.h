#pragma once
// Everything korva-cli prints: human lines, or JSON Lines on standard output with --json; a
// progress bar on standard error when it is a terminal. Any module thread may call it.

#include "cli/module_result.h"
#include "link/session_events.h"

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <mutex>
#include <string>

namespace korva::cli {

struct OutputStyle {
    bool Json = false;
    bool Demo = false;        // every line and record says "demo"
    bool ProgressBar = false; // standard error is a terminal
};

class Reporter {
public:
    Reporter(std::ostream& out, std::ostream& err, OutputStyle style);

    void Progress(const ModuleResult& where, const korva::Progress& progress);
    void Result(const ModuleResult& result);
    // A record of another kind ("device", "difference"): JSON as it is, else the human text.
    void Record(nlohmann::json record, const std::string& human);
    // A failure that concerns no module (usage, input files): always a human line on err.
    void Error(const std::string& text);

    // The fields of a result record.
    nlohmann::json ResultRecord(const ModuleResult& result) const;

private:
    // The fields every record about a module starts with.
    nlohmann::json Head(const char* event, const ModuleResult& where) const;
    std::string Human(std::string text) const;

    std::ostream& out_;
    std::ostream& err_;
    OutputStyle style_;
    std::mutex mutex_;
};

} // namespace korva::cli
