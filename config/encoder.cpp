#include "encoder.h"

#include "int_conversion.h"
#include "text_fields.h"
#include "validators.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korva {

namespace {

// The largest value a one-byte number field holds.
constexpr std::int32_t kMaxFieldNumber = 255;

// The message of the first failing check, or nothing when all passed.
using Failure = std::optional<std::string>;

std::string ChannelLabel(std::string_view kind, int index) {
    return std::string(kind) + " " + std::to_string(index + 1);
}

std::string InputLabel(int input) {
    return ChannelLabel("Input", input);
}

std::string OutputLabel(int output) {
    return ChannelLabel("Output", output);
}

struct TextRule {
    bool (*Accepts)(std::string_view);
    std::string_view Allowed; // what the message says is allowed
};

constexpr TextRule kDigitsOnly{IsDigitText, "digits 0-9"};
constexpr TextRule kSmsCharacters{IsSmsText, "digits 0-9, letters a-z and space"};

// Copies the text into its slot, which the cleared image has already zero-filled, so the
// terminator and the bytes behind it are in place. A text too long for the slot is refused
// before anything is copied. The characters are checked after the copy, so a refused text
// stays in the unsealed image like every field before it; such an image is never sent.
template <std::size_t SlotSize>
Failure CopyText(std::string_view text, char (&slot)[SlotSize], const std::string& label,
                 const TextRule& rule) {
    constexpr std::size_t capacity = SlotSize - 1;
    if (text.size() > capacity)
        return label + ": at most " + std::to_string(capacity) + " characters are allowed";
    std::copy(text.begin(), text.end(), slot);
    if (!rule.Accepts(text))
        return label + ": only " + std::string(rule.Allowed) + " are allowed";
    return std::nullopt;
}

// Throws ConversionError when the text is not an integer.
Failure StoreNumber(std::string_view text, std::uint8_t& byte, const std::string& label) {
    const std::int32_t value = StrToInt(text);
    if (value > kMaxFieldNumber)
        return label + " must be less or equal " + std::to_string(kMaxFieldNumber);
    if (value < 0)
        return label + " must be greater or equal 0";
    byte = static_cast<std::uint8_t>(value);
    return std::nullopt;
}

// The list index as its byte: kNoItem (-1) becomes 255, the image's "no item selected".
std::uint8_t IndexByte(int index) {
    return static_cast<std::uint8_t>(index);
}

std::uint8_t NotifyMask(const std::array<bool, kAdminCount>& notify) {
    std::uint8_t mask = 0;
    for (int k = 0; k < kAdminCount; ++k)
        if (notify[k])
            mask |= static_cast<std::uint8_t>(1u << k);
    return mask;
}

// The fields in the order they are checked: the first failure in this order is reported.
Failure Encode(const PageValues& values, ConfigImageLayout& image) {
    if (auto failure = CopyText(values.Pin, image.Pin, "PIN", kDigitsOnly))
        return failure;
    for (int a = 0; a < kAdminCount; ++a)
        if (auto failure = CopyText(values.AdminNumbers[a], image.AdminNumbers[a],
                                    ChannelLabel("Admin number", a), kDigitsOnly))
            return failure;

    for (int i = 0; i < kInputCount; ++i)
        image.Inputs[i].Enabled = IndexByte(values.Inputs[i].Enabled);
    for (int i = 0; i < kInputCount; ++i)
        image.Inputs[i].Type = IndexByte(values.Inputs[i].Type);
    for (int i = 0; i < kInputCount; ++i)
        if (auto failure = StoreNumber(values.Inputs[i].MaxTime, image.Inputs[i].MaxTime,
                                       InputLabel(i) + " Time to Alarm"))
            return failure;
    for (int i = 0; i < kInputCount; ++i)
        image.Inputs[i].NotifyMask = NotifyMask(values.Inputs[i].Notify);
    for (int i = 0; i < kInputCount; ++i)
        if (auto failure = StoreNumber(values.Inputs[i].SmsMax, image.Inputs[i].SmsMax,
                                       InputLabel(i) + " Max. SMS"))
            return failure;
    for (const InputTextField& field : kInputTextFields)
        for (int i = 0; i < kInputCount; ++i)
            if (auto failure =
                    CopyText(values.Inputs[i].*field.Value, image.InputTexts[i].*field.Slot,
                             InputLabel(i) + " " + std::string(field.Caption), kSmsCharacters))
                return failure;

    for (int o = 0; o < kOutputCount; ++o)
        image.Outputs[o].Stability = IndexByte(values.Outputs[o].Stability);
    for (int o = 0; o < kOutputCount; ++o)
        image.Outputs[o].Type = IndexByte(values.Outputs[o].Type);
    for (int o = 0; o < kOutputCount; ++o)
        if (auto failure = StoreNumber(values.Outputs[o].MaxTime, image.Outputs[o].MaxTime,
                                       OutputLabel(o) + " Active time"))
            return failure;
    for (const OutputTextField& field : kOutputTextFields)
        for (int o = 0; o < kOutputCount; ++o)
            if (auto failure =
                    CopyText(values.Outputs[o].*field.Value, image.OutputTexts[o].*field.Slot,
                             OutputLabel(o) + " " + std::string(field.Caption), kSmsCharacters))
                return failure;
    return std::nullopt;
}

} // namespace

EncodeResult EncodeConfigImage(const PageValues& values, ImageBytes& image) {
    ClearImage(image);
    if (auto failure = Encode(values, Layout(image)))
        return {false, std::move(*failure)};
    SealImage(image);
    return {true, {}};
}

} // namespace korva
