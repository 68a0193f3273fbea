#pragma once
// The files a read writes: the configuration file as Save to file writes a new one, and the
// raw image. "-" names standard output.

#include "config/config_image.h"
#include "configfile/atomic_file.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace korva::cli {

// The configuration file for an image read from a module: its text, or when the file cannot
// keep the image exactly, each field it cannot keep with the module's value.
struct ConfigFileOfImage {
    std::string Text;
    std::vector<std::string> Unkept; // FieldsTheFileCannotKeep; Text is empty unless this is
};
ConfigFileOfImage ConfigFileTextOf(const ImageBytes& image);

// Replaces the file atomically, or with ExistingFile::Keep only creates it; false when it
// cannot be written.
bool WriteOutputFile(const std::string& path, const std::string& bytes,
                     ExistingFile existing = ExistingFile::Replace);
bool WriteImageFile(const std::string& path, const ImageBytes& image,
                    ExistingFile existing = ExistingFile::Replace);

// The raw image's name beside a configuration file: its extension replaced by ".bin".
std::string ImageBeside(const std::string& iniPath);

} // namespace korva::cli
