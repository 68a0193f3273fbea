#pragma once
// The files commands take: a configuration file (strict or lenient) encoded into an image, a
// raw image, a firmware file. A bad one is refused with a message naming it (exit status 2).

#include "config/config_image.h"
#include "config/page_values.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace korva::cli {

struct InputError {
    std::string Message;
};

template <class T> using Loaded = std::variant<T, InputError>;

struct ConfigurationFile {
    std::string Text; // the bytes loaded, for their SHA-256 in the records
    PageValues Values;
};

// The file read once, then its keys from that text.
Loaded<ConfigurationFile> LoadConfiguration(const std::string& path, bool lenient);
// The window's encoder and its messages.
Loaded<ImageBytes> EncodeConfiguration(const std::string& path, const PageValues& values);
// Exactly 1024 bytes with a good checksum.
Loaded<ImageBytes> LoadRawImage(const std::string& path);
// The window's checks and messages.
Loaded<std::vector<std::uint8_t>> LoadFirmware(const std::string& path);

} // namespace korva::cli
