#pragma once
// Character rules for the texts that go to the module: the PIN and administrator numbers
// take digits only, SMS texts digits, lower-case letters a to z and the space. Bytes 0x80 to
// 0xFF pass none of the rules; nothing is converted or trimmed.

#include <string_view>

namespace korva {

bool IsDigit(char c);       // '0' to '9'
bool IsLowerLetter(char c); // 'a' to 'z'
bool IsSpace(char c);       // ' ' only, no tab or other blank

// True when every character passes; the empty text passes. Both stop at the first failure.
bool IsDigitText(std::string_view text);
bool IsSmsText(std::string_view text);

// A text field's rule: the check, and what a message says the field allows.
struct CharacterRule {
    bool (*Accepts)(std::string_view);
    std::string_view Allowed;
};

inline constexpr CharacterRule kDigitsOnly{IsDigitText, "digits 0-9"};
inline constexpr CharacterRule kSmsCharacters{IsSmsText, "digits 0-9, letters a-z and space"};

} // namespace korva
