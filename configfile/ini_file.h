#pragma once
// An INI file on disk, with the behaviour of the private-profile functions (syntax and editing
// rules: ini_text.h): keys written in one whole-file write, read whole into IniContents. The
// object holds only the path: every read reads the file afresh, every write has reached the
// disk when it returns.

#include "configfile/ini_contents.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace korva {

// The largest configuration file read: a complete file is under 2 KB, and a reader keeps at
// most 2047 bytes of each of the 113 values. A larger file is no configuration file.
inline constexpr std::uintmax_t kMaxConfigFileSize = 1024 * 1024;

class IniWriteError : public std::runtime_error {
public:
    // "Unable to write to <path>: <reason>".
    IniWriteError(const std::filesystem::path& path, std::error_code reason);
};

// A file larger than kMaxConfigFileSize, neither read nor written.
class IniFileTooLarge : public std::runtime_error {
public:
    // "<file name>: 1.0 GiB, larger than a configuration file can be; not read."
    IniFileTooLarge(const std::filesystem::path& path, std::uintmax_t size);
};

// A size in the largest binary unit it reaches, with one decimal: "512 B", "1.5 KiB", "1.0 GiB".
std::string SizeInUnits(std::uintmax_t bytes);

// One key's value, to be written.
struct IniValue {
    std::string_view Section;
    std::string_view Key;
    std::string Value;
};

class IniFile {
public:
    // A relative path is taken against the current folder, once, here.
    explicit IniFile(const std::filesystem::path& path);

    // Sets the keys in order in the file's text (SetIniValue) and writes the result once,
    // replacing the file atomically (a temporary file in the same folder, synced, renamed over
    // it) and keeping the file's permission bits; writing through a symbolic link updates the
    // file it points to. Nothing to write leaves the file alone. A key that SetIniValue refuses
    // ends the keys there: those before it are written, then its std::invalid_argument is
    // thrown. Throws IniWriteError, leaving the file as it was, when the file or its folder is
    // not writable (the user lacks write access or the permission bits hold no write bit, so a
    // read-only file stays read-only even for root), the existing file cannot be read, or the
    // write fails; IniFileTooLarge when the existing file is too large to be a configuration
    // file.
    void WriteStrings(const std::vector<IniValue>& values);
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // The file's text as it is now, for the reads of its keys; a missing or unreadable file
    // reads as empty, so that every read gives its default. Throws IniFileTooLarge, reading
    // nothing, for a file larger than kMaxConfigFileSize.
    IniContents Read() const;
    // Read, telling a file that does not exist apart: nothing then.
    std::optional<IniContents> ReadIfExists() const;

private:
    std::filesystem::path path_;
};

} // namespace korva
