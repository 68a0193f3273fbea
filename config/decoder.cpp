#include "decoder.h"

#include "text_fields.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace korva {

namespace {

// Every drop-down list of the pages has two items, indices 0 and 1.
constexpr int kListItemCount = 2;

int ListIndex(std::uint8_t byte) {
    return byte < kListItemCount ? byte : kNoItem;
}

std::string NumberText(std::uint8_t byte) {
    return std::to_string(byte);
}

// A slot filled to its last byte without a terminator still ends there.
template <std::size_t SlotSize> std::string SlotText(const char (&slot)[SlotSize]) {
    return std::string(slot, std::find(slot, slot + SlotSize, '\0'));
}

} // namespace

void DecodeConfigImage(const ImageBytes& bytes, PageValues& values) {
    const ConfigImageLayout& image = Layout(bytes);

    values.Pin = SlotText(image.Pin);
    for (int a = 0; a < kAdminCount; ++a)
        values.AdminNumbers[a] = SlotText(image.AdminNumbers[a]);

    for (int i = 0; i < kInputCount; ++i)
        values.Inputs[i].Enabled = ListIndex(image.Inputs[i].Enabled);
    for (int i = 0; i < kInputCount; ++i)
        values.Inputs[i].Type = ListIndex(image.Inputs[i].Type);
    for (int i = 0; i < kInputCount; ++i)
        values.Inputs[i].MaxTime = NumberText(image.Inputs[i].MaxTime);
    for (int k = 0; k < kAdminCount; ++k)
        for (int i = 0; i < kInputCount; ++i)
            values.Inputs[i].Notify[k] = (image.Inputs[i].NotifyMask >> k) & 1u;
    for (int i = 0; i < kInputCount; ++i)
        values.Inputs[i].SmsMax = NumberText(image.Inputs[i].SmsMax);
    for (const InputTextField& field : kInputTextFields)
        for (int i = 0; i < kInputCount; ++i)
            values.Inputs[i].*field.Value = SlotText(image.InputTexts[i].*field.Slot);

    for (int o = 0; o < kOutputCount; ++o)
        values.Outputs[o].Stability = ListIndex(image.Outputs[o].Stability);
    for (int o = 0; o < kOutputCount; ++o)
        values.Outputs[o].Type = ListIndex(image.Outputs[o].Type);
    for (int o = 0; o < kOutputCount; ++o)
        values.Outputs[o].MaxTime = NumberText(image.Outputs[o].MaxTime);
    for (const OutputTextField& field : kOutputTextFields)
        for (int o = 0; o < kOutputCount; ++o)
            values.Outputs[o].*field.Value = SlotText(image.OutputTexts[o].*field.Slot);
}

} // namespace korva
