#include "production/trace_log.h"

#include "configfile/atomic_file.h"
#include "production/text_out.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace korva {
namespace {

// Another run holds the lock only for its one write; anything holding it longer (another
// program) is waited for this long, then the record goes in unlocked rather than not at all.
constexpr auto kLongestLockWait = std::chrono::seconds(2);
constexpr auto kLockRetry = std::chrono::milliseconds(1);

void LockForAppend(int fd) {
    const auto until = std::chrono::steady_clock::now() + kLongestLockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(kLockRetry);
}

} // namespace

nlohmann::json RecordHead(const char* event, const ModuleResult& where, bool demo) {
    return {{"event", event},
            {"serial", where.Serial},
            {"path", where.Path},
            {"operation", Token(where.Operation)},
            {"demo", demo}};
}

nlohmann::json ResultRecord(const ModuleResult& result, bool demo) {
    nlohmann::json record = RecordHead("result", result, demo);
    record["status"] = Token(result.Code);
    record["phase"] = Token(result.Phase);
    record["pages"] = result.Pages;
    record["pages_total"] = result.PagesTotal;
    record["duration_s"] = std::round(result.Seconds * 1000) / 1000;
    record["sha256"] = result.Sha256;
    record["message"] = result.Message;
    return record;
}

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

std::error_code AppendTrace(const std::string& path, const nlohmann::json& record) {
    const auto lastError = [] { return std::error_code(errno, std::generic_category()); };
    std::string line = TraceLine(record) + '\n';
    // Not blocking: what opened as a FIFO or a device is refused, never waited on.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return lastError();
    struct stat status {};
    std::error_code error;
    if (::fstat(fd, &status) != 0)
        error = lastError();
    else if (!S_ISREG(status.st_mode))
        error = NotARegularFile();
    if (!error) {
        // Runs appending side by side take turns: the last byte looked at is still the last
        // when the record goes in, so no two runs both start a line after a cut-off record.
        // This run's own modules take turns by the mutex as well: where flock is carried out
        // with fcntl's locks (NFS), the threads of one process would share the lock.
        static std::mutex appending;
        const std::lock_guard turn(appending);
        LockForAppend(fd);
        // A record cut off (a full disk, a killed run) keeps its line of its own; this one
        // starts after it.
        char last = '\n';
        if (::fstat(fd, &status) == 0 && status.st_size > 0 &&
            ::pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n')
            line.insert(line.begin(), '\n');
        const ssize_t written = ::write(fd, line.data(), line.size());
        if (written < 0)
            error = lastError();
        else if (written != static_cast<ssize_t>(line.size())) // the disk filled up meanwhile
            error = std::make_error_code(std::errc::no_space_on_device);
    }
    if (::close(fd) != 0 && !error) // the lock goes with the descriptor
        error = lastError();
    return error;
}

} // namespace korva
