/*
 * Turns the paths a command is given into checked data: a file is read whole, then parsed, encoded
 * or tested, and the caller gets a variant holding either the value or an InputError to show. No
 * device is touched here, so bad input can be refused before a transfer begins. A configuration
 * takes two steps: LoadConfiguration() gives the values with the text they came from, and
 * EncodeConfiguration() makes the image of those values.
 */
#include "cli/input_files.h"

#include "config/encoder.h"
#include "config/int_conversion.h"
#include "configfile/atomic_file.h"
#include "configfile/config_file.h"
#include "configfile/ini_contents.h"
#include "configfile/strict_config_file.h"
#include "firmware/firmware_file.h"

#include <algorithm>

namespace korva::cli {
namespace {

// The whole file; a missing one too is an error, where a configuration file would read as one
// with every key absent.
Loaded<std::string> ReadInput(const std::string& path) {
    FileContents file = ReadWholeFile(path);
    if (file.status != FileReadStatus::Read)
        return InputError{path + ": cannot read the file"};
    return std::move(file.bytes);
}

} // namespace

Loaded<ConfigurationFile> LoadConfiguration(const std::string& path, bool lenient) {
    Loaded<std::string> text = ReadInput(path);
    if (const InputError* error = std::get_if<InputError>(&text))
        return *error;
    ConfigurationFile loaded{std::move(std::get<std::string>(text)), {}};
    // Both loaders work from these contents, so the values and the text kept for the hash come
    // from one read, even if the file changes on disk meanwhile.
    const IniContents contents(loaded.Text);
    if (lenient) {
        loaded.Values = LoadConfigFile(contents);
        return loaded;
    }
    StrictLoadResult result = LoadConfigFileStrict(contents, path);
    if (!result.Values)
        return InputError{result.Error};
    loaded.Values = std::move(*result.Values);
    return loaded;
}

Loaded<ImageBytes> EncodeConfiguration(const std::string& path, const PageValues& values) {
    ImageBytes image{};
    // The encoder refuses values in two ways, by a result that is not Ok or by throwing
    // ConversionError; both become an InputError.
    try {
        const EncodeResult result = EncodeConfigImage(values, image);
        if (!result.Ok)
            return InputError{path + ": " + result.Message};
    } catch (const ConversionError& error) {
        return InputError{path + ": " + error.Message()};
    }
    return image;
}

Loaded<ImageBytes> LoadRawImage(const std::string& path) {
    const Loaded<std::string> bytes = ReadInput(path);
    if (const InputError* error = std::get_if<InputError>(&bytes))
        return *error;
    const std::string& data = std::get<std::string>(bytes);
    // Must come before the copy: ImageBytes has a fixed size, and a longer file would be copied
    // past its end. A file of 1023 bytes is refused too.
    if (data.size() != kImageSize)
        return InputError{path + ": an image has " + std::to_string(kImageSize) +
                          " bytes, this file " + std::to_string(data.size())};
    ImageBytes image{};
    std::ranges::copy(data, image.begin());
    if (!VerifyImage(image))
        return InputError{path + ": the image checksum does not match"};
    return image;
}

Loaded<std::vector<std::uint8_t>> LoadFirmware(const std::string& path) {
    FirmwareFile firmware = ReadFirmwareFile(path);
    if (firmware.Status != FirmwareLoadStatus::Ok)
        return InputError{path + ": " + FirmwareLoadMessage(firmware.Status)};
    return std::move(firmware.Bytes);
}

} // namespace korva::cli
