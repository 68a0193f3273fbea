#pragma once
// Text to 32-bit signed integer, shared by the encoder and the configuration file.
// Accepts leading blanks, one sign, then decimal digits or a hexadecimal number after
// "$", "0x" or "0X". Nothing else: no trailing blanks, no empty text, nothing outside
// the signed 32-bit range.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korva {

std::optional<std::int32_t> TryStrToInt(std::string_view text);

// What a user is told of a text that TryStrToInt refuses: "'<text>' is not a valid integer
// value", the text whole (it may hold a zero byte).
std::string NotAnIntegerMessage(std::string_view text);

} // namespace korva
