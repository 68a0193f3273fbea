#pragma once
// The INI syntax on a file's whole text, as the private-profile functions read and edit it.
// Pure functions on bytes, linear in the size of the text; IniFile adds the disk.
//
// Lines end in LF or CRLF. A UTF-8 byte-order mark at the start is skipped.
// - Section header: "[name]" (blanks around the line and around the name ignored; text after
//   "]" ignored). A line that starts with "[" but has no "]" is no header.
// - Comment: a line whose first non-blank character is ";" or "#". Never a key.
// - Key line: "key=value"; key and value are the texts before and after the first "=" with
//   blanks (space, tab, CR, VT, FF) trimmed; then one pair of matching enclosing quotes (" or ')
//   is stripped from the value. A line without "=" is no key.
// - Section and key names match without regard to ASCII letter case. Only the first section of
//   a name counts, and in it only the first line of a key; lines before the first section
//   belong to none.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

// The value of the key in the section, or nothing when either is absent.
std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// The text's sections in file order, every header of a name again where it repeats, each with
// its key lines in order; key lines before the first header are left out. Names are trimmed,
// values as FindIniValue gives them; views into the text. Lines count from 1.
struct IniKeyLine {
    std::string_view Name;
    std::string_view Value;
    std::size_t Line;
};
struct IniSection {
    std::string_view Name;
    std::size_t Line;
    std::vector<IniKeyLine> Keys;
};
std::vector<IniSection> IniSections(std::string_view text);

// True when the names are one name to reading: equal but for ASCII letter case.
bool IniNamesMatch(std::string_view a, std::string_view b);

// True when a key's line can hold the value so that it reads back exactly: any value without a
// line feed.
bool IniLineHolds(std::string_view value);

// The text with the key set to the value: a present key's line is rewritten in place as
// "<key as spelled in the file>=<value>"; a missing key is added after the last key line of its
// section (directly after the header when it has none), so blank lines and comments that close
// the section stay before the next one; a missing section is added at the end of the text.
// Every other byte stays as it was. New lines take the line end of the text's first line (LF
// when it has none). A value that reading would change (blanks at either end, or enclosed in a
// pair of quotes) is stored inside one pair of double quotes, so it reads back exactly.
// Refused with std::invalid_argument, as they would not read back: a line break in a name, a
// value that IniLineHolds refuses; an empty name or one with blanks at either end; "]" in a section
// name;
// "=" in a key name, or a key name that starts with "[", ";" or "#".
std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);

} // namespace korva
