#pragma once
// Why Start cannot be pressed yet, in the words the problems list shows; none when it can.

#include "station/bench.h"

#include <optional>
#include <string>
#include <vector>

namespace korva::station {

// settings as the panel holds them; check of settings.Configuration, none when it was not
// checked; benchConnected: whether the window has a bench to start.
std::vector<std::string> ReasonsNotToStart(const BenchSettings& settings,
                                           const std::optional<ConfigurationCheck>& check,
                                           bool benchConnected);

} // namespace korva::station
