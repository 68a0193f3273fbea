#include "configfile/atomic_file.h"

#include "configfile/file_system_calls.h"
#include "configfile/temporary_name.h"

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

std::error_code Errno(int error) {
    return {error, std::generic_category()};
}

std::error_code LastError() {
    return Errno(errno);
}

// How file systems that keep no modes or owners (FAT, exFAT, network folders) refuse them.
bool ModeNotKept(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

// How renameat2() says that the file system or the kernel lacks the flag asked for.
bool RenameFlagsUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

class FileErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "file"; }
    std::string message(int) const override { return "not a regular file"; }
};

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
// Failed, with its error, when a read fails.
FileReadStatus ReadAll(int fd, std::uintmax_t maxSize, std::string& bytes, std::error_code& error) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0)
            return FileReadStatus::Read;
        if (count < 0 && errno != EINTR) {
            error = LastError();
            return FileReadStatus::Failed;
        }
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

// Nothing when the process may write the file or folder and its permission bits hold a write
// bit; else why not.
std::error_code WriteAccess(const std::filesystem::path& path, const struct stat& status) {
    if ((status.st_mode & kAnyWriteBit) == 0)
        return Errno(EACCES);
    return ::access(path.c_str(), W_OK) == 0 ? std::error_code() : LastError();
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
        CurrentFileSystemCalls().Fsync(fd.get());
}

// The temporary file beside path, named within the folder's file system's name limit.
std::string TemporaryPath(const std::filesystem::path& folder, const std::filesystem::path& path) {
    return (folder / TemporaryPattern(path.filename().string(), static_cast<long>(NameMax(folder))))
        .string();
}

} // namespace

FileContents ReadWholeFile(const std::filesystem::path& path, std::uintmax_t maxSize) {
    FileContents contents;
    const auto failed = [&contents](std::error_code error) {
        contents.Status = FileReadStatus::Failed;
        contents.Error = error;
        return contents;
    };
    // Non-blocking, so that opening a FIFO does not wait for a writer; only a regular file is
    // read, as a FIFO or a device may never end.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return errno == ENOENT ? contents : failed(LastError());
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return failed(LastError());
    if (!S_ISREG(status.st_mode))
        return failed(NotARegularFile());
    contents.Size = static_cast<std::uintmax_t>(status.st_size);
    if (contents.Size > maxSize) {
        contents.Status = FileReadStatus::TooLarge;
        return contents;
    }
    contents.Status = ReadAll(fd.get(), maxSize, contents.Bytes, contents.Error);
    if (contents.Status == FileReadStatus::Read)
        contents.Size = contents.Bytes.size();
    else
        contents.Bytes.clear();
    if (contents.Status == FileReadStatus::TooLarge) // it grew while it was read
        contents.Size = std::max(contents.Size, maxSize + 1);
    return contents;
}

std::error_code NotARegularFile() {
    static const FileErrorCategory category;
    return {1, category};
}

