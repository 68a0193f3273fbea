/*
 * Runs TryStrToInt over a table of texts and compares each result with the expected integer, or
 * with an empty optional where the text must be refused. A refused text is also passed to
 * NotAnIntegerMessage, whose message must quote it unchanged. The table fixes the grammar: leading
 * spaces, one optional sign, then decimal digits or hexadecimal ones after 0x, 0X or $.
 */
#include "config/int_conversion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korva {
namespace {

struct Case {
    std::string text;
    std::optional<std::int32_t> value;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << "'" << c.text << "'";
}

class IntConversion : public testing::TestWithParam<Case> {};

TEST_P(IntConversion, AcceptsTheNumberFormsAndNothingElse) {
    const Case& c = GetParam();
    EXPECT_EQ(TryStrToInt(c.text), c.value) << "text: '" << c.text << "'";
    // An empty optional marks a refusal, not a zero, so "0" skips this branch and "" enters it.
    if (!c.value) {
        EXPECT_EQ(NotAnIntegerMessage(c.text), "'" + c.text + "' is not a valid integer value");
    }
}

// The range is that of a signed 32-bit integer in hexadecimal too, so 0x80000000 is refused and
// does not wrap to a negative number.
INSTANTIATE_TEST_SUITE_P(
    Forms, IntConversion,
    testing::Values(Case{"0", 0}, Case{"255", 255}, Case{"007", 7}, Case{"+7", 7}, Case{"-1", -1},
                    Case{"  42", 42}, Case{" -3", -3}, Case{"0x1F", 31}, Case{"0X1f", 31},
                    Case{"$1F", 31}, Case{"-$10", -16}, Case{"2147483647", 2147483647},
                    Case{"-2147483648", INT32_MIN}, Case{"0x7FFFFFFF", 2147483647},
                    Case{"", std::nullopt}, Case{" ", std::nullopt}, Case{"7 ", std::nullopt},
                    Case{"abc", std::nullopt}, Case{"12abc", std::nullopt},
                    Case{"2147483648", std::nullopt}, Case{"4294967296", std::nullopt},
                    Case{"-2147483649", std::nullopt}, Case{"0x", std::nullopt},
                    Case{"$", std::nullopt}, Case{"+", std::nullopt}, Case{"+-1", std::nullopt},
                    Case{"0x80000000", std::nullopt}, Case{"1.5", std::nullopt},
                    Case{"\t5", std::nullopt}, Case{"$G", std::nullopt},
                    Case{std::string("1\0"
                                     "2",
                                     3),
                         std::nullopt}));

} // namespace
} // namespace korva
