#include "cli/reporter.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace korva::cli {
namespace {

constexpr int kBarWidth = 30;

// A write's read-back reports progress too; this says which transfer moves.
const char* TransferName(Command transfer) {
    switch (transfer) {
    case Command::ConfigWrite:
        return "write";
    case Command::ConfigRead:
        return "read";
    case Command::FirmwareUpload:
        return "firmware";
    case Command::None:
        break;
    }
    return "none";
}

std::string DeviceName(const ModuleResult& result) {
    return (result.Serial.empty() ? std::string("(no serial)") : result.Serial) + " at " +
           (result.Path.empty() ? std::string("(no path)") : result.Path);
}

} // namespace

Reporter::Reporter(std::ostream& out, std::ostream& err, OutputStyle style)
    : out_(out), err_(err), style_(style) {}

std::string Reporter::Human(std::string text) const {
    return style_.Demo ? "demo: " + text : text;
}

nlohmann::json Reporter::Head(const char* event, const ModuleResult& where) const {
    return {{"event", event},
            {"serial", where.Serial},
            {"path", where.Path},
            {"operation", where.Operation},
            {"demo", style_.Demo}};
}

nlohmann::json Reporter::ResultRecord(const ModuleResult& result) const {
    nlohmann::json record = Head("result", result);
    record["status"] = StatusName(result.Code);
    record["pages"] = result.Pages;
    record["pages_total"] = result.PagesTotal;
    record["duration_s"] = std::round(result.Seconds * 1000) / 1000;
    record["sha256"] = result.Sha256;
    record["message"] = result.Message;
    return record;
}

void Reporter::Progress(const ModuleResult& where, const korva::Progress& progress) {
    std::lock_guard lock(mutex_);
    if (style_.Json) {
        nlohmann::json record = Head("progress", where);
        record["transfer"] = TransferName(progress.Transfer);
        record["done"] = progress.Done;
        record["total"] = progress.Total;
        out_ << record.dump() << '\n' << std::flush;
        return;
    }
    if (!style_.ProgressBar || progress.Total == 0)
        return;
    const int filled = static_cast<int>(kBarWidth * progress.Done / progress.Total);
    err_ << '\r'
         << Human(DeviceName(where) + " " + TransferName(progress.Transfer) + " [") +
                std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "] "
         << progress.Done << '/' << progress.Total << (progress.Done == progress.Total ? "\n" : "")
         << std::flush;
}

void Reporter::Result(const ModuleResult& result) {
    std::lock_guard lock(mutex_);
    if (style_.Json) {
        out_ << ResultRecord(result).dump() << '\n' << std::flush;
        return;
    }
    std::string line = DeviceName(result) + ": " + result.Operation + " " +
                       StatusName(result.Code) + ", " + std::to_string(result.Pages) + "/" +
                       std::to_string(result.PagesTotal) + " pages";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, ", %.2f s", result.Seconds);
    line += seconds;
    if (!result.Sha256.empty())
        line += ", sha256 " + result.Sha256;
    if (!result.Message.empty())
        line += ": " + result.Message;
    (result.Code == Status::Ok ? out_ : err_) << Human(line) << '\n' << std::flush;
}

void Reporter::Record(nlohmann::json record, const std::string& human) {
    std::lock_guard lock(mutex_);
    if (style_.Json) {
        record["demo"] = style_.Demo;
        out_ << record.dump() << '\n' << std::flush;
    } else {
        out_ << Human(human) << '\n' << std::flush;
    }
}

void Reporter::Error(const std::string& text) {
    std::lock_guard lock(mutex_);
    err_ << Human("korva-cli: " + text) << '\n' << std::flush;
}

} // namespace korva::cli
