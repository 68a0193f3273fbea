#include "config/encoder.h"

#include "config/field_table.h"
#include "config/int_conversion.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korva {

namespace {

// The largest value a one-byte number field holds.
constexpr std::int32_t kMaxFieldNumber = 255;

// Writes one field into the image and checks it; Result stays Ok while every check passed.
class FieldWriter {
public:
    explicit FieldWriter(ImageBytes& image) : image_(image) {}

    // The slot was zero-filled with the image, so the terminator and the bytes behind it are
    // in place. A text too long for the slot is refused before anything is copied. The
    // characters are checked after the copy, so a refused text stays in the unsealed image
    // like every field before it; such an image is never sent.
    void Text(const Field& field, std::string_view text) {
        const std::size_t capacity = field.Place.Width - 1;
        if (text.size() > capacity)
            return Refuse(field.MessageLabel + ": at most " + std::to_string(capacity) +
                          " characters are allowed");
        std::ranges::copy(text, image_.begin() + static_cast<std::ptrdiff_t>(field.Place.Offset));
        if (!field.Characters->Accepts(text))
            Refuse(field.MessageLabel + ": only " + std::string(field.Characters->Allowed) +
                   " are allowed");
    }

    void IntegerText(const Field& field, std::string_view text) {
        const std::optional<std::int32_t> value = TryStrToInt(text);
        if (!value)
            Result = {EncodeFailure::NotAnInteger, NotAnIntegerMessage(text)};
        else if (*value > kMaxFieldNumber)
            Refuse(field.MessageLabel + " must be less or equal " +
                   std::to_string(kMaxFieldNumber));
        else if (*value < 0)
            Refuse(field.MessageLabel + " must be greater or equal 0");
        else
            Byte(field) = static_cast<std::uint8_t>(*value);
    }

    // kNoItem (-1) becomes 255, the image's "no item selected".
    void List(const Field& field, int index) { Byte(field) = static_cast<std::uint8_t>(index); }

    void Check(const Field& field, bool ticked) {
        if (ticked)
            Byte(field) |= static_cast<std::uint8_t>(1u << field.Place.Bit);
    }

    EncodeResult Result;

private:
    std::uint8_t& Byte(const Field& field) { return image_[field.Place.Offset]; }
    void Refuse(std::string message) { Result = {EncodeFailure::InvalidField, std::move(message)}; }

    ImageBytes& image_;
};

} // namespace

EncodeResult EncodeConfigImage(const PageValues& values, ImageBytes& image) {
    ClearImage(image);
    FieldWriter writer(image);
    for (const Field* field : CheckOrder()) {
        VisitField(*field, values, writer);
        if (!writer.Result.Ok())
            return writer.Result;
    }
    SealImage(image);
    return writer.Result;
}

} // namespace korva
