#pragma once
// The system calls of a file write whose answers depend on the file system the file is on: a
// USB stick's FAT or exFAT, through Linux's own drivers or through FUSE, and network folders
// answer them differently. Writes call them through this table, so that tests can play those
// file systems on any machine, and count them.

#include <sys/types.h>

namespace korva {

struct FileSystemCalls {
    int (*Fchmod)(int fd, mode_t mode);
    int (*Fchown)(int fd, uid_t owner, gid_t group);
    int (*Fsync)(int fd);
    int (*Rename)(const char* from, const char* to);
    // renameat2(); with RENAME_NOREPLACE where a file may only be created.
    int (*Renameat2)(int fromFolder, const char* from, int toFolder, const char* to,
                     unsigned flags);
    // open() with a mode, as it creates a file.
    int (*Open)(const char* path, int flags, mode_t mode);
};

// The system's own calls.
const FileSystemCalls& RealFileSystemCalls();

// The table in use: the system's own unless a ScopedFileSystemCalls holds another.
const FileSystemCalls& CurrentFileSystemCalls();

// Puts calls in use for its lifetime, then the table that was in use before. For tests and
// measurements: set up before the threads that write files start, ended after they end.
class ScopedFileSystemCalls {
public:
    explicit ScopedFileSystemCalls(const FileSystemCalls& calls);
    ~ScopedFileSystemCalls();
    ScopedFileSystemCalls(const ScopedFileSystemCalls&) = delete;
    ScopedFileSystemCalls& operator=(const ScopedFileSystemCalls&) = delete;

private:
    FileSystemCalls calls_;
    const FileSystemCalls* previous_;
};

} // namespace korva
