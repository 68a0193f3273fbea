#pragma once
// SHA-256 of what a command wrote or read, for the records that trace it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korva {

// Lower-case hexadecimal digest.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);
std::string Sha256Hex(std::string_view bytes);

} // namespace korva
