#pragma once
// The files a read writes: the configuration file as Save to file writes a new one, and the
// raw image. "-" names standard output.

#include "config/config_image.h"
#include "link/device_list.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva::cli {

// The configuration file for an image read from a module: its text, or when the file cannot
// keep the image exactly, each field it cannot keep with the module's value.
struct ConfigFileOfImage {
    std::string Text;
    std::vector<std::string> Unkept; // FieldsTheFileCannotKeep; Text is empty unless this is
};
ConfigFileOfImage ConfigFileTextOf(const ImageBytes& image);

// Replaces the file atomically; false when it cannot be written.
bool WriteOutputFile(const std::string& path, const std::string& bytes);
bool WriteImageFile(const std::string& path, const ImageBytes& image);

// What stands for the module's serial number in an output name.
inline constexpr std::string_view kSerialField = "{serial}";

// kSerialField in pattern replaced by the module's serial number; a chip without one is named
// by its list position ("pos2"), so that no two modules share a file.
std::string ForModule(std::string pattern, const ListedDevice& device);
// The raw image's name beside a configuration file: its extension replaced by ".bin".
std::string ImageBeside(const std::string& iniPath);

// True when both names lead to one file: the same existing file, or the same path once made
// absolute and resolved through the links that exist.
bool SameFile(const std::string& a, const std::string& b);

} // namespace korva::cli
