#pragma once
// The module's 1024-byte configuration image: its layout, checksum and page split.

#include "config/protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace korva {

using ImageBytes = std::array<std::uint8_t, kImageSize>;

// Text slot widths in bytes, terminator included.
inline constexpr std::size_t kPinSlot = 5;
inline constexpr std::size_t kAdminSlot = 16;
inline constexpr std::size_t kSmsSlot = 25;

#pragma pack(push, 1)
// List bytes hold the index of the list's item (the field table has the items), 255 for none.
struct InputRecord {
    std::uint8_t Enabled;    // list: change notification
    std::uint8_t Type;       // list: contact type
    std::uint8_t SmsMax;     // SMS per hour
    std::uint8_t MaxTime;    // time to alarm, x 100 ms
    std::uint8_t NotifyMask; // bit k: notify administrator number k+1
};

struct OutputRecord {
    std::uint8_t Type;      // list: contact type
    std::uint8_t Stability; // list: stability
    std::uint8_t MaxTime;   // active time, x 100 ms
};

struct InputTextSlots {
    char AlarmSms[kSmsSlot];
    char ReturnSms[kSmsSlot];
};

struct OutputTextSlots {
    char SetSms[kSmsSlot];
    char ClearSms[kSmsSlot];
    char AlarmSms[kSmsSlot];
    char ReturnSms[kSmsSlot];
};

// Bytes 0 to 922 of the image; the rest is unused and zero.
struct ConfigImageLayout {
    std::uint8_t ChecksumLow;
    std::uint8_t ChecksumHigh;
    InputRecord Inputs[8];
    OutputRecord Outputs[4];
    char Pin[kPinSlot];
    char AdminNumbers[4][kAdminSlot];
    InputTextSlots InputTexts[8];
    OutputTextSlots OutputTexts[4];
};
#pragma pack(pop)

static_assert(offsetof(ConfigImageLayout, Inputs) == 2);
static_assert(offsetof(ConfigImageLayout, Outputs) == 42);
static_assert(offsetof(ConfigImageLayout, Pin) == 54);
static_assert(offsetof(ConfigImageLayout, AdminNumbers) == 59);
static_assert(offsetof(ConfigImageLayout, InputTexts) == 123);
static_assert(offsetof(ConfigImageLayout, OutputTexts) == 523);
static_assert(sizeof(ConfigImageLayout) == 923);
static_assert(sizeof(InputRecord) == 5 && sizeof(OutputRecord) == 3);
static_assert(sizeof(InputTextSlots) == 50 && sizeof(OutputTextSlots) == 100);

// The checksum covers bytes 4 to 923: bytes 2 and 3 are outside it, byte 923 is inside.
inline constexpr std::size_t kChecksumFirst = 4;
inline constexpr std::size_t kChecksumEnd = 924;

void ClearImage(ImageBytes& image);
std::uint16_t ImageChecksum(const ImageBytes& image);
void SealImage(ImageBytes& image);
bool VerifyImage(const ImageBytes& image);

// Page p (0 to 31): bytes 32p to 32p+31.
std::span<std::uint8_t, kImagePageSize> ImagePage(ImageBytes& image, std::size_t page);
std::span<const std::uint8_t, kImagePageSize> ImagePage(const ImageBytes& image, std::size_t page);

// Typed views of the image's fields.
ConfigImageLayout& Layout(ImageBytes& image);
const ConfigImageLayout& Layout(const ImageBytes& image);

} // namespace korva
