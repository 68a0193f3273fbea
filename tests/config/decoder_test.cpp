/*
 * Checks that decoding turns a configuration image back into page values, and that it is the
 * inverse of encoding. The fixture tests start from the encoded default pages, overwrite single
 * bytes through the layout and decode the result; they do not seal the image again, so decoding
 * has to work without a matching checksum. The last test sends random pages through encoder,
 * decoder and encoder again, and compares both the values and the bytes.
 */
#include "config/decoder.h"

#include "config/encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace korva {
namespace {

class DecodeConfigImageTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EncodeConfigImage(DefaultPageValues(), image).Ok()); }

    PageValues Decoded() const {
        PageValues values;
        DecodeConfigImage(image, values);
        return values;
    }

    ImageBytes image{};
    // A view into image, not a copy: what a test writes here is what Decoded reads. It is bound to
    // image and so is declared after it.
    ConfigImageLayout& layout = Layout(image);
};

TEST_F(DecodeConfigImageTest, DefaultImageGivesTheDefaultPages) {
    EXPECT_EQ(Decoded(), DefaultPageValues());
}

TEST_F(DecodeConfigImageTest, ListByteThatIsNoItemSelectsNothing) {
    layout.Inputs[0].Enabled = 1;
    // The lists tested here have items 0 and 1, so 2 is the first byte that names no item.
    layout.Inputs[1].Enabled = 2;
    layout.Inputs[7].Type = 255;
    layout.Outputs[0].Stability = 2;
    layout.Outputs[3].Type = 128;
    const PageValues values = Decoded();
    EXPECT_EQ(values.Inputs[0].Enabled, 1);
    EXPECT_EQ(values.Inputs[1].Enabled, kNoItem);
    EXPECT_EQ(values.Inputs[7].Type, kNoItem);
    EXPECT_EQ(values.Outputs[0].Stability, kNoItem);
    EXPECT_EQ(values.Outputs[0].Type, 0);
    EXPECT_EQ(values.Outputs[3].Type, kNoItem);
}

TEST_F(DecodeConfigImageTest, NotifyMaskTicksBitsZeroToThreeOnly) {
    // Only the low four bits count. 240 has none of them and ticks nothing, 0xF5 gives the same
    // ticks as 5, and 0x8A leaves binary 1010, which ticks the second and fourth.
    const std::uint8_t masks[kInputCount] = {15, 240, 5, 0xF5, 8, 0, 1, 0x8A};
    const std::array<bool, 4> ticks[kInputCount] = {
        {true, true, true, true},    {false, false, false, false}, {true, false, true, false},
        {true, false, true, false},  {false, false, false, true},  {false, false, false, false},
        {true, false, false, false}, {false, true, false, true}};
    for (int i = 0; i < kInputCount; ++i)
        layout.Inputs[i].NotifyMask = masks[i];
    const PageValues values = Decoded();
    for (int i = 0; i < kInputCount; ++i)
        EXPECT_EQ(values.Inputs[i].Notify, ticks[i]) << "input " << i + 1;
}

TEST_F(DecodeConfigImageTest, NumbersArePlainDecimal) {
    layout.Inputs[0].MaxTime = 0;
    layout.Inputs[1].MaxTime = 255;
    layout.Inputs[2].SmsMax = 7;
    layout.Outputs[3].MaxTime = 100;
    const PageValues values = Decoded();
    EXPECT_EQ(values.Inputs[0].MaxTime, "0");
    EXPECT_EQ(values.Inputs[1].MaxTime, "255");
    EXPECT_EQ(values.Inputs[2].SmsMax, "7");
    EXPECT_EQ(values.Outputs[3].MaxTime, "100");
}

TEST_F(DecodeConfigImageTest, TextEndsAtItsZeroByteOrItsSlotEnd) {
    // Fills the slot with no zero byte, so the text has to end at the slot's fifth and last
    // character.
    std::memset(layout.Pin, '7', kPinSlot);
    // Three bytes, because the closing zero is copied along and ends the text before the older
    // content.
    std::memcpy(layout.AdminNumbers[0], "48", 3);
    std::memset(layout.InputTexts[0].AlarmSms, 'A', kSmsSlot); // shown unchanged, capitals too
    std::memset(layout.OutputTexts[3].ReturnSms, 'z', kSmsSlot);
    // A decoder that ran past the full slot above would pick up this letter.
    image[923] = 'y'; // past the last slot
    // Seven bytes including the zero in the middle; what follows it must not appear in the text.
    std::memcpy(layout.OutputTexts[1].SetSms, "on\0junk", 7);
    std::memset(layout.InputTexts[4].ReturnSms, 0, kSmsSlot);

    const PageValues values = Decoded();
    EXPECT_EQ(values.Pin, "77777");
    EXPECT_EQ(values.AdminNumbers[0], "48");
    EXPECT_EQ(values.Inputs[0].AlarmSms, std::string(kSmsSlot, 'A'));
    EXPECT_EQ(values.Inputs[0].ReturnSms, "return input 1");
    EXPECT_EQ(values.Outputs[3].ReturnSms, std::string(kSmsSlot, 'z'));
    EXPECT_EQ(values.Outputs[1].SetSms, "on");
    EXPECT_EQ(values.Inputs[4].ReturnSms, "");
}

