/*
 * Picks the path of a lock file and holds an flock on it for as long as a BenchLock keeps the
 * descriptor open. Take opens or creates the file, locks it without waiting, and only then writes
 * the holder's name, which a refused station reads back for its message. The lock alone decides
 * who runs: text left by a process that has ended refuses nobody, so the file is not removed.
 */
#include "production/bench_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korva {
namespace {

constexpr char kLockName[] = "korva-station.lock";
// What the holder wrote is read to this length: a name and a process number.
constexpr std::size_t kMostHolderText = 200;

// A null or relative folder is refused, so an unset XDG_RUNTIME_DIR falls through to the next
// choice.
bool WritableFolder(const char* folder) {
    struct stat status {};
    return folder && folder[0] == '/' && ::stat(folder, &status) == 0 && S_ISDIR(status.st_mode) &&
           ::access(folder, W_OK | X_OK) == 0;
}

// Gives at most 199 bytes, and an empty string when the read fails.
std::string HolderText(int fd) {
    char text[kMostHolderText] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    std::string holder(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\0'))
        holder.pop_back();
    // Only what this program writes is repeated: a name and a number, nothing a terminal takes
    // as a command.
    for (char& c : holder)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return holder;
}

} // namespace

std::string BenchLockPath() {
    if (WritableFolder("/run/lock"))
        return std::string("/run/lock/") + kLockName;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); WritableFolder(runtime))
        return (std::filesystem::path(runtime) / kLockName).string();
    return (std::filesystem::temp_directory_path() /
            ("korva-station-" + std::to_string(::geteuid()) + ".lock"))
        .string();
}

BenchLock::~BenchLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The source is left at -1, so its destructor does not close the descriptor and release the lock.
BenchLock::BenchLock(BenchLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// A lock held here passes to other, which releases it when destroyed.
BenchLock& BenchLock::operator=(BenchLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

std::optional<std::string> BenchLock::Take(const std::string& path, const std::string& self) {
    // The folder may be everyone's (/run/lock): no link is followed, and a file another user
    // made is opened only to lock it, never written.
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    0644);
    // flock needs no write access, so a file that can only be read, or that appeared between the
    // two opens, can still be locked.
    if (fd < 0 && (errno == EACCES || errno == EEXIST))
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "the bench's lock " + path + " cannot be opened: " + std::strerror(errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return "the bench's lock " + path + " is not a regular file";
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept at once, because the calls that follow can change errno.
        const int cause = errno;
        const std::string holder = HolderText(fd);
        ::close(fd);
        if (cause != EWOULDBLOCK)
            return "the bench's lock " + path + " cannot be taken: " + std::strerror(cause);
        return (holder.empty() ? "another station" : holder) + " runs this bench";
    }
    if (status.st_uid == ::geteuid()) {
        const std::string text = self + " (process " + std::to_string(::getpid()) + ")\n";
        if (::ftruncate(fd, 0) == 0)
            static_cast<void>(::pwrite(fd, text.data(), text.size(), 0));
    }
    // An earlier lock is given up only once the new one is taken, so a failed Take leaves it held.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    return std::nullopt;
}

} // namespace korva
