#pragma once
// Whole-file reads and atomic whole-file replacement, for the INI file object and the files
// korva-cli writes.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace korva {

enum class FileReadStatus { Read, Missing, Failed, TooLarge };

struct FileContents {
    FileReadStatus Status = FileReadStatus::Missing;
    std::string Bytes;       // empty unless Read
    std::uintmax_t Size = 0; // the file's size when Read or TooLarge (then over the limit)
};

inline constexpr std::uintmax_t kNoSizeLimit = std::numeric_limits<std::uintmax_t>::max();

// Failed for anything but a regular file (a FIFO, a device, a folder): without waiting on it.
// TooLarge, with nothing read, for a file of more than maxSize bytes: its size is taken from the
// open file before reading, and a file that grows past the limit while it is read is refused too.
FileContents ReadWholeFile(const std::filesystem::path& path,
                           std::uintmax_t maxSize = kNoSizeLimit);

// Where a write to path goes: path itself, or for a symbolic link the file it leads to, so
// that the link stays a link; nothing when the link cannot be resolved.
std::optional<std::filesystem::path> WriteTarget(const std::filesystem::path& path);

// What a write does to a file already at its path (a symbolic link counts as one).
enum class ExistingFile : std::uint8_t {
    Replace,
    Keep, // the write fails: the file is only created, never put over one made meanwhile
};

// Replaces the file's contents, or creates it: the bytes go to a temporary file in the same
// folder (named after the file, within the file system's name limit), which gets the old file's
// permission bits and, where allowed, its owner (a new file: 0600 less the umask, as it may hold
// the PIN), is synced and renamed over the file; the folder is synced after. Refuses, leaving
// everything as it was, unless the folder and an existing file are writable: the process has
// write access and their permission bits hold a write bit, so that a read-only file or folder
// is respected also by root. A symbolic link is not followed: pass WriteTarget's path.
// Returns false on any failure; the file is then unchanged and no temporary file is left.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           ExistingFile existing = ExistingFile::Replace);

} // namespace korva
