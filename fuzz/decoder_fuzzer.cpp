// Arbitrary configuration images (the input's first 1024 bytes, zero-padded) through the
// decoder, and what it decodes through the encoder:
// - the decoder sets every page value, whatever they held before; each text ends at its
//   slot's first zero byte or at the slot's end; list indices are 0, 1 or kNoItem; numbers
//   are decimal 0 to 255 without leading zeros;
// - encoding the decoded values succeeds exactly when every text fits its edit box and passes
//   its character rule, and otherwise fails with a message; a success is sealed, decodes to
//   the same values and encodes again to the same bytes.
// A broken expectation aborts, which libFuzzer reports as a crash and keeps the input.

#include "config/config_image.h"
#include "config/decoder.h"
#include "config/encoder.h"
#include "config/field_table.h"
#include "config/page_values.h"
#include "config/validators.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace korva;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_decoder: %s\n", what);
        std::abort();
    }
}

// Page values that no decoding produces, each field marked with `mark`: the decoder must
// overwrite all of them.
PageValues Poisoned(char mark, bool tick) {
    const std::string text{'\0', mark};
    PageValues values;
    values.Pin = text;
    values.AdminNumbers.fill(text);
    for (InputValues& input : values.Inputs) {
        input = {mark, mark, text, {tick, tick, tick, tick}, text, text, text};
    }
    for (OutputValues& output : values.Outputs)
        output = {mark, mark, text, text, text, text, text};
    return values;
}

// Each decoded value has the shape its field's kind allows.
struct DecodedShape {
    void Text(const Field& field, const std::string& text) {
        Require(text.size() <= field.Place.Width, "a text is longer than its slot");
        Require(text.find('\0') == text.npos, "a text runs past its terminator");
    }
    void IntegerText(const Field&, const std::string& text) {
        const bool digits = !text.empty() && text.size() <= 3 &&
                            std::all_of(text.begin(), text.end(), IsDigit) &&
                            (text == "0" || text.front() != '0');
        Require(digits && std::stoi(text) <= 255, "a number is not decimal 0 to 255");
    }
    void List(const Field&, int index) {
        Require(index == 0 || index == 1 || index == kNoItem, "a list index is no item's");
    }
    void Check(const Field&, bool) {}
};

// What the edit boxes and the character rules admit: a text leaves room for its terminator.
struct EncodableTexts {
    bool Ok = true;

    void Text(const Field& field, const std::string& text) {
        Ok = Ok && text.size() < field.Place.Width && field.Characters->Accepts(text);
    }
    void IntegerText(const Field&, const std::string&) {}
    void List(const Field&, int) {}
    void Check(const Field&, bool) {}
};

void RequireDecodedShape(const PageValues& values) {
    for (const Field& field : Fields())
        VisitField(field, values, DecodedShape{});
}

bool Encodable(const PageValues& values) {
    EncodableTexts texts;
    for (const Field& field : Fields())
        VisitField(field, values, texts);
    return texts.Ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ImageBytes image{};
    std::copy_n(data, std::min(size, image.size()), image.begin());

    PageValues decoded = Poisoned('A', true);
    DecodeConfigImage(image, decoded);
    PageValues other = Poisoned('B', false);
    DecodeConfigImage(image, other);
    Require(decoded == other, "the decoder left a page value as it was");
    RequireDecodedShape(decoded);

    // Numbers are decimal 0 to 255 by now, so the encoder cannot meet a text that is no integer.
    ImageBytes encoded;
    const EncodeResult result = EncodeConfigImage(decoded, encoded);
    Require(result.Failure != EncodeFailure::NotAnInteger, "a decoded number did not convert");
    Require(result.Ok() == Encodable(decoded), "the encoder's verdict contradicts the text rules");
    if (!result.Ok()) {
        Require(!result.Message.empty(), "a refused encoding names no field");
        return 0;
    }
    Require(VerifyImage(encoded), "an encoded image is not sealed");
    PageValues again = Poisoned('C', true);
    DecodeConfigImage(encoded, again);
    Require(again == decoded, "an encoded image decodes to other values");
    ImageBytes reencoded;
    Require(EncodeConfigImage(again, reencoded).Ok() && reencoded == encoded,
            "encoding the same values twice gave different images");
    return 0;
}
