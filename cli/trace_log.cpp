#include "cli/trace_log.h"

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace korva::cli {
namespace {

std::string UtcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace

nlohmann::json TraceRecord(nlohmann::json result, const TraceContext& context) {
    result["time"] = UtcNow();
    result["version"] = KORVA_VERSION;
    if (!context.Tag.empty())
        result["tag"] = context.Tag;
    if (!context.InputPath.empty())
        result["input"] = {{"path", context.InputPath}, {"sha256", context.InputSha256}};
    return result;
}

bool AppendTrace(const std::string& path, const nlohmann::json& record) {
    const std::string line = record.dump() + '\n';
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const ssize_t written = ::write(fd, line.data(), line.size());
    const bool closed = ::close(fd) == 0;
    return closed && written == static_cast<ssize_t>(line.size());
}

} // namespace korva::cli
