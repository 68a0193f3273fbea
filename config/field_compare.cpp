/*
 * Finds where two configurations differ and puts field values into words. DifferingFields compares
 * page values, while CompareImages compares raw image bytes and names a place outside the fields
 * when no field differs. FieldValueText gives the text to show for one field.
 */
#include "config/field_compare.h"

#include <algorithm>

namespace korva {

namespace {

struct ValueText {
    std::string Result;

    void Text(const Field&, const std::string& text) { Result = text; }
    void IntegerText(const Field&, const std::string& text) { Result = text; }
    void List(const Field& field, int index) {
        // The sign is tested before the cast, since a negative index such as kNoItem would turn
        // into a huge size_t.
        const bool isItem = index >= 0 && static_cast<std::size_t>(index) < field.Items.size();
        Result = isItem ? field.Items[static_cast<std::size_t>(index)] : "(no item)";
    }
    void Check(const Field&, bool ticked) { Result = ticked ? "ticked" : "unticked"; }
};

// The checksum's own bytes, before the bytes it covers.
constexpr std::size_t kChecksumBytes = 2;

bool Differ(const ImageBytes& a, const ImageBytes& b, std::size_t first, std::size_t end) {
    return !std::equal(a.begin() + first, a.begin() + end, b.begin() + first);
}

bool FieldDiffers(const Field& field, const ImageBytes& a, const ImageBytes& b) {
    const ImagePlace& place = field.Place;
    // Whole-byte fields compare their full width, so bytes behind a text's terminator count too.
    // For a single bit, XOR leaves the differing bits: with bit 2, 0x05 and 0x01 give 0x04,
    // shifted to 1, so the field differs.
    if (place.Bit == ImagePlace::kWholeBytes)
        return Differ(a, b, place.Offset, place.Offset + place.Width);
    return ((a[place.Offset] ^ b[place.Offset]) >> place.Bit) & 1;
}

} // namespace

std::vector<const Field*> DifferingFields(const PageValues& a, const PageValues& b) {
    std::vector<const Field*> differing;
    for (const Field& field : Fields()) {
        const ConstFieldRef inB = field.Of(b);
        // Both references come from the same field, so they hold the same pointer type; std::get
        // would throw if they did not.
        const auto differs = [&](auto* inA) { return *inA != *std::get<decltype(inA)>(inB); };
        if (std::visit(differs, field.Of(a)))
            differing.push_back(&field);
    }
    return differing;
}

ImageDifferences CompareImages(const ImageBytes& written, const ImageBytes& readBack) {
    ImageDifferences differences;
    // Every field counts, also Input 1's two in bytes 2-3, which the checksum leaves out.
    for (const Field& field : Fields())
        if (FieldDiffers(field, written, readBack))
            differences.Fields.push_back(&field);
    // A changed field usually changes the checksum as well, so the checksum is named just when the
    // fields agree.
    if (!differences.Fields.empty())
        return differences;
    // With the fields equal, a difference left in the covered range lies in bytes or bits that
    // belong to no field. Bytes from 924 on are not compared.
    if (Differ(written, readBack, 0, kChecksumBytes))
        differences.Elsewhere = "Checksum";
    else if (Differ(written, readBack, kChecksumFirst, kChecksumEnd))
        differences.Elsewhere = "Unused bytes";
    return differences;
}

std::string FieldValueText(const Field& field, const PageValues& values) {
    ValueText text;
    VisitField(field, values, text);
    return text.Result;
}

} // namespace korva
