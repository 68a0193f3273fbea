/*
 * Checks the field table, whose rows give a page value its label, kind, section and key, its place
 * in the image and a way to reach it in PageValues. The rows are tested on their own, then against
 * the encoder and decoder: one field is changed alone, and the difference must appear where its
 * place says and nowhere else. The remaining tests cover what is built on the table: naming the
 * fields that differ, showing a value as text and comparing a written image with one read back.
 */
#include "config/field_table.h"

#include "config/decoder.h"
#include "config/encoder.h"
#include "config/field_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace korva {
namespace {

// Positions follow the table order: 0 to 4 are the PIN and the admin numbers, input n starts at 5
// + 10 * (n - 1) and output n at 85 + 7 * (n - 1). The time of input 3, third in its row, is at 25
// + 2 = 27. Adding a row shifts the indexes used in the cases below.
const Field& FieldAt(std::size_t index) {
    return Fields()[index];
}

std::vector<std::string> Labels(const std::vector<const Field*>& fields) {
    std::vector<std::string> labels;
    for (const Field* field : fields)
        labels.push_back(field->Label);
    return labels;
}

struct FieldCase {
    std::size_t Index;
    std::string Label;
    FieldKind Kind;
    std::string Section;
    std::string Key;
    std::size_t Offset;
    std::size_t Width;
    int Bit;
    std::vector<std::string> Items;
};

std::ostream& operator<<(std::ostream& out, const FieldCase& c) {
    return out << c.Label;
}

class FieldRow : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldRow, HasItsLabelKindKeyAndImagePlace) {
    const FieldCase& c = GetParam();
    const Field& field = FieldAt(c.Index);
    EXPECT_EQ(field.Label, c.Label);
    EXPECT_EQ(field.Kind, c.Kind);
    EXPECT_EQ(field.Section, c.Section);
    EXPECT_EQ(field.Key, c.Key);
    EXPECT_EQ(field.Place.Offset, c.Offset);
    EXPECT_EQ(field.Place.Width, c.Width);
    EXPECT_EQ(field.Place.Bit, c.Bit);
    EXPECT_EQ(field.Items, c.Items);
}

constexpr int kBytes = ImagePlace::kWholeBytes;
using enum FieldKind;

// Offsets are written out as plain numbers, so they do not repeat a slip in the table's own
// arithmetic. The time of input 3 is at 2 + 2 * 5 + 3 = 15. Output texts start at 523 with four
// 25-byte slots per output, which puts the last text of output 4 at 523 + 300 + 75 = 898.
INSTANTIATE_TEST_SUITE_P(
    Rows, FieldRow,
    testing::Values(
        FieldCase{0, "Simcard PIN", Text, "SIM", "Pin", 54, 5, kBytes, {}},
        FieldCase{4, "Admin number 4", Text, "SIM", "Phone4", 107, 16, kBytes, {}},
        FieldCase{5,
                  "Input 1 change notification",
                  List,
                  "INPUT1",
                  "Enabled",
                  2,
                  1,
                  kBytes,
                  {"Off", "On"}},
        FieldCase{
            27, "Input 3 time to alarm", IntegerText, "INPUT3", "TimeToAlarm", 15, 1, kBytes, {}},
        FieldCase{24,
                  "Input 2 alarm deactivation text",
                  Text,
                  "INPUT2",
                  "ReturnSMS",
                  198,
                  25,
                  kBytes,
                  {}},
        FieldCase{81, "Input 8 notify admin number 4", Check, "INPUT8", "SendTo4", 41, 1, 3, {}},
        FieldCase{
            82, "Input 8 max. SMS per hour", IntegerText, "INPUT8", "MaxSMS", 39, 1, kBytes, {}},
        FieldCase{85,
                  "Output 1 stability",
                  List,
                  "OUTPUT1",
                  "Stability",
                  43,
                  1,
                  kBytes,
                  {"Monostab.", "Bistab."}},
        FieldCase{
            94, "Output 2 active time", IntegerText, "OUTPUT2", "ActiveTime", 47, 1, kBytes, {}},
        FieldCase{100, "Output 3 type", List, "OUTPUT3", "Type", 48, 1, kBytes, {"NO", "NC"}},
        FieldCase{112,
                  "Output 4 deactivation notification text",
                  Text,
                  "OUTPUT4",
                  "ReturnSMS",
                  898,
                  25,
                  kBytes,
                  {}}));

