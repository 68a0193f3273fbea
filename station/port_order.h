#pragma once
// The order of cables by their USB bus-port path, as a person counts the ports: the path's
// numbers compare as numbers ("1-9" before "1-10"), and a port comes before the ports of a hub
// behind it ("1-2" before "1-2.3"). Any text orders, also one that is no path.

#include <compare>
#include <string_view>

namespace korva::station {

std::strong_ordering ComparePorts(std::string_view a, std::string_view b);

} // namespace korva::station
