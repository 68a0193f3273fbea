#include "cli/trace_log.h"

#include "cli/text_out.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva::cli {
nlohmann::json TraceRecord(nlohmann::json result, const TraceContext& context) {
    result["time"] = UtcNowText("%Y-%m-%dT%H:%M:%SZ");
    result["version"] = KORVA_VERSION;
    if (!context.Tag.empty())
        result["tag"] = context.Tag;
    if (!context.InputPath.empty())
        result["input"] = {{"path", context.InputPath}, {"sha256", context.InputSha256}};
    return result;
}

std::string TraceLine(nlohmann::json record) {
    MakeUtf8(record);
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool AppendTrace(const std::string& path, const nlohmann::json& record) {
    std::string line = TraceLine(record) + '\n';
    // Not blocking: what opened as a FIFO or a device is refused, never waited on.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat status {};
    bool appended = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // A record cut off (a full disk, a killed run) keeps its line of its own; this one starts
    // after it.
    char last = '\n';
    if (appended && status.st_size > 0 && ::pread(fd, &last, 1, status.st_size - 1) == 1 &&
        last != '\n')
        line.insert(line.begin(), '\n');
    if (appended) {
        const ssize_t written = ::write(fd, line.data(), line.size());
        appended = written == static_cast<ssize_t>(line.size());
    }
    return ::close(fd) == 0 && appended;
}

} // namespace korva::cli
