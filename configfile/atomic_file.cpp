#include "atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace korva {

namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kPermissionBits = 07777;
// Before the umask, as open(O_CREAT) applies it. Owner only: the files written hold the SIM
// PIN and the administrators' numbers.
constexpr mode_t kNewFileMode = 0600;
constexpr std::string_view kTemporarySuffix = ".XXXXXX";
constexpr long kUsualNameMax = 255;

// Closes a descriptor when it leaves scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool Close() { // reports the error of close(), which may be a delayed write error
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Reads to the end of the file: Read, or TooLarge as soon as more than maxSize bytes come, or
// Failed when a read fails.
FileReadStatus ReadAll(int fd, std::uintmax_t maxSize, std::string& bytes) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0)
            return FileReadStatus::Read;
        if (count < 0 && errno != EINTR)
            return FileReadStatus::Failed;
        if (count > 0) {
            if (static_cast<std::uintmax_t>(count) > maxSize - bytes.size())
                return FileReadStatus::TooLarge;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno != EINTR)
            return false;
        if (count > 0)
            bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

bool IsWritable(const std::filesystem::path& path, const struct stat& status) {
    return (status.st_mode & kAnyWriteBit) != 0 && ::access(path.c_str(), W_OK) == 0;
}

// The file-creation mask, read without changing it: umask() can only be read by setting it,
// which would briefly change the mode of files that other threads create meanwhile.
mode_t CurrentUmask() {
    constexpr mode_t kUsualUmask = 022;
    constexpr std::string_view kField = "Umask:";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(kField))
            return static_cast<mode_t>(std::stoul(line.substr(kField.size()), nullptr, 8));
    return kUsualUmask;
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Syncs the folder so that the rename itself is on disk. The new contents are in place
// already; a file system that cannot sync folders is no reason to report a failure.
void SyncFolder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// The longest file name the folder's file system takes, in bytes.
std::size_t NameMax(const std::filesystem::path& folder) {
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return static_cast<std::size_t>(nameMax > 0 ? nameMax : kUsualNameMax);
}

// The temporary file's name pattern beside path: a dot, the file's name cut so that the whole
// stays within the file system's limit, and mkostemp's six random characters.
std::string TemporaryPattern(const std::filesystem::path& folder,
                             const std::filesystem::path& path) {
    const std::size_t room = NameMax(folder) - 1 - kTemporarySuffix.size();
    const std::string name = path.filename().string();
    return (folder / ("." + name.substr(0, room) + std::string(kTemporarySuffix))).string();
}

} // namespace

FileContents ReadWholeFile(const std::filesystem::path& path, std::uintmax_t maxSize) {
    FileContents contents;
    // Non-blocking, so that opening a FIFO does not wait for a writer; only a regular file is
    // read, as a FIFO or a device may never end.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        contents.Status = errno == ENOENT ? FileReadStatus::Missing : FileReadStatus::Failed;
        return contents;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        contents.Status = FileReadStatus::Failed;
        return contents;
    }
    contents.Size = static_cast<std::uintmax_t>(status.st_size);
    if (contents.Size > maxSize) {
        contents.Status = FileReadStatus::TooLarge;
        return contents;
    }
    contents.Status = ReadAll(fd.get(), maxSize, contents.Bytes);
    if (contents.Status == FileReadStatus::Read)
        contents.Size = contents.Bytes.size();
    else
        contents.Bytes.clear();
    if (contents.Status == FileReadStatus::TooLarge) // it grew while it was read
        contents.Size = std::max(contents.Size, maxSize + 1);
    return contents;
}

namespace {

// Puts the finished temporary file at path. Keeping an existing file, it links instead of
// renaming: a link fails on a name that exists, however recently it was made.
bool Place(const std::string& temporary, const std::filesystem::path& path, ExistingFile existing) {
    if (existing == ExistingFile::Replace)
        return ::rename(temporary.c_str(), path.c_str()) == 0;
    if (::link(temporary.c_str(), path.c_str()) != 0)
        return false;
    ::unlink(temporary.c_str());
    return true;
}

} // namespace

std::optional<std::filesystem::path> WriteTarget(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error))
        return path;
    std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    if (error)
        return std::nullopt;
    return target;
}

bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           ExistingFile existing) {
    const std::filesystem::path folder = FolderOf(path);
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode) ||
        !IsWritable(folder, folderStatus))
        return false;

    struct stat fileStatus {};
    const bool exists = ::lstat(path.c_str(), &fileStatus) == 0;
    if ((!exists && errno != ENOENT) || (exists && existing == ExistingFile::Keep))
        return false;
    if (exists && (!S_ISREG(fileStatus.st_mode) || !IsWritable(path, fileStatus)))
        return false;
    const mode_t mode =
        exists ? fileStatus.st_mode & kPermissionBits : kNewFileMode & ~CurrentUmask();

    std::string temporary = TemporaryPattern(folder, path);
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    if (exists && (fileStatus.st_uid != ::geteuid() || fileStatus.st_gid != ::getegid())) {
        if (::fchown(fd.get(), fileStatus.st_uid, fileStatus.st_gid) != 0) {
            // Best effort: only root may give the file back to another user, and a plain user
            // may be refused the group; the file is then theirs, as any new file would be.
        }
    }
    const bool written = WriteAll(fd.get(), bytes) && ::fchmod(fd.get(), mode) == 0 &&
                         ::fsync(fd.get()) == 0 && fd.Close() && Place(temporary, path, existing);
    if (!written) {
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

} // namespace korva