TEST(FieldTable, RowsCountChannelsFromOneInLabelsAndSections) {
    ASSERT_EQ(Fields().size(), kFieldCount);
    for (const Field& field : SimFields())
        EXPECT_EQ(field.Section, "SIM") << field.Label;
    const auto expectRow = [](std::span<const Field> row, const std::string& channel,
                              const std::string& section) {
        for (const Field& field : row) {
            // With start position 0, rfind can match only at the beginning, so this is a prefix
            // test. The added space keeps Input 1 from accepting a label such as Input 10.
            EXPECT_EQ(field.Label.rfind(channel + " ", 0), 0u) << field.Label;
            EXPECT_EQ(field.Section, section) << field.Label;
        }
    };
    for (int n = 0; n < kInputCount; ++n)
        expectRow(InputFields(n), "Input " + std::to_string(n + 1),
                  "INPUT" + std::to_string(n + 1));
    for (int n = 0; n < kOutputCount; ++n)
        expectRow(OutputFields(n), "Output " + std::to_string(n + 1),
                  "OUTPUT" + std::to_string(n + 1));

    // Duplicates collapse in a set, so a size equal to the field count proves that nothing occurs
    // twice. Keys are joined with their section because a key alone repeats: ReturnSMS is used by
    // inputs and outputs.
    std::set<std::string> labels, keys;
    for (const Field& field : Fields()) {
        labels.insert(field.Label);
        keys.insert(field.Section + "/" + field.Key);
    }
    EXPECT_EQ(labels.size(), kFieldCount);
    EXPECT_EQ(keys.size(), kFieldCount);
}

TEST(FieldTable, EachFieldReachesItsOwnPageValue) {
    PageValues values = DefaultPageValues();
    const PageValues& view = values;
    std::set<const void*> reached;
    for (const Field& field : Fields()) {
        // Of gives a variant of typed pointers; as const void* their addresses can be compared and
        // kept in one set. Equal addresses show that the const and the non-const call reach the
        // same value, and the set's size shows that no two rows share one.
        const auto mutableAt =
            std::visit([](auto* v) -> const void* { return v; }, field.Of(values));
        const auto constAt = std::visit([](auto* v) -> const void* { return v; }, field.Of(view));
        EXPECT_EQ(mutableAt, constAt) << field.Label;
        reached.insert(constAt);
    }
    EXPECT_EQ(reached.size(), kFieldCount);
}

// Changes a field to a value the encoder accepts and no default equals; a text fills its slot.
struct ChangeValue {
    void Text(const Field& field, std::string& text) {
        // One less than the slot leaves room for the terminator. The digit 9 is allowed in the
        // PIN, the admin numbers and the SMS texts alike; the PIN, with a slot of 5, becomes 9999.
        text = std::string(field.Place.Width - 1, '9');
    }
    void IntegerText(const Field&, std::string& text) { text = "200"; }
    void List(const Field&, int& index) { index = 1; }
    void Check(const Field&, bool& ticked) { ticked = !ticked; }
};

ImageBytes Encoded(const PageValues& values) {
    ImageBytes image{};
    const EncodeResult result = EncodeConfigImage(values, image);
    // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns the image. After a failure the caller goes on with an incomplete
    // image.
    EXPECT_TRUE(result.Ok()) << result.Message;
    return image;
}

bool InPlace(const ImagePlace& place, std::size_t byte) {
    return byte >= place.Offset && byte < place.Offset + place.Width;
}

constexpr std::size_t kChecksumBytes = 2;

