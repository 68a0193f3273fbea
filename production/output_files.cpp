#include "production/output_files.h"

#include "config/decoder.h"
#include "configfile/config_file.h"

#include <filesystem>

namespace korva {

ConfigFileOfImage ConfigFileTextOf(const ImageBytes& image) {
    ConfigFileOfImage file{{}, FieldsTheFileCannotKeep(image)};
    if (!file.Unkept.empty())
        return file;
    PageValues values;
    DecodeConfigImage(image, values);
    // A decoded number is always decimal, and no text left holds a line feed.
    file.Text = ConfigFileText(values).value();
    return file;
}

std::string_view ImageFileBytes(const ImageBytes& image) {
    return {reinterpret_cast<const char*>(image.data()), image.size()};
}

std::string ImageBeside(const std::string& iniPath) {
    return std::filesystem::path(iniPath).replace_extension(".bin").string();
}

} // namespace korva
