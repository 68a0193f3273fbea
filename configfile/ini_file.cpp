#include "ini_file.h"

#include "configfile/atomic_file.h"
#include "configfile/ini_text.h"

#include <optional>

namespace korva {

IniWriteError::IniWriteError(const std::filesystem::path& path)
    : std::runtime_error("Unable to write to " + path.string()) {}

IniFile::IniFile(const std::filesystem::path& path) : path_(std::filesystem::absolute(path)) {}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const std::optional<std::filesystem::path> target = WriteTarget(path_);
    if (!target)
        throw IniWriteError(path_);
    // A file that exists but cannot be read must not be replaced by one holding only this key.
    const FileContents old = ReadWholeFile(*target);
    if (old.Status == FileReadStatus::Failed)
        throw IniWriteError(path_);
    if (!ReplaceFileAtomically(*target, SetIniValue(old.Bytes, section, key, value)))
        throw IniWriteError(path_);
}

IniContents IniFile::Read() const {
    return IniContents(ReadWholeFile(path_).Bytes);
}

} // namespace korva
