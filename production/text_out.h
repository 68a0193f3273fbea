#pragma once
// Text from outside on its way out. The module's texts are 8-bit (Latin-1); file names, tags
// and serial numbers are UTF-8 when they are valid UTF-8 and Latin-1 when they are not. JSON
// gets them as those characters; a terminal gets control characters escaped, so that no text
// reaches it as a command.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace korva {

std::string Latin1ToUtf8(std::string_view latin1);
// bytes as they are when they are valid UTF-8, else as Latin-1.
std::string Utf8Of(std::string_view bytes);
// Every key and string in record made valid UTF-8 by Utf8Of.
void MakeUtf8(nlohmann::json& record);
// A line for a person: valid UTF-8 whose control characters (C0, DEL, C1) are written as
// "\r", "\n", "\t" or "\x1b".
std::string ForTerminal(std::string_view bytes);

// The time now in UTC, as strftime writes it in format.
std::string UtcNowText(const char* format);

} // namespace korva
