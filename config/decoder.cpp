#include "config/decoder.h"

#include "config/field_table.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace korva {

namespace {

// Sets one field's value from its place in the image.
class FieldReader {
public:
    explicit FieldReader(const ImageBytes& image) : image_(image) {}

    // A slot filled to its last byte without a terminator still ends there.
    void Text(const Field& field, std::string& text) {
        const auto slot = image_.begin() + static_cast<std::ptrdiff_t>(field.Place.Offset);
        const auto end = slot + static_cast<std::ptrdiff_t>(field.Place.Width);
        text.assign(slot, std::find(slot, end, 0));
    }
    void IntegerText(const Field& field, std::string& text) { text = std::to_string(Byte(field)); }
    void List(const Field& field, int& index) {
        index = Byte(field) < field.Items.size() ? Byte(field) : kNoItem;
    }
    void Check(const Field& field, bool& ticked) { ticked = (Byte(field) >> field.Place.Bit) & 1u; }

private:
    std::uint8_t Byte(const Field& field) const { return image_[field.Place.Offset]; }

    const ImageBytes& image_;
};

} // namespace

// Each field takes its value from its own place in the image.
void DecodeConfigImage(const ImageBytes& image, PageValues& values) {
    FieldReader reader(image);
    for (const Field& field : Fields())
        VisitField(field, values, reader);
}

} // namespace korva
