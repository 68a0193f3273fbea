#pragma once
// The files commands take: a configuration file (strict or lenient) encoded into an image, a
// raw image, a firmware file. A bad one is refused with messages naming it (exit status 2).
// Sizes are checked on the open file before it is read.

#include "config/config_image.h"
#include "config/page_values.h"
#include "configfile/file_problem.h"
#include "configfile/ini_file.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace korva {

struct InputError {
    std::vector<std::string> Messages; // every problem found, each naming the file
    std::vector<FileProblem> Problems; // Messages[i] by its place, in the same order
};

template <class T> using Loaded = std::variant<T, InputError>;

struct ConfigurationFile {
    std::string Text; // the bytes loaded, for their SHA-256 in the records
    PageValues Values;
};

// The file read once, then its keys from that text. Strict: every problem of the strict
// reading. Lenient: as the window reads it, but a file without any of the configuration
// file's sections is refused.
Loaded<ConfigurationFile> LoadConfiguration(const std::string& path, bool lenient);
// The window's encoder and its messages; when it refuses the values, the message of every
// field that it would refuse, in page order.
Loaded<ImageBytes> EncodeConfiguration(const std::string& path, const PageValues& values);
// The configuration file loaded as above and encoded into image, as a write checks it.
Loaded<ConfigurationFile> LoadAndEncode(const std::string& path, bool lenient, ImageBytes& image);
// Exactly 1024 bytes with a good checksum.
Loaded<ImageBytes> LoadRawImage(const std::string& path);
// The window's checks and messages.
Loaded<std::vector<std::uint8_t>> LoadFirmware(const std::string& path);

} // namespace korva
