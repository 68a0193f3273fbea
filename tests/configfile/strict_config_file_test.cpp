#include "configfile/strict_config_file.h"

#include "configfile/config_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace korva {
namespace {

using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

PageValues SomeValues() {
    PageValues values = DefaultPageValues();
    values.Pin = "4321";
    values.AdminNumbers[1] = "420777000111";
    values.Inputs[2].Notify[3] = true;
    values.Outputs[3].MaxTime = "25";
    return values;
}

struct BadFile {
    std::string name;
    std::string pattern; // the line to change
    std::string replacement;
    std::string error; // what the error says after "<file>: "
};

void PrintTo(const BadFile& file, std::ostream* os) {
    *os << file.name;
}

class StrictLoadTest : public testing::TestWithParam<BadFile> {
protected:
    TempFolder folder;
    std::filesystem::path path = folder / "c.ini";
};

TEST(StrictLoad, ReadsASavedFileAsTheLenientLoadDoes) {
    TempFolder folder;
    IniFile file(folder / "c.ini");
    SaveConfigFile(file, SomeValues());
    const StrictLoadResult result = LoadConfigFileStrict(file.Read(), "c.ini");
    ASSERT_TRUE(result.Values) << result.Error;
    EXPECT_EQ(*result.Values, SomeValues());
    EXPECT_EQ(*result.Values, LoadConfigFile(file.Read()));
}

TEST_P(StrictLoadTest, NamesFileSectionAndKeyWhereTheLenientLoadTakesADefault) {
    IniFile file(path);
    SaveConfigFile(file, SomeValues());
    const std::string text = ReadBytes(path);
    const std::string changed =
        std::regex_replace(text, std::regex(GetParam().pattern), GetParam().replacement,
                           std::regex_constants::format_first_only);
    ASSERT_NE(changed, text);
    WriteBytes(path, changed);

    const StrictLoadResult result = LoadConfigFileStrict(file.Read(), "c.ini");
    EXPECT_FALSE(result.Values);
    EXPECT_EQ(result.Error, "c.ini: " + GetParam().error);
    EXPECT_NE(LoadConfigFile(file.Read()), SomeValues()) << "the lenient load differs too";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StrictLoadTest,
    testing::Values(BadFile{"MissingText", "Phone2=[0-9]*\n", "", "[SIM] Phone2: missing"},
                    BadFile{"MissingSection", "\\[OUTPUT4\\][^\\[]*$", "",
                            "[OUTPUT4] Stability: missing"},
                    BadFile{"ListValueNoItem", "(\\[INPUT3\\]\nEnabled=)0", "$012",
                            "[INPUT3] Enabled: '2' is no item of the list"},
                    BadFile{"ListValueNegative", "(\\[INPUT3\\]\nEnabled=)0", "$01-1",
                            "[INPUT3] Enabled: '-1' is no item of the list"},
                    BadFile{"IntegerRefused", "(\\[OUTPUT4\\][^\\[]*Time=)25", "$0x",
                            "[OUTPUT4] ActiveTime: '25x' is not a valid integer value"},
                    BadFile{"TickRefused", "(\\[INPUT3\\][^\\[]*SendTo4=)1", "$0z",
                            "[INPUT3] SendTo4: '1z' is not a valid integer value"}),
    [](const testing::TestParamInfo<BadFile>& info) { return info.param.name; });

} // namespace
} // namespace korva
