#include "production/input_files.h"

#include "config/encoder.h"
#include "config/field_table.h"
#include "configfile/atomic_file.h"
#include "configfile/config_file.h"
#include "configfile/ini_contents.h"
#include "configfile/strict_config_file.h"
#include "firmware/firmware_file.h"

#include <algorithm>
#include <type_traits>

namespace korva {
namespace {

// Problems whose lines name the file only: "<file>: <what>".
InputError FileError(std::vector<FileProblem> problems) {
    InputError error;
    for (const FileProblem& problem : problems)
        error.Messages.push_back(problem.File + ": " + problem.What);
    error.Problems = std::move(problems);
    return error;
}

InputError Refused(const std::string& path, const std::string& what) {
    return FileError({{path, {}, {}, what}});
}

// The whole file, at most maxSize bytes (a larger one is refused with limit, which says so);
// a missing one too is an error, where a configuration file would read as one with every key
// absent.
Loaded<std::string> ReadInput(const std::string& path, std::uintmax_t maxSize,
                              const std::string& limit) {
    FileContents file = ReadWholeFile(path, maxSize);
    if (file.Status == FileReadStatus::TooLarge)
        return Refused(path, limit + ", this file " + std::to_string(file.Size));
    if (file.Status != FileReadStatus::Read)
        return Refused(path, "cannot read the file");
    return std::move(file.Bytes);
}

// The encoder's message, or nothing when it takes the values.
std::optional<std::string> EncodeMessage(const PageValues& values) {
    ImageBytes image{};
    EncodeResult result = EncodeConfigImage(values, image);
    if (result.Ok())
        return std::nullopt;
    return std::move(result.Message);
}

// The field's value in from copied into to.
void CopyField(const Field& field, const PageValues& from, PageValues& to) {
    const ConstFieldRef source = field.Of(from);
    std::visit(
        [&source](auto* target) {
            using Value = std::remove_pointer_t<decltype(target)>;
            *target = *std::get<const Value*>(source);
        },
        field.Of(to));
}

// The encoder stops at the first field it refuses. Each field is tried alone among start-up
// values, which it takes, so that every refused field is named, and placed by its section and
// key; the encoder's own first message leads should it refuse something no single field shows.
InputError EveryEncodeFailure(const std::string& path, const std::string& firstFailure,
                              const PageValues& values) {
    std::vector<FileProblem> failures;
    const auto known = [&failures](const std::string& failure) {
        return std::ranges::find(failures, failure, &FileProblem::What) != failures.end();
    };
    const PageValues defaults = DefaultPageValues();
    for (const Field& field : Fields()) {
        PageValues alone = defaults;
        CopyField(field, values, alone);
        if (std::optional<std::string> failure = EncodeMessage(alone); failure && !known(*failure))
            failures.push_back({path, field.Section, field.Key, std::move(*failure)});
    }
    if (!known(firstFailure))
        failures.insert(failures.begin(), {path, {}, {}, firstFailure});
    return FileError(std::move(failures));
}

} // namespace

Loaded<ConfigurationFile> LoadConfiguration(const std::string& path, bool lenient) {
    Loaded<std::string> text = ReadInput(path, kMaxConfigFileSize,
                                         "a configuration file has at most " +
                                             std::to_string(kMaxConfigFileSize) + " bytes");
    if (const InputError* error = std::get_if<InputError>(&text))
        return *error;
    ConfigurationFile loaded{std::move(std::get<std::string>(text)), {}};
    const IniContents contents(loaded.Text);
    if (lenient) {
        if (!HoldsConfigSection(contents))
            return Refused(path, "no section of a configuration file ([SIM], [INPUT1]..[INPUT8], "
                                 "[OUTPUT1]..[OUTPUT4])");
        loaded.Values = LoadConfigFile(contents);
        return loaded;
    }
    StrictLoadResult result = LoadConfigFileStrict(contents, path);
    if (!result.Values)
        return InputError{std::move(result.Errors), std::move(result.Problems)};
    loaded.Values = std::move(*result.Values);
    return loaded;
}

Loaded<ImageBytes> EncodeConfiguration(const std::string& path, const PageValues& values) {
    ImageBytes image{};
    const EncodeResult result = EncodeConfigImage(values, image);
    if (result.Ok())
        return image;
    return EveryEncodeFailure(path, result.Message, values);
}

Loaded<ConfigurationFile> LoadAndEncode(const std::string& path, bool lenient, ImageBytes& image) {
    auto file = LoadConfiguration(path, lenient);
    if (const InputError* error = std::get_if<InputError>(&file))
        return *error;
    const auto encoded = EncodeConfiguration(path, std::get<ConfigurationFile>(file).Values);
    if (const InputError* error = std::get_if<InputError>(&encoded))
        return *error;
    image = std::get<ImageBytes>(encoded);
    return file;
}

Loaded<ImageBytes> LoadRawImage(const std::string& path) {
    const std::string limit = "an image has " + std::to_string(kImageSize) + " bytes";
    const Loaded<std::string> bytes = ReadInput(path, kImageSize, limit);
    if (const InputError* error = std::get_if<InputError>(&bytes))
        return *error;
    const std::string& data = std::get<std::string>(bytes);
    if (data.size() != kImageSize)
        return Refused(path, limit + ", this file " + std::to_string(data.size()));
    ImageBytes image{};
    std::ranges::copy(data, image.begin());
    if (!VerifyImage(image))
        return Refused(path, "the image checksum does not match");
    return image;
}

Loaded<std::vector<std::uint8_t>> LoadFirmware(const std::string& path) {
    FirmwareFile firmware = ReadFirmwareFile(path);
    if (firmware.Status != FirmwareLoadStatus::Ok)
        return Refused(path, FirmwareLoadMessage(firmware.Status));
    return std::move(firmware.Bytes);
}

} // namespace korva
