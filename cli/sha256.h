#pragma once
// SHA-256 of what a command wrote or read, for the records that trace it.

#include <cstdint>
#include <span>
#include <string>

namespace korva::cli {

// Lower-case hexadecimal digest.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

} // namespace korva::cli
