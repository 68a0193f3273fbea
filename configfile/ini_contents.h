#pragma once
// An INI text already read, with the reads of the private-profile functions (syntax:
// ini_text.h): what IniFile's reads give for a file that holds the text. Reading a file once
// and every key from its text keeps the keys of one load from one version of the file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korva {

class IniContents {
public:
    // The longest value a read returns, in bytes: the private-profile reader's buffer of 2048
    // characters less its terminating zero. Longer values are cut.
    static constexpr std::size_t kMaxValueLength = 2047;

    explicit IniContents(std::string text) : text_(std::move(text)) {}

    // The whole text, as read.
    std::string_view Text() const { return text_; }

    // The stored value, at most kMaxValueLength bytes; nothing when the key is absent.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    // The stored value, or the default only when the key is absent.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // The stored text converted by TryStrToInt; the default when absent or not convertible.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t defaultValue) const;
    // ReadInteger with default 1 or 0; true when the result is not 0.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

private:
    std::string text_;
};

} // namespace korva
