/*
 * Reads and rewrites an INI file as one whole text of at most kMaxConfigFileSize bytes. A write
 * loads the current text, sets the keys in memory and hands the result to ReplaceFileAtomically,
 * so that the file is replaced at most once per call. A file that cannot be read stops a write
 * with IniWriteError, while a read gives empty contents for it.
 */
#include "configfile/ini_file.h"

#include "configfile/atomic_file.h"
#include "configfile/ini_text.h"

#include <array>
#include <cstdio>
#include <exception>

namespace korva {

namespace {

constexpr std::array<const char*, 4> kUnits = {"B", "KiB", "MiB", "GiB"};
constexpr double kUnitStep = 1024.0;
// Below this a value shows as under 1024.0 in its unit.
constexpr double kLargestShown = kUnitStep - 0.05;

std::string TooLargeMessage(const std::filesystem::path& path, std::uintmax_t size) {
    return path.filename().string() + ": " + SizeInUnits(size) +
           ", larger than a configuration file can be; not read.";
}

// The file's text, read whole, that the written keys are set in.
std::string TextToEdit(const std::filesystem::path& path) {
    FileContents old = ReadWholeFile(path, kMaxConfigFileSize);
    switch (old.Status) {
    case FileReadStatus::Read:
    // A missing file has empty Bytes, so the keys are set in an empty text and the write creates
    // the file.
    case FileReadStatus::Missing:
        return std::move(old.Bytes);
    case FileReadStatus::TooLarge:
        throw IniFileTooLarge(path, old.Size);
    case FileReadStatus::Failed:
        // A file that cannot be read must not be replaced by one holding only these keys.
        break;
    }
    throw IniWriteError(path, old.Error);
}

} // namespace

IniWriteError::IniWriteError(const std::filesystem::path& path, std::error_code reason)
    : std::runtime_error("Unable to write to " + path.string() + ": " + reason.message()) {}

IniFileTooLarge::IniFileTooLarge(const std::filesystem::path& path, std::uintmax_t size)
    : std::runtime_error(TooLargeMessage(path, size)) {}

std::string SizeInUnits(std::uintmax_t bytes) {
    if (bytes < kUnitStep)
        return std::to_string(bytes) + " " + kUnits[0];
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // 1048575 bytes are 1023.999 KiB, which would print as 1024.0 KiB; the limit of 1023.95 moves
    // them on to 1.0 MiB. GiB is the last unit, so 2 TiB shows as 2048.0 GiB.
    while (unit + 1 < kUnits.size() && value >= kLargestShown) {
        value /= kUnitStep;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

IniFile::IniFile(const std::filesystem::path& path) : path_(std::filesystem::absolute(path)) {}

void IniFile::WriteStrings(const std::vector<IniValue>& values) {
    if (values.empty())
        return;
    std::string text = TextToEdit(path_);
    std::exception_ptr refused;
    // Counts the keys accepted. Of three keys with the second refused it ends at 1: the first is
    // written, then the exception is rethrown.
    std::size_t set = 0;
    for (; set < values.size(); ++set) {
        const IniValue& value = values[set];
        try {
            text = SetIniValue(text, value.Section, value.Key, value.Value);
        } catch (const std::invalid_argument&) {
            // Held past the catch block so that the write comes first; if that write fails,
            // IniWriteError is thrown instead.
            refused = std::current_exception();
            break;
        }
    }
    // When the first key is refused the text is unchanged, and the file is not touched.
    if (set > 0) {
        if (const WriteResult written = ReplaceFileAtomically(path_, text); !written)
            throw IniWriteError(path_, written.Error);
    }
    if (refused)
        std::rethrow_exception(refused);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    WriteStrings({{section, key, std::string(value)}});
}

IniContents IniFile::Read() const {
    return ReadIfExists().value_or(IniContents(std::string()));
}

std::optional<IniContents> IniFile::ReadIfExists() const {
    FileContents contents = ReadWholeFile(path_, kMaxConfigFileSize);
    switch (contents.Status) {
    case FileReadStatus::Missing:
        return std::nullopt;
    case FileReadStatus::TooLarge:
        throw IniFileTooLarge(path_, contents.Size);
    case FileReadStatus::Read:
    // An unreadable file gives contents with an empty text; nullopt is kept for a missing one.
    case FileReadStatus::Failed:
        break;
    }
    return IniContents(std::move(contents.Bytes));
}

} // namespace korva
