#pragma once
// An INI file on disk, with the behaviour of the private-profile functions (syntax and editing
// rules: ini_text.h): written one key per call, read whole into IniContents. The object holds
// only the path: every read reads the file afresh, every write has reached the disk when it
// returns.

#include "configfile/ini_contents.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korva {

class IniWriteError : public std::runtime_error {
public:
    // "Unable to write to <path>".
    explicit IniWriteError(const std::filesystem::path& path);
};

class IniFile {
public:
    // A relative path is taken against the current folder, once, here.
    explicit IniFile(const std::filesystem::path& path);

    // A write replaces the file as a whole and atomically (a temporary file in the same
    // folder, synced, renamed over it), keeping the file's permission bits; writing through a
    // symbolic link updates the file it points to. Throws IniWriteError, leaving the file as it
    // was, when the file or its folder is not writable: the user lacks write access or the
    // permission bits hold no write bit (so a read-only file stays read-only even for root),
    // or the existing file cannot be read.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // The file's text as it is now, for the reads of its keys; a missing or unreadable file
    // reads as empty, so that every read gives its default.
    IniContents Read() const;

private:
    std::filesystem::path path_;
};

} // namespace korva