// Each field changed alone, against the start-up pages and their image.
class FieldPlace : public testing::Test {
protected:
    // Must stay declared before DefaultImage: members are initialised in declaration order, and
    // the image is encoded from this value.
    const PageValues Defaults = DefaultPageValues();
    const ImageBytes DefaultImage = Encoded(Defaults);
};

TEST_F(FieldPlace, TheEncoderWritesAFieldOnlyIntoItsPlace) {
    for (const Field& field : Fields()) {
        SCOPED_TRACE(field.Label);
        PageValues values = Defaults;
        VisitField(field, values, ChangeValue{});
        const ImageBytes after = Encoded(values);
        int changed = 0;
        for (std::size_t i = kChecksumBytes; i < kImageSize; ++i) {
            // XOR leaves a one for a changed bit. The tick of input 8 for admin number 4 turns
            // byte 41 from 0 to 8, which is 1 << 3, the bit its place names; the other ticks in
            // that byte must not move.
            const int bits = DefaultImage[i] ^ after[i];
            if (bits == 0)
                continue;
            ++changed;
            EXPECT_TRUE(InPlace(field.Place, i)) << "byte " << i;
            if (field.Place.Bit != ImagePlace::kWholeBytes) {
                EXPECT_EQ(bits, 1 << field.Place.Bit) << "byte " << i;
            }
        }
        // Without this, a field that the encoder ignored would pass, because no byte outside its
        // place changes either.
        EXPECT_GT(changed, 0);
    }
}

TEST_F(FieldPlace, TheDecoderReadsAFieldOnlyFromItsPlace) {
    for (const Field& field : Fields()) {
        SCOPED_TRACE(field.Label);
        ImageBytes altered = DefaultImage;
        // Picks the bit to flip: a tick's own bit, or bit 0 of the first byte for the other kinds,
        // so a time of 5 reads back as 4. The checksum bytes keep their old value, so the decoder
        // has to fill the pages without a renewed checksum.
        const int bit = field.Place.Bit == ImagePlace::kWholeBytes ? 0 : field.Place.Bit;
        altered[field.Place.Offset] ^= static_cast<std::uint8_t>(1u << bit);
        PageValues decoded;
        DecodeConfigImage(altered, decoded);
        // The untouched fields must also come back spelled as in the defaults, a limit of ten as
        // 10, or they would be listed here too.
        EXPECT_EQ(Labels(DifferingFields(decoded, Defaults)), std::vector{field.Label});
    }
}

// Every byte a full image holds outside its checksum belongs to one field: to the one place
// that spans it, or to places of distinct bits only; bytes past the fields belong to none.
TEST(FieldTable, PlacesCoverEveryWrittenByteOnce) {
    PageValues full = DefaultPageValues();
    for (const Field& field : Fields())
        VisitField(field, full, ChangeValue{});
    const ImageBytes image = Encoded(full);

    for (std::size_t i = kChecksumBytes; i < kImageSize; ++i) {
        int wholes = 0;
        std::vector<int> bits;
        for (const Field& field : Fields())
            if (InPlace(field.Place, i)) {
                if (field.Place.Bit == ImagePlace::kWholeBytes)
                    ++wholes;
                else
                    bits.push_back(field.Place.Bit);
            }
        std::sort(bits.begin(), bits.end());
        const bool distinctBits = std::adjacent_find(bits.begin(), bits.end()) == bits.end();
        // A byte is covered by one whole-byte field alone or by single bits alone. Byte 54 has
        // only the PIN; byte 6 has the four ticks of input 1, bits 0 to 3. A byte claimed by two
        // whole-byte fields, or by both sorts, does not count and fails the check against the
        // struct's size.
        const bool covered = (wholes == 1 && bits.empty()) || (wholes == 0 && !bits.empty());
        EXPECT_TRUE(distinctBits) << "byte " << i;
        EXPECT_EQ(covered, i < sizeof(ConfigImageLayout)) << "byte " << i;
        // The check above goes by the struct's size, this one by what the encoder wrote.
        if (image[i] != 0) {
            EXPECT_TRUE(covered) << "byte " << i << " written outside every field";
        }
    }
}

