// The trace log's default place follows the XDG base directory rules: $XDG_DATA_HOME only when
// it is an absolute path, else ~/.local/share, and the password entry's home when HOME is of
// no use.

#include "station/trace_log_path.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace {

// Runs the path rule on made-up environments, so the outcome does not depend on the machine. The
// table's rows go through one parameterised test that turns the row's map into a lookup function;
// two single tests add the real environment and the demo's file name.
struct Case {
    // Also used as the suffix of the test's name, so it must be unique and made of letters and
    // digits.
    const char* Name;
    std::map<std::string, std::string> Environment;
    const char* Expected;
};

// GoogleTest finds this by argument type and prints the row's name in its messages instead of the
// raw struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.Name;
}

class TraceLogPathTest : public testing::TestWithParam<Case> {};

TEST_P(TraceLogPathTest, FollowsTheBaseDirectoryRules) {
    const Case& c = GetParam();
    // Stands in for the process environment. A missing variable gives nullopt and an empty one
    // gives an empty string, so EmptyDataHome and NoDataHome are really different inputs.
    const auto environment = [&](const char* name) -> std::optional<std::string> {
        const auto found = c.Environment.find(name);
        return found == c.Environment.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(korva::station::DefaultTraceLog(environment, "/home/entry"), c.Expected);
}

// In RelativeHome, for example, XDG_DATA_HOME is missing and HOME is "op", not absolute, so the
// path starts from the entry's /home/entry. The rows with a trailing slash expect no doubled one.
INSTANTIATE_TEST_SUITE_P(
    Environments, TraceLogPathTest,
    testing::Values(Case{"DataHome",
                         {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/op"}},
                         "/data/korva-station/trace.jsonl"},
                    Case{"DataHomeWithSlash",
                         {{"XDG_DATA_HOME", "/data/"}, {"HOME", "/home/op"}},
                         "/data/korva-station/trace.jsonl"},
                    Case{"RelativeDataHome",
                         {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/op"}},
                         "/home/op/.local/share/korva-station/trace.jsonl"},
                    Case{"EmptyDataHome",
                         {{"XDG_DATA_HOME", ""}, {"HOME", "/home/op"}},
                         "/home/op/.local/share/korva-station/trace.jsonl"},
                    Case{"NoDataHome",
                         {{"HOME", "/home/op/"}},
                         "/home/op/.local/share/korva-station/trace.jsonl"},
                    Case{"RootHome", {{"HOME", "/"}}, "/.local/share/korva-station/trace.jsonl"},
                    Case{"NoHome", {}, "/home/entry/.local/share/korva-station/trace.jsonl"},
                    Case{"RelativeHome",
                         {{"HOME", "op"}},
                         "/home/entry/.local/share/korva-station/trace.jsonl"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.Name; });

// Reads the real environment, so it can check just the form of the path: absolute and with the
// usual ending.
TEST(TraceLogPath, ThisProcessGetsAnAbsoluteFileInItsFolder) {
    const std::string path = korva::station::DefaultTraceLog();
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(path.ends_with("/korva-station/trace.jsonl"));
}

} // namespace

// A demo's records go beside the bench's, never into them.
TEST(DemoTraceLogPath, IsBesideTheBenchsOwn) {
    const auto environment = [](const char* name) -> std::optional<std::string> {
        return std::string(name) == "XDG_DATA_HOME" ? std::optional<std::string>("/data")
                                                    : std::nullopt;
    };
    // The last argument asks for the demo's log: the folder is the same as in the DataHome row and
    // the file name alone differs.
    EXPECT_EQ(korva::station::DefaultTraceLog(environment, "/home/entry", true),
              "/data/korva-station/demo-trace.jsonl");
}
