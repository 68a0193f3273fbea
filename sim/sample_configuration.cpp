/*
 * Fills a configuration image with fixed sample values and seals it. SampleConfiguration clears
 * the image, writes the PIN, administrator numbers and channel records through a typed view of the
 * same bytes, and seals the result last. The constant tables supply one row per channel, and Put
 * copies each text into its fixed-size slot.
 */
#include "sim/sample_configuration.h"

#include "config/page_values.h"

#include <array>
#include <string_view>

namespace korva::sim {
namespace {

struct SampleInput {
    std::uint8_t Enabled;
    std::uint8_t Type;
    std::uint8_t SmsMax;
    std::uint8_t MaxTime;
    std::uint8_t NotifyMask;
    std::string_view AlarmSms;
    std::string_view ReturnSms;
};

struct SampleOutput {
    std::uint8_t Type;
    std::uint8_t Stability;
    std::uint8_t MaxTime;
    std::string_view SetSms;
    std::string_view ClearSms;
    std::string_view AlarmSms;
    std::string_view ReturnSms;
};

constexpr std::string_view kPin = "1234";
constexpr std::array<std::string_view, kAdminCount> kAdminNumbers = {"420601234567", "420777000111",
                                                                     "", ""};

// Row 0 is input 1, so inputs 1, 2 and 5 are the rows whose first value is 1.
constexpr std::array<SampleInput, kInputCount> kInputs = {{
    {1, 0, 3, 20, 0x1, "front door open", "front door closed"},
    {1, 1, 5, 10, 0x3, "window broken", "window ok"},
    {0, 0, 10, 5, 0x0, "garage open", "garage closed"},
    {0, 1, 2, 50, 0x2, "water leak", "water dry"},
    {1, 0, 1, 100, 0xF, "smoke alarm", "smoke cleared"},
    {0, 0, 4, 15, 0x4, "power failure", "power back"},
    {0, 1, 6, 30, 0x8, "freezer warm", "freezer cold"},
    {0, 0, 8, 0, 0x0, "motion hall", "hall quiet"},
}};

constexpr std::array<SampleOutput, kOutputCount> kOutputs = {{
    {0, 1, 0, "heating on", "heating off", "heating started", "heating stopped"},
    {1, 0, 50, "gate open", "gate close", "gate opened", "gate closed"},
    {0, 0, 20, "light on", "light off", "light switched on", "light switched off"},
    {1, 1, 0, "pump on", "pump off", "pump running", "pump stopped"},
}};

// Copies text into a cleared slot, leaving room for the terminator.
template <std::size_t N> void Put(char (&slot)[N], std::string_view text) {
    // string_view::copy writes no terminator and cuts longer text at N - 1 characters, so the slot
    // must already hold zeros: a 4-character PIN leaves the bytes after it as they were.
    text.copy(slot, N - 1);
}

} // namespace

ImageBytes SampleConfiguration() {
    ImageBytes image;
    // Must run before any Put, which relies on the bytes it does not write.
    ClearImage(image);
    ConfigImageLayout& layout = Layout(image);
    Put(layout.Pin, kPin);
    for (int a = 0; a < kAdminCount; ++a)
        Put(layout.AdminNumbers[a], kAdminNumbers[a]);
    for (int i = 0; i < kInputCount; ++i) {
        const SampleInput& in = kInputs[i];
        // Values are assigned by position, so their order must match the layout's members.
        layout.Inputs[i] = {in.Enabled, in.Type, in.SmsMax, in.MaxTime, in.NotifyMask};
        Put(layout.InputTexts[i].AlarmSms, in.AlarmSms);
        Put(layout.InputTexts[i].ReturnSms, in.ReturnSms);
    }
    for (int o = 0; o < kOutputCount; ++o) {
        const SampleOutput& out = kOutputs[o];
        layout.Outputs[o] = {out.Type, out.Stability, out.MaxTime};
        Put(layout.OutputTexts[o].SetSms, out.SetSms);
        Put(layout.OutputTexts[o].ClearSms, out.ClearSms);
        Put(layout.OutputTexts[o].AlarmSms, out.AlarmSms);
        Put(layout.OutputTexts[o].ReturnSms, out.ReturnSms);
    }
    SealImage(image);
    return image;
}

} // namespace korva::sim
