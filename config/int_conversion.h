#pragma once
// Text to 32-bit signed integer, shared by the encoder and the configuration file.
// Accepts leading blanks, one sign, then decimal digits or a hexadecimal number after
// "$", "0x" or "0X". Nothing else: no trailing blanks, no empty text, nothing outside
// the signed 32-bit range.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korva {

class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(std::string_view text);

    // The whole message: the text it quotes may hold a zero byte, where what() ends.
    const std::string& Message() const { return *Whole; }

private:
    std::shared_ptr<const std::string> Whole; // shared, so that copies cannot throw
};

std::optional<std::int32_t> TryStrToInt(std::string_view text);

// Throws ConversionError with "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

} // namespace korva
