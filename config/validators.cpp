/*
 * Tests characters by plain range comparisons, so the result does not depend on the locale; the
 * text checks apply these tests to each character until one fails.
 */
#include "config/validators.h"

#include <algorithm>

namespace korva {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLowerLetter(char c) {
    return c >= 'a' && c <= 'z';
}

bool IsSpace(char c) {
    return c == ' ';
}

bool IsDigitText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsDigit);
}

bool IsSmsText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return IsDigit(c) || IsLowerLetter(c) || IsSpace(c); });
}

} // namespace korva
