/*
 * Plays file systems with limited support by replacing single calls in a copy of the real
 * FileSystemCalls. The small functions at the top each give one kind of answer, With puts three of
 * them into a table, and EmulatedFileSystems pairs the tables with names for the tests.
 * RenamesRefused instead blocks both ways of renaming.
 */
#include "tests/configfile/emulated_file_systems.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace korva::test {
namespace {

// Fails the way a system call does, with the cause in errno and -1 as the result, so callers
// cannot tell the difference.
int Refuse(int error) {
    errno = error;
    return -1;
}

// Reports success without changing anything, so a caller learns of the lost mode only by reading
// it back.
int ModeIgnored(int, mode_t) {
    return 0;
}

int ModeNotImplemented(int, mode_t) {
    return Refuse(ENOSYS);
}

int ModeNotSupported(int, mode_t) {
    return Refuse(EOPNOTSUPP);
}

int OwnerRefused(int, uid_t, gid_t) {
    return Refuse(EPERM);
}

int OwnerNotImplemented(int, uid_t, gid_t) {
    return Refuse(ENOSYS);
}

// FUSE without rename flags: the kernel itself refuses a name that exists, the file system
// every flag.
int RenameFlagsRefused(int fromFolder, const char* from, int toFolder, const char* to,
                       unsigned flags) {
    struct stat target {};
    // The name is checked before the flags: with RENAME_NOREPLACE a taken name gives EEXIST and a
    // free one EINVAL. AT_SYMLINK_NOFOLLOW makes a symbolic link count as taken even if it points
    // nowhere.
    if ((flags & RENAME_NOREPLACE) != 0 &&
        ::fstatat(toFolder, to, &target, AT_SYMLINK_NOFOLLOW) == 0)
        return Refuse(EEXIST);
    if (flags != 0)
        return Refuse(EINVAL);
    return ::renameat2(fromFolder, from, toFolder, to, 0);
}

int RenameRefused(const char*, const char*) {
    return Refuse(EPERM);
}

int Renameat2Refused(int, const char*, int, const char*, unsigned) {
    return Refuse(EPERM);
}

// The table comes in by value, so the real one stays untouched.
FileSystemCalls With(FileSystemCalls calls, int (*fchmod)(int, mode_t),
                     int (*fchown)(int, uid_t, gid_t),
                     int (*renameat2)(int, const char*, int, const char*, unsigned)) {
    calls.Fchmod = fchmod;
    calls.Fchown = fchown;
    calls.Renameat2 = renameat2;
    return calls;
}

} // namespace

const std::vector<EmulatedFileSystem>& EmulatedFileSystems() {
    const FileSystemCalls& real = RealFileSystemCalls();
    static const std::vector<EmulatedFileSystem> fileSystems{
        {"LinuxFatOrExfat", With(real, ModeIgnored, OwnerRefused, real.Renameat2)},
        {"Fusefat", With(real, ModeNotImplemented, OwnerNotImplemented, RenameFlagsRefused)},
        {"ExfatFuse", With(real, ModeIgnored, OwnerRefused, RenameFlagsRefused)},
        {"NetworkFolder", With(real, ModeNotSupported, OwnerRefused, real.Renameat2)},
    };
    return fileSystems;
}

FileSystemCalls RenamesRefused() {
    FileSystemCalls calls = RealFileSystemCalls();
    calls.Rename = RenameRefused;
    calls.Renameat2 = Renameat2Refused;
    return calls;
}

} // namespace korva::test
