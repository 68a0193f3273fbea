#pragma once
// The files a read writes: the configuration file as Save to file writes a new one, and the
// raw image. "-" names standard output.

#include "config/config_image.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

// The configuration file for an image read from a module: its text, or when the file cannot
// keep the image exactly, each field it cannot keep with the module's value.
struct ConfigFileOfImage {
    std::string Text;
    std::vector<std::string> Unkept; // FieldsTheFileCannotKeep; Text is empty unless this is
};
ConfigFileOfImage ConfigFileTextOf(const ImageBytes& image);

// The image as the bytes of its file.
std::string_view ImageFileBytes(const ImageBytes& image);

// The raw image's name beside a configuration file: its extension replaced by ".bin".
std::string ImageBeside(const std::string& iniPath);

} // namespace korva
