// The temporary file's name on file systems of every name limit, for names at the limit in
// ASCII, in multi-byte UTF-8 and in bytes that are no UTF-8.

#include "configfile/temporary_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korva {
namespace {

constexpr std::string_view kSuffix = ".XXXXXX";

// Names of 250 to 255 bytes made of one character, after 0 to 3 ASCII letters so that the cut
// falls at every place within a character.
std::vector<std::string> NamesOf(const std::string& character) {
    std::vector<std::string> names;
    for (std::size_t lead = 0; lead < 4; ++lead) {
        std::string name(lead, 'a');
        while (name.size() + character.size() + 4 <= 255)
            name += character;
        name += ".ini";
        if (name.size() >= 250)
            names.push_back(name);
    }
    return names;
}

bool IsContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Linux's FAT and exFAT drivers report 1530; 14 is the oldest limit there is.
constexpr long kLimits[] = {255, 1530, 14, 0};

TEST(ATemporaryName, StaysWithinTheLimitAndCutsNoUtf8Character) {
    for (const std::string character : {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) {
        for (const std::string& name : NamesOf(character)) {
            for (const long limit : kLimits) {
                SCOPED_TRACE(name + " (" + std::to_string(name.size()) + " bytes), limit " +
                             std::to_string(limit));
                const std::size_t longest = limit > 0 ? std::min(limit, 255L) : 255;
                const std::string pattern = TemporaryPattern(name, limit);
                ASSERT_LE(pattern.size(), longest);
                ASSERT_TRUE(pattern.starts_with('.') && pattern.ends_with(kSuffix)) << pattern;
                const std::string kept = pattern.substr(1, pattern.size() - 1 - kSuffix.size());
                ASSERT_TRUE(name.starts_with(kept)) << pattern;
                EXPECT_FALSE(kept.size() < name.size() && IsContinuation(name[kept.size()]))
                    << "a character cut in two: " << pattern;
                EXPECT_GT(kept.size() + character.size(), longest - 1 - kSuffix.size())
                    << "more cut than a character: " << pattern;
            }
        }
    }
}

TEST(ATemporaryName, KeepsAShortNameWhole) {
    EXPECT_EQ(TemporaryPattern("site.ini", 255), ".site.ini.XXXXXX");
    EXPECT_EQ(TemporaryPattern("sit\xc3\xa9.ini", 1530), ".sit\xc3\xa9.ini.XXXXXX");
}

// Latin-1 bytes: no UTF-8, cut at the limit or short of a sequence left incomplete, never
// past the limit.
TEST(ATemporaryName, OfANameThatIsNoUtf8StaysWithinTheLimit) {
    for (const char byte : {'\xe9', '\xbf', '\xff'}) {
        const std::string name(254, byte);
        for (const long limit : kLimits) {
            const std::size_t room = (limit > 0 ? std::min(limit, 255L) : 255) - 8;
            const std::string pattern = TemporaryPattern(name, limit);
            EXPECT_LE(pattern.size(), room + 8) << limit;
            EXPECT_GE(pattern.size(), room + 8 - 3) << limit;
        }
    }
}

} // namespace
} // namespace korva
