#pragma once
// Everything korva-cli prints: human lines, or JSON Lines on standard output with --json; at a
// terminal, a progress line per module on standard error, redrawn in place, with every other
// line printed above them. Human lines name a status in words, JSON by its token. Any module thread
// may call it; the writing itself is the output queue's, so that no reader can hold a module.

#include "cli/output_queue.h"
#include "cli/progress_board.h"
#include "link/session_events.h"
#include "production/module_result.h"
#include "production/operation_events.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>

namespace korva::cli {

struct OutputStyle {
    bool Json = false;
    bool Demo = false;        // every line and record says "demo"
    bool ProgressBar = false; // standard error is a terminal
    bool DataOnOut = false;   // standard output carries data: records go to standard error
    bool OutTerminal = false; // standard output is a terminal
    bool Colour = false;      // ok and failed in colour, on a stream that is a terminal
    // Standard error's terminal width, as it is now; none: the board's default.
    std::function<int()> Columns = {};
};

class Reporter final : public OperationEvents {
public:
    Reporter(std::ostream& out, std::ostream& err, OutputStyle style);

    void Progress(const ModuleResult& where, const korva::Progress& progress) override;
    // JSON: a "difference" record; a person: "KV1: [SIM] Pin: file 'a', module 'b'".
    void Difference(const ModuleResult& where, const Field& field,
                    const std::optional<std::string>& file,
                    const std::optional<std::string>& module) override;
    void Result(const ModuleResult& result);
    // A record of another kind ("device", "difference"): JSON as it is, else the human text.
    void Record(nlohmann::json record, const std::string& human);
    // A line for a person on err, also with --json: what the run waits for.
    void Notice(const std::string& text);
    // A failure that concerns no module (usage, input files): always a human line on err.
    void Error(const std::string& text);
    // The same, and with --json its record too, for a script that reads only records.
    void Error(const std::string& text, nlohmann::json record);
    // A record whose text a person reads otherwise (lines said by Error, CLI11's message): only
    // with --json.
    void JsonOnly(nlohmann::json record);
    // A command's data for standard output, as it is.
    void Data(std::string bytes) override;
    // Waits until everything is written or an interrupt is requested; true when written.
    bool Flush();
    // After a Flush that could not write everything: says so on errFd (standard error's
    // descriptor) directly, around the writer that a reader holds, naming the stream not read.
    void SayUndelivered(int errFd);

    // True when a write to standard output failed (a full disk, a closed pipe).
    bool OutputFailed() const;
    // That standard output could not be written, with the system's reason when it gave one.
    std::string OutputFailure() const;

    // The fields of a result record.
    nlohmann::json ResultRecord(const ModuleResult& result) const;

private:
    std::string Human(const std::string& text) const;
    enum class Stream : std::uint8_t { Records, Errors, Data };
    // A record as one JSON line, or a text, to its stream; progress may be dropped.
    void Emit(Stream stream, nlohmann::json record, bool droppable);
    void Emit(Stream stream, std::string text, bool droppable);
    // A whole line (or data) to its stream, above the progress block.
    void EmitAbove(Stream stream, std::string text);
    // A record of another kind than progress and results, saying demo or not.
    void EmitRecord(nlohmann::json record);
    bool ToOut(Stream stream) const;
    // Whether a line on stream may carry colour.
    bool Coloured(Stream stream) const;

    OutputStyle style_;
    std::mutex mutex_;
    OutputQueue queue_;
    ProgressBoard board_;
};

} // namespace korva::cli
