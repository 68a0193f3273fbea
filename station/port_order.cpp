#include "station/port_order.h"

#include <algorithm>
#include <cstddef>

namespace korva::station {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The run of digits or of other characters that starts at from.
std::string_view RunAt(std::string_view text, std::size_t from) {
    std::size_t end = from;
    const bool digits = IsDigit(text[from]);
    while (end < text.size() && IsDigit(text[end]) == digits)
        ++end;
    return text.substr(from, end - from);
}

// Numbers of any length, without converting them: leading zeros off, then the longer is the
// larger, then digit by digit; equal values with more leading zeros after, so that no two
// texts compare equal unless they are equal.
std::strong_ordering CompareNumbers(std::string_view a, std::string_view b) {
    const std::string_view aValue = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view bValue = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (const auto bySize = aValue.size() <=> bValue.size(); bySize != 0)
        return bySize;
    if (const auto byDigits = aValue <=> bValue; byDigits != 0)
        return byDigits;
    return a.size() <=> b.size();
}

} // namespace

std::strong_ordering ComparePorts(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const std::string_view aRun = RunAt(a, i);
        const std::string_view bRun = RunAt(b, j);
        const bool aNumber = IsDigit(aRun.front());
        const bool bNumber = IsDigit(bRun.front());
        std::strong_ordering order = std::strong_ordering::equal;
        if (aNumber && bNumber)
            order = CompareNumbers(aRun, bRun);
        else if (aNumber != bNumber)
            order = aNumber ? std::strong_ordering::less : std::strong_ordering::greater;
        else
            order = aRun <=> bRun;
        if (order != 0)
            return order;
        i += aRun.size();
        j += bRun.size();
    }
    // The shorter is the port that the longer's hub hangs from.
    return (a.size() - i) <=> (b.size() - j);
}

} // namespace korva::station
