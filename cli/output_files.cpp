#include "cli/output_files.h"

#include "config/decoder.h"
#include "configfile/atomic_file.h"
#include "configfile/config_file.h"

#include <filesystem>

namespace korva::cli {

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

bool WriteOutputFile(const std::string& path, const std::string& bytes, ExistingFile existing) {
    // A file kept is not written through a link: the link is a file that exists.
    if (existing == ExistingFile::Keep)
        return ReplaceFileAtomically(path, bytes, existing);
    const std::optional<std::filesystem::path> target = WriteTarget(path);
    return target && ReplaceFileAtomically(*target, bytes);
}

bool WriteImageFile(const std::string& path, const ImageBytes& image, ExistingFile existing) {
    return WriteOutputFile(path, std::string(image.begin(), image.end()), existing);
}

std::string ImageBeside(const std::string& iniPath) {
    return std::filesystem::path(iniPath).replace_extension(".bin").string();
}

} // namespace korva::cli
