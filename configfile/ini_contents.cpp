/*
 * Answers typed reads from one text held in memory. The reads are layered: ReadBool calls
 * ReadInteger, which calls ReadString, which calls Find, so the cut to kMaxValueLength made there
 * comes before a conversion too.
 */
#include "configfile/ini_contents.h"

#include "config/int_conversion.h"
#include "configfile/ini_text.h"

namespace korva {

std::optional<std::string> IniContents::Find(std::string_view section, std::string_view key) const {
    std::optional<std::string> value = FindIniValue(text_, section, key);
    if (value && value->size() > kMaxValueLength)
        value->resize(kMaxValueLength);
    return value;
}

std::string IniContents::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
    // A default longer than the reader's buffer is cut as a stored value is.
    return Find(section, key).value_or(std::string(defaultValue.substr(0, kMaxValueLength)));
}

std::int32_t IniContents::ReadInteger(std::string_view section, std::string_view key,
                                      std::int32_t defaultValue) const {
    // An absent key and a text that does not convert end in the same default.
    return TryStrToInt(ReadString(section, key, "")).value_or(defaultValue);
}

bool IniContents::ReadBool(std::string_view section, std::string_view key,
                           bool defaultValue) const {
    // A stored 5 or -1 gives true.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

} // namespace korva
