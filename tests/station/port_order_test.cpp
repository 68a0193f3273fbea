// Cables are counted as a person counts the ports: numbers as numbers, a hub's ports after the
// port it hangs from, and any text, also one that is no path, has its place.

#include "station/port_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using korva::station::ComparePorts;

struct Before {
    const char* First;
    const char* Second;
};

void PrintTo(const Before& pair, std::ostream* out) {
    *out << pair.First << " < " << pair.Second;
}

class PortOrderTest : public testing::TestWithParam<Before> {};

TEST_P(PortOrderTest, FirstComesBeforeSecondBothWays) {
    const Before& pair = GetParam();
    EXPECT_TRUE(ComparePorts(pair.First, pair.Second) < 0) << pair.First << " < " << pair.Second;
    EXPECT_TRUE(ComparePorts(pair.Second, pair.First) > 0) << pair.Second << " > " << pair.First;
    EXPECT_TRUE(ComparePorts(pair.First, pair.First) == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, PortOrderTest,
    testing::Values(Before{"1-9", "1-10"},     // numbers, not text
                    Before{"1-2", "1-2.3"},    // the hub's port, then the ports behind it
                    Before{"1-2.3", "1-3"},    // the hub's ports before the next port
                    Before{"1-2.9", "1-2.10"}, // numbers behind a hub too
                    Before{"1-10", "2-1"},     // bus first
                    Before{"2-1", "10-1"},     // buses as numbers
                    Before{"1-2", "1-02"},     // one value: the shorter text first
                    Before{"", "1-1"},         // nothing at all
                    Before{"1-9", "1-x"},      // a number before text
                    Before{"1-a", "1-b"},      // texts as text
                    Before{"1-99999999999999999999", "1-100000000000000000000"})); // no overflow

TEST(PortOrder, SortsABenchOfHubs) {
    const std::vector<std::string> ordered{"1-1",      "1-2", "1-2.1", "1-2.2", "1-2.10",
                                           "1-2.10.1", "1-3", "1-9",   "1-10",  "2-1"};
    std::vector<std::string> shuffled = ordered;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::sort(shuffled.begin(), shuffled.end(),
              [](const std::string& a, const std::string& b) { return ComparePorts(a, b) < 0; });
    EXPECT_EQ(shuffled, ordered);
}

} // namespace
