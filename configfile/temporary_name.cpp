#include "configfile/temporary_name.h"

#include <algorithm>
#include <cstddef>

namespace korva {
namespace {

constexpr std::string_view kSuffix = ".XXXXXX";
constexpr std::size_t kLongestSequence = 4;

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence a lead byte begins (1 for any other byte).
std::size_t SequenceLength(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Where to cut text to at most limit bytes: before the sequence that would be left incomplete.
std::size_t CutAt(std::string_view text, std::size_t limit) {
    if (limit >= text.size())
        return text.size();
    for (std::size_t back = 1; back < kLongestSequence && back <= limit; ++back) {
        const auto byte = static_cast<unsigned char>(text[limit - back]);
        if (!IsContinuation(byte))
            return SequenceLength(byte) > back ? limit - back : limit;
    }
    return limit;
}

} // namespace

std::string TemporaryPattern(std::string_view fileName, long nameMax) {
    const long limit = nameMax > 0 ? std::min(nameMax, kLongestNameTaken) : kLongestNameTaken;
    const long room = limit - 1 - static_cast<long>(kSuffix.size());
    const std::size_t kept = CutAt(fileName, static_cast<std::size_t>(std::max(room, 0L)));
    return "." + std::string(fileName.substr(0, kept)) + std::string(kSuffix);
}

} // namespace korva