// Valid page values with numbers typed in the forms the conversion accepts, together with
// the values a decode must give back: numbers in plain decimal.
class RandomPages {
public:
    explicit RandomPages(std::uint32_t seed) : random_(seed) {}

    // The two results are alike except for the numbers, where typed holds some accepted spelling
    // and expected the plain decimal. Texts are at most one character shorter than their slot,
    // which leaves room for the closing zero.
    std::pair<PageValues, PageValues> Next() {
        PageValues typed, expected;
        typed.Pin = expected.Pin = Text(kPinSlot - 1, kDigits);
        for (int a = 0; a < kAdminCount; ++a)
            typed.AdminNumbers[a] = expected.AdminNumbers[a] = Text(kAdminSlot - 1, kDigits);
        for (int i = 0; i < kInputCount; ++i) {
            InputValues& in = typed.Inputs[i];
            in.Enabled = Index();
            in.Type = Index();
            for (bool& tick : in.Notify)
                tick = Pick(2) == 1;
            in.AlarmSms = Text(kSmsSlot - 1, kSmsCharacters);
            in.ReturnSms = Text(kSmsSlot - 1, kSmsCharacters);
            // Copies the list choices, ticks and texts; the number fields are still empty here and
            // are filled on both sides by the calls below.
            expected.Inputs[i] = in;
            Number(in.MaxTime, expected.Inputs[i].MaxTime);
            Number(in.SmsMax, expected.Inputs[i].SmsMax);
        }
        for (int o = 0; o < kOutputCount; ++o) {
            OutputValues& out = typed.Outputs[o];
            out.Stability = Index();
            out.Type = Index();
            for (std::string* text : {&out.SetSms, &out.ClearSms, &out.AlarmSms, &out.ReturnSms})
                *text = Text(kSmsSlot - 1, kSmsCharacters);
            expected.Outputs[o] = out;
            Number(out.MaxTime, expected.Outputs[o].MaxTime);
        }
        return {typed, expected};
    }

private:
    static constexpr std::string_view kDigits = "0123456789";
    static constexpr std::string_view kSmsCharacters = "0123456789abcdefghijklmnopqrstuvwxyz ";

    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

    int Index() { return Pick(3) - 1; } // kNoItem, 0 or 1

    std::string Text(std::size_t maxLength, std::string_view alphabet) {
        // The length runs from 0 to maxLength inclusive, so empty texts occur as well.
        std::string text(Pick(static_cast<int>(maxLength) + 1), ' ');
        for (char& c : text)
            c = alphabet[Pick(static_cast<int>(alphabet.size()))];
        return text;
    }

    // For the value 26 the forms are 26, 0026, 26 after two spaces, +26, 0x1A and $1A, and
    // expected is 26 for each of them.
    void Number(std::string& typed, std::string& expected) {
        const int value = Pick(256);
        expected = std::to_string(value);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", value);
        const std::string forms[] = {
            expected,       "00" + expected,         "  " + expected,
            "+" + expected, std::string("0x") + hex, std::string("$") + hex};
        typed = forms[Pick(std::size(forms))];
    }

    std::mt19937 random_;
};

TEST(EncodeThenDecode, GivesBackWhatWasEncoded) {
    // A fixed seed repeats the same pages at each run, so the iteration number in a failure is
    // enough to find it again.
    RandomPages pages(20240611);
    for (int iteration = 0; iteration < 300; ++iteration) {
        const auto [typed, expected] = pages.Next();
        ImageBytes image;
        // Starts from a different filling in nearly each round. The last comparison is with an
        // image that started as zeros, so a byte the encoder left unwritten would show as a
        // difference.
        image.fill(static_cast<std::uint8_t>(iteration));
        const EncodeResult result = EncodeConfigImage(typed, image);
        ASSERT_TRUE(result.Ok()) << result.Message;
        ASSERT_TRUE(VerifyImage(image));

        PageValues decoded = pages.Next().first; // stale content must all be replaced
        DecodeConfigImage(image, decoded);
        ASSERT_EQ(decoded, expected) << "iteration " << iteration;

        ImageBytes again{};
        ASSERT_TRUE(EncodeConfigImage(decoded, again).Ok());
        ASSERT_EQ(again, image) << "iteration " << iteration;
    }
}

} // namespace
} // namespace korva
