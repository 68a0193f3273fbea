/*
 * Checks the strict load, which gives either the values or a list of the problems found. Most
 * tests start from the text of a correct saved file and change it with regular expressions, so a
 * fault stands in an otherwise valid file; a damaged text must give no values and exactly the
 * expected error lines, in order. The texts are parsed in memory, "c.ini" being only the name put
 * into messages. The unchanged text must load to the same values as the lenient load gives.
 */
#include "configfile/strict_config_file.h"

#include "configfile/config_file.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace korva {
namespace {

// The edits below rely on these values: Inputs[2].Notify[3] is SendTo4=1 in [INPUT3], counted from
// 0 here and from 1 in the file, and Outputs[3].MaxTime is the 25 in [OUTPUT4]. Changing one here
// breaks the patterns that look for it.
PageValues SomeValues() {
    PageValues values = DefaultPageValues();
    values.Pin = "4321";
    values.AdminNumbers[1] = "420777000111";
    values.Inputs[2].Notify[3] = true;
    values.Outputs[3].MaxTime = "25";
    return values;
}

// SomeValues as Save to file writes them into a new file. Lines: [SIM] 1-6, [INPUT1] 7-17,
// [INPUT2] 18-28, [INPUT3] 29-39, ..., [OUTPUT4] 119-126.
std::string SavedText() {
    return ConfigFileText(SomeValues()).value();
}

struct Edit {
    std::string pattern;     // the first match is replaced
    std::string replacement; // "$01" is the first group, followed by what comes after it
};

struct BadFile {
    std::string name;
    std::vector<Edit> edits;
    std::vector<std::string> errors; // what each error says after "c.ini: "
};

void PrintTo(const BadFile& file, std::ostream* os) {
    *os << file.name;
}

// Edits build on one another, each applied to the text the one before left. Without the check for
// a change, a pattern that no longer matches would hand an undamaged file to the test.
std::string Edited(std::string text, const std::vector<Edit>& edits) {
    for (const Edit& edit : edits) {
        const std::string changed =
            std::regex_replace(text, std::regex(edit.pattern), edit.replacement,
                               std::regex_constants::format_first_only);
        EXPECT_NE(changed, text) << edit.pattern << " matches nothing";
        text = changed;
    }
    return text;
}

StrictLoadResult LoadStrict(const std::string& text) {
    return LoadConfigFileStrict(IniContents(text), "c.ini");
}

class StrictLoadTest : public testing::TestWithParam<BadFile> {};

TEST(StrictLoad, ReadsASavedFileAsTheLenientLoadDoes) {
    const StrictLoadResult result = LoadStrict(SavedText());
    ASSERT_TRUE(result.Values) << testing::PrintToString(result.Errors);
    EXPECT_TRUE(result.Errors.empty());
    EXPECT_EQ(*result.Values, SomeValues());
    EXPECT_EQ(*result.Values, LoadConfigFile(IniContents(SavedText())));
}

// 0x19 is 1 * 16 + 9 = 25, and the quotes around 1 are stripped on reading. In the patterns
// "[^\\[]*" cannot cross the "[" of the next header, which keeps a match inside the named section.
TEST(StrictLoad, TakesWhatTheWindowReadsAlikeInAnyForm) {
    const StrictLoadResult result =
        LoadStrict(Edited(SavedText(), {{"\\[SIM\\]", "[sim]"},
                                        {"Phone2=", "  phone2 = "},
                                        {"(\\[OUTPUT4\\][^\\[]*Time=)25", "$010x19"},
                                        {"(\\[INPUT3\\][^\\[]*SendTo4=)1", "$1\"1\""}}));
    ASSERT_TRUE(result.Values) << testing::PrintToString(result.Errors);
    EXPECT_EQ(*result.Values, SomeValues());
}

// The limit itself is still accepted: only a value longer than kMaxValueLength is an error.
TEST(StrictLoad, TakesAValueOfTheReadersLengthWhole) {
    const std::string pin(IniContents::kMaxValueLength, '7');
    const StrictLoadResult result = LoadStrict(Edited(SavedText(), {{"Pin=4321", "Pin=" + pin}}));
    ASSERT_TRUE(result.Values) << testing::PrintToString(result.Errors);
    EXPECT_EQ(result.Values->Pin, pin);
}

TEST_P(StrictLoadTest, NamesFileSectionAndKeyOfEveryProblem) {
    const std::string text = Edited(SavedText(), GetParam().edits);
    const StrictLoadResult result = LoadStrict(text);
    EXPECT_FALSE(result.Values);
    std::vector<std::string> expected;
    for (const std::string& error : GetParam().errors)
        expected.push_back("c.ini: " + error);
    EXPECT_EQ(result.Errors, expected);
    // Each problem by its place is the line's: file, section, key (none for a section's), what.
    ASSERT_EQ(result.Problems.size(), result.Errors.size());
    // Problems and Errors run in parallel. Section "SIM", key "Phone2" and "missing" join to
    // "c.ini: [SIM] Phone2: missing"; an empty key leaves out its blank too.
    for (std::size_t i = 0; i < result.Problems.size(); ++i) {
        const FileProblem& problem = result.Problems[i];
        EXPECT_EQ(problem.File + ": [" + problem.Section + "]" +
                      (problem.Key.empty() ? "" : " " + problem.Key) + ": " + problem.What,
                  result.Errors[i]);
    }
}

// 2045 zeros and 3 digits make 2048 bytes, one more than is read; the cut takes off the last 5 and
// leaves 25.
const std::string kLongNumber = std::string(2045, '0') + "255"; // the window reads 25

INSTANTIATE_TEST_SUITE_P(
    Faults, StrictLoadTest,
    testing::Values(
        BadFile{"MissingText", {{"Phone2=[0-9]*\n", ""}}, {"[SIM] Phone2: missing"}},
        BadFile{"MissingSection",
                {{"\\[OUTPUT4\\][^\\[]*$", ""}},
                {"[OUTPUT4]: the section is missing"}},
        BadFile{"ListValueNoItem",
                {{"(\\[INPUT3\\]\nEnabled=)0", "$012"}},
                {"[INPUT3] Enabled: '2' is no item of the list"}},
        BadFile{"ListValueNegative",
                {{"(\\[INPUT3\\]\nEnabled=)0", "$01-1"}},
                {"[INPUT3] Enabled: '-1' is no item of the list"}},
        BadFile{"ListValueInAnotherForm",
                {{"(\\[OUTPUT2\\]\nStability=)0", "$010x1"}},
                {"[OUTPUT2] Stability: '0x1' is no item of the list"}},
        BadFile{"ListValueEmpty",
                {{"(\\[INPUT8\\][^\\[]*Type=)0", "$1"}},
                {"[INPUT8] Type: '' is no item of the list"}},
        BadFile{"TickOtherThanZeroOrOne",
                {{"(\\[INPUT3\\][^\\[]*SendTo4=)1", "$017"}},
                {"[INPUT3] SendTo4: '7' is neither 0 nor 1"}},
        BadFile{"TickWithLeadingZero",
                {{"(\\[INPUT1\\][^\\[]*SendTo1=)0", "$0101"}},
                {"[INPUT1] SendTo1: '01' is neither 0 nor 1"}},
        BadFile{"IntegerRefused",
                {{"(\\[OUTPUT4\\][^\\[]*Time=)25", "$0x"}},
                {"[OUTPUT4] ActiveTime: '25x' is not a valid integer value"}},
        BadFile{"NumberLongerThanTheReaderKeeps",
                {{"(\\[INPUT1\\][^\\[]*TimeToAlarm=)5", "$01" + kLongNumber}},
                {"[INPUT1] TimeToAlarm: the value has 2048 bytes; at most 2047 are read"}},
        BadFile{"TextLongerThanTheReaderKeeps",
                {{"Pin=4321", "Pin=" + std::string(3000, '7')}},
                {"[SIM] Pin: the value has 3000 bytes; at most 2047 are read"}},
        BadFile{"KeyTwiceInAnotherCase",
                {{"(Phone4=\n)", "$1pin=9999\n"}},
                {"[SIM] Pin: given 2 times, first on line 2, again on line 7; only the first "
                 "is read"}},
        BadFile{"KeyThreeTimes",
                {{"(\\[OUTPUT1\\]\n)", "$1Type=1\nType=0\n"}},
                {"[OUTPUT1] Type: given 3 times, first on line 96, again on line 97; only the "
                 "first is read"}},
        BadFile{"SectionTwice",
                {{"$", "[input2]\nEnabled=1\n"}},
                {"[INPUT2]: the section is given 2 times, first on line 18, again on line 127; "
                 "only the first is read"}},
        BadFile{"EveryProblemInFileOrder",
                {{"Phone2=[0-9]*\n", ""},
                 {"(\\[INPUT1\\][^\\[]*TimeToAlarm=)5", "$01" + kLongNumber},
                 {"(\\[INPUT3\\][^\\[]*SendTo4=)1", "$017"},
                 {"\\[OUTPUT4\\][^\\[]*$", ""},
                 {"$", "[INPUT2]\n"}},
                {"[SIM] Phone2: missing",
                 "[INPUT1] TimeToAlarm: the value has 2048 bytes; at most 2047 are read",
                 "[INPUT2]: the section is given 2 times, first on line 17, again on line 118; "
                 "only the first is read",
                 "[INPUT3] SendTo4: '7' is neither 0 nor 1", "[OUTPUT4]: the section is missing"}}),
    [](const testing::TestParamInfo<BadFile>& info) { return info.param.name; });

// One [SIM], eight inputs and four outputs make 13; a missing section is reported once, not again
// for its keys.
TEST(StrictLoad, AnEmptyFileMissesEverySection) {
    const StrictLoadResult result = LoadStrict("");
    EXPECT_FALSE(result.Values);
    ASSERT_EQ(result.Errors.size(), 13u);
    EXPECT_EQ(result.Errors.front(), "c.ini: [SIM]: the section is missing");
    EXPECT_EQ(result.Errors.back(), "c.ini: [OUTPUT4]: the section is missing");
}

// The overlong value is there to cause an error about Pin; the message may state the length but
// not the digits.
TEST(StrictLoad, NeverShowsThePin) {
    const std::string pin(2100, '4');
    const StrictLoadResult result = LoadStrict(Edited(SavedText(), {{"Pin=4321", "Pin=" + pin}}));
    ASSERT_EQ(result.Errors.size(), 1u);
    EXPECT_EQ(result.Errors[0].find("4444"), std::string::npos) << result.Errors[0];
}

// Only a header counts, not a key such as Pin nor a header in a comment. The length 6 keeps the
// NUL in the text and ends it before the last byte of the literal.
TEST(HoldsConfigSection, OnlyWithOneOfTheFilesSections) {
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"root:x:0:0:root:/root:/bin/bash\n", false},
        {std::string("\x01\x00[SIM\xff", 6), false},
        {"Pin=1234\n[Other]\nPin=1\n", false},
        {"; [SIM]\n", false},
        {"[output4]\n", true},
        {"x=1\n  [ SIM ]  \n", true},
    };
    for (const auto& [text, holds] : cases)
        EXPECT_EQ(HoldsConfigSection(IniContents(text)), holds) << testing::PrintToString(text);
}

} // namespace
} // namespace korva
