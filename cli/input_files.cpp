#include "cli/input_files.h"

#include "config/encoder.h"
#include "config/int_conversion.h"
#include "configfile/atomic_file.h"
#include "configfile/config_file.h"
#include "configfile/strict_config_file.h"
#include "firmware/firmware_file.h"

#include <algorithm>

namespace korva::cli {

Loaded<std::vector<std::uint8_t>> ReadInputBytes(const std::string& path) {
    const FileContents contents = ReadWholeFile(path);
    if (contents.status != FileReadStatus::Read)
        return InputError{path + ": cannot read the file"};
    return std::vector<std::uint8_t>(contents.bytes.begin(), contents.bytes.end());
}

Loaded<PageValues> LoadConfiguration(const std::string& path, bool lenient) {
    // A missing file would read as one with every key absent.
    if (const auto bytes = ReadInputBytes(path); std::holds_alternative<InputError>(bytes))
        return std::get<InputError>(bytes);
    const IniFile file(path);
    if (lenient)
        return LoadConfigFile(file);
    StrictLoadResult result = LoadConfigFileStrict(file);
    if (!result.Values)
        return InputError{result.Error};
    return *result.Values;
}

Loaded<ImageBytes> EncodeConfiguration(const std::string& path, const PageValues& values) {
    ImageBytes image{};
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
    const auto bytes = ReadInputBytes(path);
    if (const auto* error = std::get_if<InputError>(&bytes))
        return *error;
    const auto& data = std::get<std::vector<std::uint8_t>>(bytes);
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
    switch (firmware.Status) {
    case FirmwareLoadStatus::Ok:
        return std::move(firmware.Bytes);
    case FirmwareLoadStatus::OpenError:
        return InputError{path + ": File open error."};
    case FirmwareLoadStatus::TooLong:
        return InputError{path + ": Firmware file too long."};
    case FirmwareLoadStatus::Empty:
        return InputError{path + ": Firmware file is empty."};
    }
    return InputError{path + ": File open error."};
}

} // namespace korva::cli