struct DifferenceCase {
    std::string Name;
    void (*Change)(PageValues&);
    std::vector<std::string> Differing;
};

std::ostream& operator<<(std::ostream& out, const DifferenceCase& c) {
    return out << c.Name;
}

class FieldDifference : public testing::TestWithParam<DifferenceCase> {};

TEST_P(FieldDifference, NamesTheChangedFieldsInTableOrder) {
    const PageValues defaults = DefaultPageValues();
    PageValues changed = defaults;
    GetParam().Change(changed);
    EXPECT_EQ(Labels(DifferingFields(defaults, changed)), GetParam().Differing);
    EXPECT_EQ(Labels(DifferingFields(changed, defaults)), GetParam().Differing);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FieldDifference,
    testing::Values(DifferenceCase{"none", [](PageValues&) {}, {}},
                    DifferenceCase{"text",
                                   [](PageValues& v) { v.Inputs[2].AlarmSms += ' '; },
                                   {"Input 3 alarm activation text"}},
                    DifferenceCase{"list",
                                   [](PageValues& v) { v.Outputs[1].Type = kNoItem; },
                                   {"Output 2 type"}},
                    DifferenceCase{"tick",
                                   [](PageValues& v) { v.Inputs[7].Notify[3] = true; },
                                   {"Input 8 notify admin number 4"}},
                    DifferenceCase{"several",
                                   [](PageValues& v) {
                                       // The changes run from the last field to the first, so the
                                       // expected list shows that the result follows the table and
                                       // not the order of the edits.
                                       v.Outputs[3].ReturnSms.clear();
                                       v.Inputs[0].Notify[1] = true;
                                       v.Pin = "1234";
                                   },
                                   {"Simcard PIN", "Input 1 notify admin number 2",
                                    "Output 4 deactivation notification text"}}),
    [](const testing::TestParamInfo<DifferenceCase>& info) { return info.param.Name; });

struct ValueTextCase {
    std::string Name;
    std::size_t Index;
    void (*Set)(PageValues&);
    std::string Shown;
};

std::ostream& operator<<(std::ostream& out, const ValueTextCase& c) {
    return out << c.Name;
}

class FieldValueTextTest : public testing::TestWithParam<ValueTextCase> {};

TEST_P(FieldValueTextTest, ShowsTheValueForAMessage) {
    PageValues values = DefaultPageValues();
    GetParam().Set(values);
    EXPECT_EQ(FieldValueText(FieldAt(GetParam().Index), values), GetParam().Shown);
}

// Texts are shown as stored: four bytes with a zero among them, hence the explicit lengths, and
// $1F is not turned into 31. A list shows the item's name; an index without an item, be it kNoItem
// or 2 for the type of input 1, gives a fixed text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FieldValueTextTest,
    testing::Values(
        ValueTextCase{"text_bytes", 14,
                      [](PageValues& v) { v.Inputs[0].ReturnSms = std::string("a\xE9\0b", 4); },
                      std::string("a\xE9\0b", 4)},
        ValueTextCase{"integer_text", 7, [](PageValues& v) { v.Inputs[0].MaxTime = "$1F"; }, "$1F"},
        ValueTextCase{"first_item", 5, [](PageValues&) {}, "Off"},
        ValueTextCase{"second_item", 86, [](PageValues& v) { v.Outputs[0].Type = 1; }, "NC"},
        ValueTextCase{"no_item", 85, [](PageValues& v) { v.Outputs[0].Stability = kNoItem; },
                      "(no item)"},
        ValueTextCase{"beyond_the_items", 6, [](PageValues& v) { v.Inputs[0].Type = 2; },
                      "(no item)"},
        ValueTextCase{"ticked", 8, [](PageValues& v) { v.Inputs[0].Notify[0] = true; }, "ticked"},
        ValueTextCase{"unticked", 11, [](PageValues&) {}, "unticked"}),
    [](const testing::TestParamInfo<ValueTextCase>& info) { return info.param.Name; });

