#pragma once
// Reading a firmware file: raw bytes, no header, at most 32768 bytes (256 pages of 128).

#include "config/protocol.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korva {

enum class FirmwareLoadStatus {
    Ok,
    OpenError, // missing, unreadable, not a regular file, or a read that failed
    TooLong,   // more than kFirmwareImageSize bytes
    Empty,     // no bytes: there is nothing to upload
};

struct FirmwareFile {
    FirmwareLoadStatus Status = FirmwareLoadStatus::OpenError;
    std::vector<std::uint8_t> Bytes; // the whole file when Status is Ok
};

FirmwareFile ReadFirmwareFile(const std::string& path);

// What the window and korva-cli tell a user about a file that did not load: "File open error.",
// "Firmware file too long.", "Firmware file is empty."; empty for Ok.
const char* FirmwareLoadMessage(FirmwareLoadStatus status);

} // namespace korva
