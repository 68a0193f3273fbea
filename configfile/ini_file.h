#pragma once
// An INI file on disk, one key per call, with the behaviour of the private-profile functions
// (syntax and editing rules: ini_text.h). The object holds only the path: every read reads the
// file afresh, every write has reached the disk when it returns.

#include <cstddef>
#include <cstdint>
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
    // The longest value a read returns, in bytes: the private-profile reader's buffer of 2048
    // characters less its terminating zero. Longer values are cut.
    static constexpr std::size_t kMaxValueLength = 2047;

    // A relative path is taken against the current folder, once, here.
    explicit IniFile(const std::filesystem::path& path);

    const std::filesystem::path& Path() const { return path_; }

    // Each write replaces the file as a whole and atomically (a temporary file in the same
    // folder, synced, renamed over it), keeping the file's permission bits; writing through a
    // symbolic link updates the file it points to. Throws IniWriteError, leaving the file as it
    // was, when the file or its folder is not writable: the user lacks write access or the
    // permission bits hold no write bit (so a read-only file stays read-only even for root),
    // or the existing file cannot be read.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value); // "1" / "0"

    // A missing or unreadable file reads as empty: every read gives its default.
    // The stored value, at most kMaxValueLength bytes; the default only when the key is absent.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // The stored text converted by TryStrToInt; the default when absent or not convertible.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;
    // ReadInteger with default 1 or 0; true when the result is not 0.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

private:
    std::filesystem::path path_;
};

} // namespace korva