namespace {

// Where a replacing write goes: path itself, or for a symbolic link the file it leads to.
std::filesystem::path WriteTarget(const std::filesystem::path& path, std::error_code& error) {
    if (!std::filesystem::is_symlink(path, error)) {
        error.clear(); // a path that cannot be looked at fails the write's own steps
        return path;
    }
    return std::filesystem::weakly_canonical(path, error);
}

// Fills the temporary file, gives it the owner and mode the file is to have, syncs and closes it.
std::error_code FillTemporary(FileDescriptor& fd, std::string_view bytes, mode_t mode,
                              const struct stat* old) {
    const FileSystemCalls& calls = CurrentFileSystemCalls();
    if (old && (old->st_uid != ::geteuid() || old->st_gid != ::getegid())) {
        if (calls.Fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
            // Best effort: only root may give the file back to another user, a plain user may
            // be refused the group, and FAT keeps no owner; the file is then the writer's.
        }
    }
    if (!WriteAll(fd.get(), bytes))
        return LastError();
    // mkostemp() made it 0600: where the file system takes no mode, it is the owner's alone or
    // has the mode the file system gives every file.
    if (calls.Fchmod(fd.get(), mode) != 0 && !ModeNotKept(errno))
        return LastError();
    if (calls.Fsync(fd.get()) != 0 || !fd.Close())
        return LastError();
    return {};
}

// Puts the temporary file over a name reserved as an empty file of our own, for a file system
// without RENAME_NOREPLACE: only the reservation, never a file made by someone else, is
// renamed over or removed. One that took the reservation's place is kept.
std::error_code PlaceOverReservation(const std::string& temporary,
                                     const std::filesystem::path& path) {
    const FileSystemCalls& calls = CurrentFileSystemCalls();
    FileDescriptor reservation(
        calls.Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode));
    if (reservation.get() < 0)
        return LastError();
    struct stat reserved {};
    if (::fstat(reservation.get(), &reserved) != 0) {
        const std::error_code error = LastError();
        ::unlink(path.c_str()); // made by the open a moment ago
        return error;
    }
    reservation.Close();
    const auto stillOurs = [&] {
        struct stat now {};
        return ::lstat(path.c_str(), &now) == 0 && now.st_dev == reserved.st_dev &&
               now.st_ino == reserved.st_ino;
    };
    if (!stillOurs())
        return Errno(EEXIST);
    if (calls.Rename(temporary.c_str(), path.c_str()) == 0)
        return {};
    const std::error_code error = LastError();
    if (stillOurs())
        ::unlink(path.c_str());
    return error;
}

// Puts the finished temporary file at path. Keeping an existing file, it is only created: a
// rename with RENAME_NOREPLACE fails on a name that exists, however recently it was made.
std::error_code Place(const std::string& temporary, const std::filesystem::path& path,
                      ExistingFile existing) {
    const FileSystemCalls& calls = CurrentFileSystemCalls();
    if (existing == ExistingFile::Replace)
        return calls.Rename(temporary.c_str(), path.c_str()) == 0 ? std::error_code() : LastError();
    if (calls.Renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (!RenameFlagsUnsupported(errno))
        return LastError();
    return PlaceOverReservation(temporary, path);
}

} // namespace

std::error_code WriteAccess(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return LastError();
    return WriteAccess(path, status);
}

std::size_t NameMax(const std::filesystem::path& folder) {
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return static_cast<std::size_t>(nameMax > 0 ? std::min(nameMax, kLongestNameTaken)
                                                : kLongestNameTaken);
}

WriteResult ReplaceFileAtomically(const std::filesystem::path& named, std::string_view bytes,
                                  ExistingFile existing) {
    // A file kept is not written through a link: the link is a file that exists.
    std::error_code error;
    const std::filesystem::path path =
        existing == ExistingFile::Replace ? WriteTarget(named, error) : named;
    if (error)
        return {error};
    const std::filesystem::path folder = FolderOf(path);
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0)
        return {LastError()};
    if (!S_ISDIR(folderStatus.st_mode))
        return {Errno(ENOTDIR)};
    if ((error = WriteAccess(folder, folderStatus)))
        return {error};

    struct stat fileStatus {};
    const bool exists = ::lstat(path.c_str(), &fileStatus) == 0;
    if (!exists && errno != ENOENT)
        return {LastError()};
    if (exists && existing == ExistingFile::Keep)
        return {Errno(EEXIST)};
    if (exists && !S_ISREG(fileStatus.st_mode))
        return {NotARegularFile()};
    if (exists && (error = WriteAccess(path, fileStatus)))
        return {error};
    const mode_t mode =
        exists ? fileStatus.st_mode & kPermissionBits : kNewFileMode & ~CurrentUmask();

    std::string temporary = TemporaryPath(folder, path);
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return {LastError()};
    error = FillTemporary(fd, bytes, mode, exists ? &fileStatus : nullptr);
    if (!error)
        error = Place(temporary, path, existing);
    if (error) {
        ::unlink(temporary.c_str());
        return {error};
    }
    SyncFolder(folder);
    return {};
}

} // namespace korva
