/*
 * Hashes bytes with OpenSSL's one-shot SHA-256 and spells the digest as hexadecimal text; both
 * overloads share one helper.
 */
#include "production/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace korva {
namespace {

std::string Digest(const void* data, std::size_t size) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // A failed digest throws, so no caller records an empty or partial one.
    if (EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits and the terminator; "%02x" keeps leading zeros, so byte 10 gives "0a".
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

} // namespace

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
    return Digest(bytes.data(), bytes.size());
}

std::string Sha256Hex(std::string_view bytes) {
    return Digest(bytes.data(), bytes.size());
}

} // namespace korva
