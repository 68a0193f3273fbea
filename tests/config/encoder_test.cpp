/*
 * Checks how a set of page values becomes a byte image, and which message comes back when a value
 * cannot be stored. The tests start from DefaultPageValues, change some values, call
 * EncodeConfigImage and look at the bytes, either by absolute index or through the struct view
 * that Layout gives of the same bytes. Successful builds fix the record order, the notify bits,
 * the text slots and the zero tail. Failed builds fix the order of the checks, since the encoder
 * stops at the first bad value and leaves the two checksum bytes at zero.
 */
#include "config/encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace korva {
namespace {

// Takes the slot by its size and not up to the first zero, so a comparison also covers the
// terminator and the padding. A size larger than the slot would read into whatever follows it.
std::string SlotString(const char* slot, std::size_t size) {
    return std::string(slot, size);
}

TEST(EncodeConfigImage, DefaultPagesGiveTheKnownImage) {
    ImageBytes image{};
    const EncodeResult result = EncodeConfigImage(DefaultPageValues(), image);
    ASSERT_TRUE(result.Ok()) << result.Message;
    // 35584 is 0x8B00, and the next two checks show it stored low byte first, 0x00 then 0x8B. The
    // number depends on the default texts and on the layout, so expect it to move when either is
    // changed on purpose.
    EXPECT_EQ(ImageChecksum(image), 35584);
    EXPECT_EQ(image[0], 0x00);
    EXPECT_EQ(image[1], 0x8B);
    EXPECT_TRUE(VerifyImage(image));

    const ConfigImageLayout& layout = Layout(image);
    for (int i = 0; i < kInputCount; ++i) {
        const InputRecord& in = layout.Inputs[i];
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // macro arguments.
        EXPECT_EQ((std::array{in.Enabled, in.Type, in.SmsMax, in.MaxTime, in.NotifyMask}),
                  (std::array<std::uint8_t, 5>{0, 0, 10, 5, 0}));
    }
    EXPECT_STREQ(layout.InputTexts[7].ReturnSms, "return input 8");
    EXPECT_STREQ(layout.OutputTexts[3].SetSms, "set4");
    EXPECT_EQ(SlotString(layout.Pin, kPinSlot), std::string(kPinSlot, '\0'));
    for (std::size_t i = sizeof(ConfigImageLayout); i < kImageSize; ++i)
        EXPECT_EQ(image[i], 0) << "byte " << i;
}

TEST(EncodeConfigImage, SecondItemsAndAllTicksFillTheRecords) {
    PageValues values = DefaultPageValues();
    for (InputValues& in : values.Inputs) {
        in.Enabled = 1;
        in.Type = 1;
        in.Notify = {true, true, true, true};
    }
    // Input 5 gets the two ends of the byte range, 255 for the time and 0 for the SMS limit, so
    // swapping these neighbouring bytes would show.
    values.Inputs[4].MaxTime = "255";
    values.Inputs[4].SmsMax = "0";
    for (OutputValues& out : values.Outputs) {
        out.Stability = 1;
        out.Type = 1;
    }
    ImageBytes image{};
    ASSERT_TRUE(EncodeConfigImage(values, image).Ok());
    const ConfigImageLayout& layout = Layout(image);
    for (int i = 0; i < kInputCount; ++i) {
        const InputRecord& in = layout.Inputs[i];
        // Typed as bytes here, because a plain int variable inside the braces of the expected
        // array would be a narrowing conversion and would not compile.
        const std::uint8_t sms = i == 4 ? 0 : 10, time = i == 4 ? 255 : 5;
        EXPECT_EQ((std::array{in.Enabled, in.Type, in.SmsMax, in.MaxTime, in.NotifyMask}),
                  (std::array<std::uint8_t, 5>{1, 1, sms, time, 15}));
    }
    for (const OutputRecord& out : layout.Outputs)
        EXPECT_EQ((std::array{out.Type, out.Stability, out.MaxTime}),
                  (std::array<std::uint8_t, 3>{1, 1, 10}));
}

TEST(EncodeConfigImage, OutputRecordHoldsTypeBeforeStability) {
    PageValues values = DefaultPageValues();
    values.Outputs[1].Stability = 1; // page order: stability first
    values.Outputs[1].MaxTime = "0x20";
    ImageBytes image{};
    ASSERT_TRUE(EncodeConfigImage(values, image).Ok());
    // Output records are three bytes long and start at 42, after two checksum bytes and eight
    // input records of five bytes. Output 2 therefore starts at 42 + 3 = 45.
    EXPECT_EQ(image[45], 0); // type
    EXPECT_EQ(image[46], 1); // stability
    EXPECT_EQ(image[47], 32);
}

TEST(EncodeConfigImage, NotifyMaskHasOneBitPerAdminNumber) {
    PageValues values = DefaultPageValues();
    values.Inputs[0].Notify = {true, true, true, true};
    // Tick n sets bit n - 1: the third tick alone gives 4, all four give 1 + 2 + 4 + 8 = 15. Input
    // 1's record is bytes 2 to 6 and input 2's is 7 to 11, with the mask last.
    values.Inputs[1].Notify = {false, false, true, false};
    ImageBytes image{};
    ASSERT_TRUE(EncodeConfigImage(values, image).Ok());
    EXPECT_EQ(image[6], 15);
    EXPECT_EQ(image[11], 4);
}

TEST(EncodeConfigImage, NoItemSelectedStores255) {
    PageValues values = DefaultPageValues();
    values.Inputs[0].Enabled = kNoItem;
    values.Inputs[7].Type = kNoItem;
    values.Outputs[3].Stability = kNoItem;
    values.Outputs[0].Type = kNoItem;
    ImageBytes image{};
    ASSERT_TRUE(EncodeConfigImage(values, image).Ok());
    // A list without a selection is no error. The bytes are Enabled of input 1 (2), Type of input
    // 8 (2 + 7 * 5 + 1 = 38), stability of output 4 (42 + 3 * 3 + 1 = 52) and type of output 1
    // (42).
    EXPECT_EQ(image[2], 255);
    EXPECT_EQ(image[38], 255);
    EXPECT_EQ(image[52], 255);
    EXPECT_EQ(image[42], 255);
}

TEST(EncodeConfigImage, FullLengthTextsFillTheirSlotsUpToTheTerminator) {
    PageValues values = DefaultPageValues();
    values.Pin = "1234";
    values.AdminNumbers[3] = "486012345678901";
    values.Inputs[2].AlarmSms = std::string(24, 'z');
    values.Outputs[3].ReturnSms = std::string(24, ' ');
    ImageBytes image{};
    ASSERT_TRUE(EncodeConfigImage(values, image).Ok());
    const ConfigImageLayout& layout = Layout(image);
    // The length is passed because the text holds a zero; without it the string would end after
    // four characters and not equal the five-byte slot.
    EXPECT_EQ(SlotString(layout.Pin, kPinSlot), std::string("1234\0", 5));
    EXPECT_EQ(SlotString(layout.AdminNumbers[3], kAdminSlot), std::string("486012345678901\0", 16));
    EXPECT_EQ(SlotString(layout.InputTexts[2].AlarmSms, kSmsSlot), std::string(24, 'z') + '\0');
    EXPECT_STREQ(layout.InputTexts[2].ReturnSms, "return input 3");
    EXPECT_EQ(SlotString(layout.OutputTexts[3].ReturnSms, kSmsSlot), std::string(24, ' ') + '\0');
    // The last slot ends at byte 922, so this is the first byte after the struct; a space copied
    // too far would show here.
    EXPECT_EQ(image[923], 0);
}

TEST(EncodeConfigImage, EmptyTextsLeaveTheirSlotsZero) {
    PageValues values = DefaultPageValues();
    values.Inputs[0].AlarmSms.clear();
    ImageBytes image;
    // With this fill, the zeros found in the empty slots must come from the encoder and not from
    // the image's starting state.
    image.fill(0xAA);
    ASSERT_TRUE(EncodeConfigImage(values, image).Ok());
    const ConfigImageLayout& layout = Layout(image);
    EXPECT_EQ(SlotString(layout.InputTexts[0].AlarmSms, kSmsSlot), std::string(kSmsSlot, '\0'));
    for (const auto& number : layout.AdminNumbers)
        EXPECT_EQ(SlotString(number, kAdminSlot), std::string(kAdminSlot, '\0'));
}

TEST(EncodeConfigImage, BuildsDoNotDependOnWhatTheImageHeldBefore) {
    PageValues other = DefaultPageValues();
    other.Pin = "9999";
    other.Inputs[3].Notify = {true, false, true, true};
    other.Outputs[2].SetSms = std::string(24, 'q');

    ImageBytes fresh{};
    ASSERT_TRUE(EncodeConfigImage(DefaultPageValues(), fresh).Ok());

    ImageBytes reused;
    reused.fill(0xFF);
    ASSERT_TRUE(EncodeConfigImage(DefaultPageValues(), reused).Ok());
    EXPECT_EQ(reused, fresh);

    ASSERT_TRUE(EncodeConfigImage(other, reused).Ok());
    ASSERT_NE(reused, fresh);
    // The build before this one put 9999 in the PIN slot, which the default pages leave empty. An
    // encoder that copied texts without clearing the image first would leave those digits behind.
    ASSERT_TRUE(EncodeConfigImage(DefaultPageValues(), reused).Ok());
    EXPECT_EQ(reused, fresh);
}

// Pairs one edit of the default pages with the exact message it must give. The edit is a plain
// function pointer, so the lambdas in the table cannot capture. The name becomes part of the
// test's name and has to be unique, made of letters, digits or underscores.
struct MessageCase {
    const char* name;
    void (*edit)(PageValues&);
    const char* message;
};

// GoogleTest finds this function through the argument's namespace, so it must stay beside
// MessageCase; without it a failing case would be printed as raw bytes.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

class ValidationMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(ValidationMessages, FirstBadFieldInCheckOrderIsReported) {
    PageValues values = DefaultPageValues();
    GetParam().edit(values);
    ImageBytes image{};
    const EncodeResult result = EncodeConfigImage(values, image);
    EXPECT_EQ(result.Failure, EncodeFailure::InvalidField);
    EXPECT_EQ(result.Message, GetParam().message);
    EXPECT_EQ(image[0] | image[1], 0) << "a failed build must not be sealed";
}

const std::string kSmsRule = ": only digits 0-9, letters a-z and space are allowed";

// Up to ReturnNotificationTooLong a case spoils one field; the later ones spoil two and expect the
// message of the field checked first. Messages count channels from 1, so Inputs[3] is reported as
// Input 4. Length is checked before characters: abcde breaks both PIN rules and gives the length
// message.
INSTANTIATE_TEST_SUITE_P(
    Families, ValidationMessages,
    testing::Values(
        MessageCase{"PinLetter", [](PageValues& v) { v.Pin = "12a4"; },
                    "PIN: only digits 0-9 are allowed"},
        MessageCase{"PinTooLong", [](PageValues& v) { v.Pin = "12345"; },
                    "PIN: at most 4 characters are allowed"},
        MessageCase{"PinLengthBeforeCharacters", [](PageValues& v) { v.Pin = "abcde"; },
                    "PIN: at most 4 characters are allowed"},
        MessageCase{"AdminPlusSign", [](PageValues& v) { v.AdminNumbers[2] = "+48601"; },
                    "Admin number 3: only digits 0-9 are allowed"},
        MessageCase{"AdminTooLong", [](PageValues& v) { v.AdminNumbers[1] = "4860123456789012"; },
                    "Admin number 2: at most 15 characters are allowed"},
        MessageCase{"TimeAbove255", [](PageValues& v) { v.Inputs[3].MaxTime = "256"; },
                    "Input 4 Time to Alarm must be less or equal 255"},
        MessageCase{"TimeNegative", [](PageValues& v) { v.Inputs[0].MaxTime = "-1"; },
                    "Input 1 Time to Alarm must be greater or equal 0"},
        MessageCase{"SmsMaxAbove255", [](PageValues& v) { v.Inputs[7].SmsMax = "0x100"; },
                    "Input 8 Max. SMS must be less or equal 255"},
        MessageCase{"SmsMaxNegative", [](PageValues& v) { v.Inputs[0].SmsMax = " -5"; },
                    "Input 1 Max. SMS must be greater or equal 0"},
        MessageCase{"AlarmTextCapital", [](PageValues& v) { v.Inputs[1].AlarmSms = "Alarm"; },
                    "Input 2 Alarm activation text: only digits 0-9, letters a-z and space are "
                    "allowed"},
        MessageCase{"AlarmTextTooLong",
                    [](PageValues& v) { v.Inputs[2].AlarmSms = std::string(25, 'a'); },
                    "Input 3 Alarm activation text: at most 24 characters are allowed"},
        MessageCase{"ReturnTextTab", [](PageValues& v) { v.Inputs[4].ReturnSms = "a\tb"; },
                    "Input 5 Alarm deactivation text: only digits 0-9, letters a-z and space "
                    "are allowed"},
        MessageCase{"ReturnTextHighByte", [](PageValues& v) { v.Inputs[5].ReturnSms = "caf\xE9"; },
                    "Input 6 Alarm deactivation text: only digits 0-9, letters a-z and space "
                    "are allowed"},
        MessageCase{"ActiveTimeAbove255", [](PageValues& v) { v.Outputs[0].MaxTime = "1000"; },
                    "Output 1 Active time must be less or equal 255"},
        MessageCase{"ActiveTimeNegative", [](PageValues& v) { v.Outputs[2].MaxTime = "-$1"; },
                    "Output 3 Active time must be greater or equal 0"},
        MessageCase{"SetText", [](PageValues& v) { v.Outputs[1].SetSms = "Set"; },
                    "Output 2 Activation text: only digits 0-9, letters a-z and space are "
                    "allowed"},
        MessageCase{"ClearText", [](PageValues& v) { v.Outputs[2].ClearSms = "off!"; },
                    "Output 3 Deactivation text: only digits 0-9, letters a-z and space are "
                    "allowed"},
        MessageCase{"AlarmNotification", [](PageValues& v) { v.Outputs[3].AlarmSms = "a_b"; },
                    "Output 4 Activation notification text: only digits 0-9, letters a-z and "
                    "space are allowed"},
        MessageCase{"ReturnNotification", [](PageValues& v) { v.Outputs[0].ReturnSms = "ON"; },
                    "Output 1 Dectivation notification text: only digits 0-9, letters a-z and "
                    "space are allowed"},
        MessageCase{"ReturnNotificationTooLong",
                    [](PageValues& v) { v.Outputs[3].ReturnSms = std::string(30, 'x'); },
                    "Output 4 Dectivation notification text: at most 24 characters are allowed"},
        MessageCase{"PinBeforeAdmin",
                    [](PageValues& v) {
                        v.AdminNumbers[0] = "x";
                        v.Pin = "x";
                    },
                    "PIN: only digits 0-9 are allowed"},
        MessageCase{"AdminBeforeInputs",
                    [](PageValues& v) {
                        v.Inputs[0].MaxTime = "300";
                        v.AdminNumbers[3] = "x";
                    },
                    "Admin number 4: only digits 0-9 are allowed"},
        MessageCase{"AllTimesBeforeAnySmsMax",
                    [](PageValues& v) {
                        // Input 1 would be reported here if the encoder finished one channel
                        // before the next. It goes field by field, so the time of input 8 is
                        // checked before the SMS limit of input 1.
                        v.Inputs[0].SmsMax = "300";
                        v.Inputs[7].MaxTime = "300";
                    },
                    "Input 8 Time to Alarm must be less or equal 255"},
        MessageCase{"AllActivationTextsBeforeDeactivation",
                    [](PageValues& v) {
                        v.Inputs[0].ReturnSms = "X";
                        v.Inputs[7].AlarmSms = "X";
                    },
                    "Input 8 Alarm activation text: only digits 0-9, letters a-z and space are "
                    "allowed"},
        MessageCase{"InputTextsBeforeOutputFields",
                    [](PageValues& v) {
                        v.Outputs[0].MaxTime = "300";
                        v.Inputs[7].ReturnSms = "X";
                    },
                    "Input 8 Alarm deactivation text: only digits 0-9, letters a-z and space "
                    "are allowed"},
        MessageCase{"OutputTextsByKindThenChannel",
                    [](PageValues& v) {
                        // The kind of text decides before the channel: the activation text of
                        // output 4 is checked ahead of the deactivation notification text of
                        // output 1.
                        v.Outputs[0].ReturnSms = "X";
                        v.Outputs[3].SetSms = "X";
                    },
                    "Output 4 Activation text: only digits 0-9, letters a-z and space are "
                    "allowed"}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST(EncodeConfigImage, AcceptsTheEdgesOfEveryRule) {
    PageValues values = DefaultPageValues();
    values.Pin = "0000";
    values.AdminNumbers[0] = "48601234567";
    values.Inputs[0].MaxTime = "255";
    values.Inputs[0].SmsMax = "0";
    // Leading spaces, a plus sign and leading zeros are accepted, so this gives 7. The dollar sign
    // in the next text marks hexadecimal: $ff is 255, the highest value allowed.
    values.Inputs[1].MaxTime = " +007";
    values.Inputs[1].SmsMax = "$ff";
    values.Inputs[0].AlarmSms = "alarm 1";
    values.Inputs[0].ReturnSms = "    ";
    values.Outputs[0].SetSms = "";
    ImageBytes image{};
    const EncodeResult result = EncodeConfigImage(values, image);
    ASSERT_TRUE(result.Ok()) << result.Message;
    EXPECT_EQ(image[5], 255);
    EXPECT_EQ(image[4], 0);
    EXPECT_EQ(image[10], 7);
    EXPECT_EQ(image[9], 255);
}

// Shows how far the encoder gets before input 3's limit of 999 stops it. The old fill is cleared,
// and the PIN and the times and notify masks of all eight inputs are stored. SMS limits are stored
// in a later round, so inputs 1 and 2 have theirs, 10, and the rest still hold 0.
TEST(EncodeConfigImage, FailedBuildHoldsOnlyTheFieldsBeforeTheFailure) {
    PageValues values = DefaultPageValues();
    values.Pin = "1234";
    for (InputValues& in : values.Inputs)
        in.Notify = {false, true, false, false};
    values.Inputs[2].SmsMax = "999";

    ImageBytes image;
    image.fill(0xAA);
    ASSERT_FALSE(EncodeConfigImage(values, image).Ok());

    ImageBytes expected{};
    ConfigImageLayout& layout = Layout(expected);
    std::memcpy(layout.Pin, "1234", 4);
    for (int i = 0; i < kInputCount; ++i) {
        layout.Inputs[i].MaxTime = 5;
        layout.Inputs[i].NotifyMask = 2;
    }
    layout.Inputs[0].SmsMax = 10;
    layout.Inputs[1].SmsMax = 10;
    EXPECT_EQ(image, expected);
}

TEST(EncodeConfigImage, TooLongTextTouchesNothing) {
    PageValues values = DefaultPageValues();
    // Twelve digits would run past the five-byte PIN slot into the first admin number. The length
    // is checked before anything is copied, so no digit arrives; the fill is gone all the same,
    // because clearing comes before the checks.
    values.Pin = "123456789012";
    ImageBytes image;
    image.fill(0xAA);
    ASSERT_FALSE(EncodeConfigImage(values, image).Ok());
    EXPECT_EQ(image, ImageBytes{});
}

struct NumberField {
    const char* name;
    std::string& (*field)(PageValues&);
};

void PrintTo(const NumberField& f, std::ostream* os) {
    *os << f.name;
}

class NumberConversion : public testing::TestWithParam<std::tuple<NumberField, std::string>> {};

TEST_P(NumberConversion, TextThatIsNoIntegerEndsWithTheConversionError) {
    const auto& [field, text] = GetParam();
    PageValues values = DefaultPageValues();
    field.field(values) = text;
    ImageBytes image{};
    const EncodeResult result = EncodeConfigImage(values, image);
    EXPECT_EQ(result.Failure, EncodeFailure::NotAnInteger) << field.name;
    EXPECT_EQ(result.Message, "'" + text + "' is not a valid integer value");
    EXPECT_EQ(image[0] | image[1], 0) << "a failed build must not be sealed";
}

// Combine runs the four texts against the three fields, which makes twelve cases. A trailing space
// is refused although a leading one is accepted, and 99999999999 ends as a conversion error, not
// as a value above 255.
INSTANTIATE_TEST_SUITE_P(
    Fields, NumberConversion,
    testing::Combine(
        testing::Values(
            NumberField{"Input1Time",
                        [](PageValues& v) -> std::string& { return v.Inputs[0].MaxTime; }},
            NumberField{"Input8SmsMax",
                        [](PageValues& v) -> std::string& { return v.Inputs[7].SmsMax; }},
            NumberField{"Output4ActiveTime",
                        [](PageValues& v) -> std::string& { return v.Outputs[3].MaxTime; }}),
        testing::Values(std::string("abc"), std::string(""), std::string("7 "),
                        std::string("99999999999"))));

// Conversion is no separate pass: a number is read and range-checked when its turn comes. The time
// of input 8 comes before the SMS limit of input 1, so the range message wins first and, once the
// two texts are swapped, the conversion error does.
TEST(EncodeConfigImage, ValidationMessageComesBeforeALaterConversionError) {
    PageValues values = DefaultPageValues();
    values.Inputs[7].MaxTime = "256";
    values.Inputs[0].SmsMax = "abc";
    ImageBytes image{};
    const EncodeResult invalid = EncodeConfigImage(values, image);
    EXPECT_EQ(invalid.Failure, EncodeFailure::InvalidField);
    EXPECT_EQ(invalid.Message, "Input 8 Time to Alarm must be less or equal 255");

    values.Inputs[7].MaxTime = "abc";
    values.Inputs[0].SmsMax = "256";
    const EncodeResult notAnInteger = EncodeConfigImage(values, image);
    EXPECT_EQ(notAnInteger.Failure, EncodeFailure::NotAnInteger);
    EXPECT_EQ(notAnInteger.Message, "'abc' is not a valid integer value");
}

} // namespace
} // namespace korva
