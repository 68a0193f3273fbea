/*
 * Checks the character rules over all 256 byte values, then the rules for whole texts over a table
 * of examples. Each table row gives one text and the verdict expected from IsDigitText and from
 * IsSmsText, so a row shows where the two differ: "12 34" is SMS text but not digit text.
 */
#include "config/validators.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace korva {
namespace {

TEST(CharacterRules, AcceptExactlyTheirAsciiRanges) {
    for (int byte = 0; byte < 256; ++byte) {
        // Where char is signed, bytes from 0x80 up become negative here, so the rules must refuse
        // negative values as well.
        const char c = static_cast<char>(byte);
        EXPECT_EQ(IsDigit(c), byte >= 0x30 && byte <= 0x39) << byte;
        EXPECT_EQ(IsLowerLetter(c), byte >= 0x61 && byte <= 0x7A) << byte;
        EXPECT_EQ(IsSpace(c), byte == 0x20) << byte;
    }
}

struct TextCase {
    std::string text;
    bool digitText;
    bool smsText;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.text);
}

class TextRules : public testing::TestWithParam<TextCase> {};

TEST_P(TextRules, JudgeEveryCharacter) {
    const TextCase& c = GetParam();
    EXPECT_EQ(IsDigitText(c.text), c.digitText);
    EXPECT_EQ(IsSmsText(c.text), c.smsText);
}

// The empty text passes both rules, since it has no character to refuse. The last text is built
// with its length, 4, because a NUL would otherwise end it after "12".
INSTANTIATE_TEST_SUITE_P(
    Texts, TextRules,
    testing::Values(TextCase{"", true, true}, TextCase{"0123456789", true, true},
                    TextCase{"48601234567", true, true}, TextCase{"+48601", false, false},
                    TextCase{"12 34", false, true}, TextCase{"alarm input 1", false, true},
                    TextCase{"   ", false, true}, TextCase{"Alarm", false, false},
                    TextCase{"alarm!", false, false}, TextCase{"tab\there", false, false},
                    TextCase{"caf\xE9", false, false}, TextCase{"\x80", false, false},
                    TextCase{"12a", false, true},
                    TextCase{std::string("12\0"
                                         "3",
                                         4),
                             false, false}));

} // namespace
} // namespace korva
