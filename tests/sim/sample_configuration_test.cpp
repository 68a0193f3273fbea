/*
 * Checks the sample configuration image in two ways. The first test verifies its seal and then
 * walks the layout field by field, holding flags to their ranges, text slots to their allowed
 * characters and padding, and the bytes behind the layout to zero. The second compares its texts
 * with the start-up defaults, so that the two can be told apart by content.
 */
#include "config/config_image.h"
#include "config/protocol.h"
#include "sim/sample_configuration.h"

#include "config/page_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace korva::sim {
namespace {

// The width bounds the search, so a slot without a terminator gives a view of the full width
// instead of running into the next field.
std::string_view Text(const char* slot, std::size_t width) {
    return std::string_view(slot, strnlen(slot, width));
}

// The slot holds its text, a terminator and zeros only.
void ExpectSlot(const char* slot, std::size_t width, bool digitsOnly) {
    const std::string_view text = Text(slot, width);
    // A length equal to the width means no terminator was found. The ASSERT leaves only this
    // helper; the calling test goes on with its other slots.
    ASSERT_LT(text.size(), width) << "no terminator";
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        // Capitals and punctuation fail as well, not just control bytes.
        const bool letterOrBlank = (c >= 'a' && c <= 'z') || c == ' ';
        EXPECT_TRUE(digit || (!digitsOnly && letterOrBlank)) << "'" << text << "'";
    }
    for (std::size_t i = text.size(); i < width; ++i)
        EXPECT_EQ(slot[i], 0) << "'" << text << "' byte " << i;
}

TEST(SampleConfiguration, IsSealedAndHoldsOnlyWhatTheConfiguratorWrites) {
    const ImageBytes image = SampleConfiguration();
    EXPECT_TRUE(VerifyImage(image));
    const ConfigImageLayout& layout = Layout(image);

    ExpectSlot(layout.Pin, kPinSlot, true);
    for (const auto& number : layout.AdminNumbers)
        ExpectSlot(number, kAdminSlot, true);
    for (int i = 0; i < kInputCount; ++i) {
        const InputRecord& in = layout.Inputs[i];
        EXPECT_LE(in.Enabled, 1);
        EXPECT_LE(in.Type, 1);
        // Only the low four bits may be set.
        EXPECT_LE(in.NotifyMask, 0x0F);
        ExpectSlot(layout.InputTexts[i].AlarmSms, kSmsSlot, false);
        ExpectSlot(layout.InputTexts[i].ReturnSms, kSmsSlot, false);
    }
    for (int o = 0; o < kOutputCount; ++o) {
        EXPECT_LE(layout.Outputs[o].Type, 1);
        EXPECT_LE(layout.Outputs[o].Stability, 1);
        for (const char* slot : {layout.OutputTexts[o].SetSms, layout.OutputTexts[o].ClearSms,
                                 layout.OutputTexts[o].AlarmSms, layout.OutputTexts[o].ReturnSms})
            ExpectSlot(slot, kSmsSlot, false);
    }
    for (std::size_t i = sizeof(ConfigImageLayout); i < kImageSize; ++i)
        EXPECT_EQ(image[i], 0) << "unused byte " << i;
}

TEST(SampleConfiguration, DiffersFromTheStartUpPages) {
    const ImageBytes image = SampleConfiguration();
    const ConfigImageLayout& layout = Layout(image);
    const PageValues defaults = DefaultPageValues();
    EXPECT_EQ(Text(layout.Pin, kPinSlot), "1234");
    // Only the first number has to differ; the others are not compared.
    EXPECT_NE(Text(layout.AdminNumbers[0], kAdminSlot), defaults.AdminNumbers[0]);
    int enabled = 0;
    for (int i = 0; i < kInputCount; ++i) {
        // Adds up flags of 0 or 1, so the check after the loop asks for at least one enabled
        // input.
        enabled += layout.Inputs[i].Enabled;
        EXPECT_NE(Text(layout.InputTexts[i].AlarmSms, kSmsSlot), defaults.Inputs[i].AlarmSms);
        EXPECT_NE(Text(layout.InputTexts[i].ReturnSms, kSmsSlot), defaults.Inputs[i].ReturnSms);
    }
    EXPECT_GT(enabled, 0);
    for (int o = 0; o < kOutputCount; ++o)
        EXPECT_NE(Text(layout.OutputTexts[o].SetSms, kSmsSlot), defaults.Outputs[o].SetSms);
}

} // namespace
} // namespace korva::sim
