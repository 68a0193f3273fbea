/*
 * Turns results, progress and messages into JSON lines or human lines and posts them to the output
 * queue, which does the writing. The methods that print hold mutex_ while they build and post, so
 * that the board's bytes and the lines between them enter the queue in order; the private helpers
 * expect it held. A human line goes out as three posts: the progress block lifted, the line, the
 * block drawn again. At the end of a run Flush comes first, and its answer decides whether
 * SayUndelivered or OutputFailed is asked next.
 */
#include "cli/reporter.h"

#include "production/text_out.h"
#include "production/trace_log.h"

#include <cstdio>
#include <ostream>

namespace korva::cli {
namespace {

constexpr char kGreen[] = "\x1b[32m";
constexpr char kRed[] = "\x1b[31m";
constexpr char kPlain[] = "\x1b[0m";

// A write's read-back reports progress too; this says which transfer moves.
const char* TransferName(TransferPhase phase) {
    // No default: a phase without a case of its own falls out of the switch and is named "none".
    switch (phase) {
    case TransferPhase::Write:
        return "write";
    case TransferPhase::ReadBack:
    case TransferPhase::Read:
        return "read";
    case TransferPhase::Firmware:
        return "firmware";
    }
    return "none";
}

std::string DeviceName(const ModuleResult& result) {
    // Qualified, because the unqualified name would find this one-argument function and hide the
    // outer one.
    return korva::DeviceName(result.Serial, result.Path);
}

// "32/32 pages"
std::string Pages(const ModuleResult& result) {
    return std::to_string(result.Pages) + "/" + std::to_string(result.PagesTotal) + " pages";
}

// ", 32/32 pages" of the transfer that completed, " of the backup read" where it was not the
// operation's own; nothing where none began.
std::string PagesDone(const ModuleResult& result) {
    if (result.Phase == Phase::None)
        return {};
    const bool own = result.Phase == OwnPhase(result.Operation);
    return ", " + Pages(result) + (own ? "" : " of " + std::string(Words(result.Phase)));
}

// ", 1.64 s, sha256 …"
std::string Figures(const ModuleResult& result) {
    char seconds[32];
    // Two decimals: 1.639 gives ", 1.64 s". A text longer than the buffer would be cut, not
    // overrun it.
    std::snprintf(seconds, sizeof seconds, ", %.2f s", result.Seconds);
    return seconds + (result.Sha256.empty() ? "" : ", sha256 " + result.Sha256);
}

} // namespace

// Without a progress bar the board gives empty strings, which Emit does not post, so the callers
// need not ask whether there is a terminal.
Reporter::Reporter(std::ostream& out, std::ostream& err, OutputStyle style)
    : style_(style), queue_(out, err), board_(style.ProgressBar, style.Columns) {}

std::string Reporter::Human(const std::string& text) const {
    return ForTerminal(style_.Demo ? "demo: " + text : text);
}

void Reporter::Emit(Stream stream, nlohmann::json record, bool droppable) {
    MakeUtf8(record);
    // Indent -1 keeps the record on one line, and line breaks inside strings come out escaped, so
    // one line is one record. The replace handler puts a substitute for bytes that are not UTF-8,
    // where the default would throw.
    Emit(stream, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n',
         droppable);
}

bool Reporter::ToOut(Stream stream) const {
    // Data goes to standard output whatever the style; records give way to it when DataOnOut is
    // set, so that they never mix with the data.
    return stream == Stream::Data || (stream == Stream::Records && !style_.DataOnOut);
}

bool Reporter::Coloured(Stream stream) const {
    // ProgressBar stands for "standard error is a terminal" here. With output sent to a file and
    // errors at a terminal, a failure is coloured and an ok line is not.
    return style_.Colour && (ToOut(stream) ? style_.OutTerminal : style_.ProgressBar);
}

void Reporter::Emit(Stream stream, std::string text, bool droppable) {
    if (!text.empty())
        queue_.Post(ToOut(stream), std::move(text), droppable);
}

// The caller holds mutex_: another thread's post between the lift and the draw would land inside
// the block. The block is lifted for lines on standard output too, since both streams may share
// one terminal.
void Reporter::EmitAbove(Stream stream, std::string text) {
    // The board's bytes are never dropped: it counts the lines it has drawn.
    Emit(Stream::Errors, board_.Lift(), false);
    Emit(stream, std::move(text), false);
    Emit(Stream::Errors, board_.Draw(), false);
}

void Reporter::Data(std::string bytes) {
    std::lock_guard lock(mutex_);
    EmitAbove(Stream::Data, std::move(bytes));
}

bool Reporter::Flush() {
    // No lock here: the wait can be long, and holding mutex_ would stall each thread that reports
    // meanwhile.
    return queue_.Drain();
}

void Reporter::SayUndelivered(int errFd) {
    const std::string held = queue_.HeldOnOut() ? "standard output" : "standard error";
    WriteAround(errFd,
                Human("korva-cli: results not delivered: " + held + " is not being read") + '\n');
}

bool Reporter::OutputFailed() const {
    return queue_.OutFailed();
}

std::string Reporter::OutputFailure() const {
    const std::error_code error = queue_.OutError();
    // An error_code of value 0 tests false, and the sentence then ends without a reason.
    return "standard output could not be written" + (error ? ": " + error.message() : "");
}

nlohmann::json Reporter::ResultRecord(const ModuleResult& result) const {
    return korva::ResultRecord(result, style_.Demo);
}

void Reporter::Progress(const ModuleResult& where, const korva::Progress& progress) {
    std::lock_guard lock(mutex_);
    if (style_.Json) {
        nlohmann::json record = RecordHead("progress", where, style_.Demo);
        record["transfer"] = TransferName(progress.Phase);
        record["phase"] = Token(where.Phase);
        record["done"] = progress.Done;
        record["total"] = progress.Total;
        // The one droppable post: a later record carries newer counts, and the result itself is
        // never dropped.
        Emit(Stream::Records, std::move(record), true);
        return;
    }
    // Before the operation has a phase the transfer names the line, such as "firmware".
    const std::string phase(where.Phase == Phase::None ? TransferName(progress.Phase)
                                                       : Token(where.Phase));
    Emit(Stream::Errors, board_.Show(Human(DeviceName(where)), phase, progress), false);
}

void Reporter::Result(const ModuleResult& result) {
    std::lock_guard lock(mutex_);
    if (style_.Json) {
        Emit(Stream::Records, korva::ResultRecord(result, style_.Demo), false);
        return;
    }
    // Human lines only: a success goes with the records, anything else to standard error.
    const Stream stream = result.Code == Status::Ok ? Stream::Records : Stream::Errors;
    const std::string operation(Token(result.Operation));
    // No module was found to name: what discovery saw is the whole line.
    if (result.Code == Status::NotFound && result.Serial.empty() && result.Path.empty())
        return EmitAbove(stream, Human(operation + ": " + ForTerminal(result.Message)) + '\n');
    // An interrupted run is neither ok nor failed, so it stays uncoloured. The reset at the end
    // keeps the colour from running into what follows.
    const auto painted = [&](std::string text) {
        if (!Coloured(stream) || result.Code == Status::Interrupted)
            return text;
        return (result.Code == Status::Ok ? kGreen : kRed) + text + kPlain;
    };
    std::string line;
    if (result.Code == Status::OutputFailed) {
        // What was done, then what could not be written and why: "read, 32/32 pages, 1.64 s,
        // sha256 …, but cannot write r.ini: No space left on device".
        line = operation + ForTerminal(PagesDone(result) + Figures(result)) + ", " +
               painted("but " + ForTerminal(result.Message));
    } else {
        const std::string status(Words(result.Code));
        // "verify failed", not "verify verify failed".
        const std::string head = status.starts_with(operation + " ") ? "" : operation + " ";
        // A transfer that ended early says where; one that completed counts its pages.
        std::string details = result.Code == Status::Ok || result.Phase == Phase::None ||
                                      result.Code == Status::VerifyMismatch
                                  ? ", " + Pages(result)
                                  : WhereItStopped(result);
        details += Figures(result);
        if (!result.Message.empty())
            details += ": " + result.Message;
        // The status is painted outside ForTerminal, which is given only the details.
        line = head + painted(status) + ForTerminal(details);
    }
    // Must be the same string that Progress gives to Show, as the board finds its lines by it.
    const std::string name = Human(DeviceName(result));
    // Before EmitAbove, whose Draw would otherwise bring the finished module's line back. A module
    // that never showed progress has no line, and nothing is posted.
    Emit(Stream::Errors, board_.Remove(name), false);
    EmitAbove(stream, name + ": " + line + '\n');
}

void Reporter::EmitRecord(nlohmann::json record) {
    // Overwrites a "demo" already there. The record must be an object, or the index by name
    // throws.
    record["demo"] = style_.Demo;
    Emit(Stream::Records, std::move(record), false);
}

void Reporter::Record(nlohmann::json record, const std::string& human) {
    std::lock_guard lock(mutex_);
    if (style_.Json)
        EmitRecord(std::move(record));
    else
        EmitAbove(Stream::Records, Human(human) + '\n');
}

void Reporter::JsonOnly(nlohmann::json record) {
    std::lock_guard lock(mutex_);
    if (style_.Json)
        EmitRecord(std::move(record));
}

void Reporter::Difference(const ModuleResult& where, const Field& field,
                          const std::optional<std::string>& file,
                          const std::optional<std::string>& module) {
    // Both values start as null and are filled in only when both are given; with one missing,
    // neither is shown.
    nlohmann::json record = {{"event", "difference"}, {"serial", where.Serial},
                             {"path", where.Path},    {"section", field.Section},
                             {"key", field.Key},      {"file", nullptr},
                             {"module", nullptr}};
    const std::string key = "[" + field.Section + "] " + field.Key;
    std::string human = where.Serial + ": " + key + ": differs (not shown)";
    if (file && module) {
        record["file"] = *file;
        record["module"] = *module;
        human = where.Serial + ": " + key + ": file '" + *file + "', module '" + *module + "'";
    }
    // Record takes mutex_, which is not recursive, so this method must not hold it.
    Record(std::move(record), human);
}

void Reporter::Notice(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Goes to standard error with --json too. Progress adds no board lines in that mode, so there
    // is no block to lift.
    EmitAbove(Stream::Errors, Human(text) + '\n');
}

void Reporter::Error(const std::string& text) {
    std::lock_guard lock(mutex_);
    EmitAbove(Stream::Errors, Human("korva-cli: " + text) + '\n');
}

void Reporter::Error(const std::string& text, nlohmann::json record) {
    // Each call locks for itself, so another thread's output may come between the line and its
    // record.
    Error(text);
    JsonOnly(std::move(record));
}

} // namespace korva::cli