struct ImageChangeCase {
    std::string Name;
    void (*Change)(ImageBytes&);
    std::vector<std::string> Differing;
    // Names a difference that lies in no field; it stays empty when fields are listed or when
    // nothing that counts has changed.
    std::string Elsewhere;
};

std::ostream& operator<<(std::ostream& out, const ImageChangeCase& c) {
    return out << c.Name;
}

class ImageDifference : public testing::TestWithParam<ImageChangeCase> {};

TEST_P(ImageDifference, NamesTheFieldsOrWhereElseTheReadBackDiffers) {
    const ImageBytes written = Encoded(DefaultPageValues());
    ImageBytes readBack = written;
    GetParam().Change(readBack);
    const ImageDifferences differences = CompareImages(written, readBack);
    EXPECT_EQ(Labels(differences.Fields), GetParam().Differing);
    EXPECT_EQ(differences.Elsewhere, GetParam().Elsewhere);
    EXPECT_EQ(differences.Any(), !GetParam().Differing.empty() || !GetParam().Elsewhere.empty());
}

// Bytes are compared, not decoded values, so position 20 of a 25-byte slot counts as a change to
// its text. Ticks use bits 0 to 3 of the mask; 0x10 belongs to no field and falls under Unused
// bytes, as does the last byte of the checksum's range. The byte at kChecksumEnd is outside that
// range and is ignored.
INSTANTIATE_TEST_SUITE_P(
    Changes, ImageDifference,
    testing::Values(
        ImageChangeCase{"none", [](ImageBytes&) {}, {}, ""},
        ImageChangeCase{"a_byte_after_a_texts_end",
                        [](ImageBytes& m) { Layout(m).InputTexts[2].AlarmSms[20] ^= 1; },
                        {"Input 3 alarm activation text"},
                        ""},
        ImageChangeCase{"a_ticks_bit",
                        [](ImageBytes& m) { Layout(m).Inputs[1].NotifyMask ^= 0x04; },
                        {"Input 2 notify admin number 3"},
                        ""},
        ImageChangeCase{"fields_in_table_order_and_the_checksum",
                        [](ImageBytes& m) {
                            // Changed in reverse table order once more. The checksum byte is
                            // altered too, but it is not reported when there are fields to name.
                            Layout(m).Outputs[3].MaxTime ^= 1;
                            Layout(m).Pin[0] ^= 1;
                            m[0] ^= 1;
                        },
                        {"Simcard PIN", "Output 4 active time"},
                        ""},
        ImageChangeCase{"the_checksum_alone", [](ImageBytes& m) { m[1] ^= 0x80; }, {}, "Checksum"},
        ImageChangeCase{"a_mask_bit_no_tick_uses",
                        [](ImageBytes& m) { Layout(m).Inputs[4].NotifyMask ^= 0x10; },
                        {},
                        "Unused bytes"},
        ImageChangeCase{"the_last_covered_byte",
                        [](ImageBytes& m) { m[kChecksumEnd - 1] ^= 1; },
                        {},
                        "Unused bytes"},
        ImageChangeCase{"input_1s_two_bytes_the_checksum_leaves_out",
                        [](ImageBytes& m) {
                            // These are Enabled and Type of input 1. The checksum does not cover
                            // them, so a change here has to be found by comparing the bytes
                            // themselves.
                            m[2] ^= 1;
                            m[3] ^= 1;
                        },
                        {"Input 1 change notification", "Input 1 type"},
                        ""},
        ImageChangeCase{"a_byte_past_the_checksums_range",
                        [](ImageBytes& m) { m[kChecksumEnd] ^= 1; },
                        {},
                        ""}),
    [](const testing::TestParamInfo<ImageChangeCase>& info) { return info.param.Name; });

} // namespace
} // namespace korva
