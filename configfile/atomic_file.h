#pragma once
// Whole-file reads and atomic whole-file replacement, for the INI file object and the files
// korva-cli writes.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace korva {

enum class FileReadStatus { Read, Missing, Failed, TooLarge };

struct FileContents {
    FileReadStatus Status = FileReadStatus::Missing;
    std::string Bytes;       // empty unless Read
    std::uintmax_t Size = 0; // the file's size when Read or TooLarge (then over the limit)
    std::error_code Error;   // why, when Failed
};

inline constexpr std::uintmax_t kNoSizeLimit = std::numeric_limits<std::uintmax_t>::max();

// Failed for anything but a regular file (a FIFO, a device, a folder): without waiting on it.
// TooLarge, with nothing read, for a file of more than maxSize bytes: its size is taken from the
// open file before reading, and a file that grows past the limit while it is read is refused too.
FileContents ReadWholeFile(const std::filesystem::path& path,
                           std::uintmax_t maxSize = kNoSizeLimit);

// The reason for refusing a path that is there but no regular file (a FIFO, a device, a
// folder): no system call fails on it, the write refuses it.
std::error_code NotARegularFile();

// Nothing when a write may replace the existing file, or create files in the existing folder, at
// path (through a symbolic link, what it leads to): the process has write access and the
// permission bits hold a write bit, so that a read-only file or folder is respected also by
// root; else why not.
std::error_code WriteAccess(const std::filesystem::path& path);

// The longest file name, in bytes, that the folder's file system takes: no more than 255, the
// most a Linux file system takes, even where a FUSE file system claims more.
std::size_t NameMax(const std::filesystem::path& folder);

// What a write does to a file already at its path (a symbolic link counts as one).
enum class ExistingFile : std::uint8_t {
    Replace,
    Keep, // the write fails: the file is only created, never put over one made meanwhile
};

// The end of a write: true when the file was written; else Error names the cause, the error of
// the step that failed.
struct [[nodiscard]] WriteResult {
    std::error_code Error;
    explicit operator bool() const { return !Error; }
};

// Replaces the file's contents, or creates it: the bytes go to a temporary file in the same
// folder (named after the file, within the file system's name limit), which gets the old file's
// permission bits and, where allowed, its owner (a new file: 0600 less the umask, as it may hold
// the PIN), is synced and put in place; the folder is synced after. A file system that keeps no
// modes or owners (FAT, exFAT, many network folders) refusing them is no failure: the file is
// then as the file system makes it. Replacing renames over the file, through a symbolic link to
// the file it leads to, so that the link stays a link. Keeping, the file is only ever created:
// renamed with RENAME_NOREPLACE, or where the file system cannot do that, renamed over a name
// first reserved as an empty file of its own; never is half a file under the name. Refuses,
// leaving everything as it was, unless the folder and an existing file are writable: the
// process has write access and their permission bits hold a write bit, so that a read-only
// file or folder is respected also by root. On failure the file is unchanged and no temporary
// file is left.
WriteResult ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                  ExistingFile existing = ExistingFile::Replace);

} // namespace korva
