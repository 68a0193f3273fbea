#include "cli/output_files.h"

#include "config/decoder.h"
#include "configfile/atomic_file.h"
#include "configfile/config_file.h"

#include <filesystem>

namespace korva::cli {
namespace {

std::filesystem::path Resolved(const std::string& name) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(name, error);
    return error ? std::filesystem::absolute(name, error).lexically_normal() : resolved;
}

} // namespace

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

bool WriteOutputFile(const std::string& path, const std::string& bytes) {
    const std::optional<std::filesystem::path> target = WriteTarget(path);
    return target && ReplaceFileAtomically(*target, bytes);
}

bool WriteImageFile(const std::string& path, const ImageBytes& image) {
    return WriteOutputFile(path, std::string(image.begin(), image.end()));
}

std::string ForModule(std::string pattern, const ListedDevice& device) {
    const std::string serial =
        device.Serial.empty() ? "pos" + std::to_string(device.Position) : device.Serial;
    for (std::size_t at = pattern.find(kSerialField); at != std::string::npos;
         at = pattern.find(kSerialField, at + serial.size()))
        pattern.replace(at, kSerialField.size(), serial);
    return pattern;
}

std::string ImageBeside(const std::string& iniPath) {
    return std::filesystem::path(iniPath).replace_extension(".bin").string();
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) || Resolved(a) == Resolved(b);
}

} // namespace korva::cli
