#pragma once
// Builds the outgoing configuration image from the page values, checking every field in a
// fixed order and stopping at the first bad one.

#include "config_image.h"
#include "page_values.h"

#include <string>

namespace korva {

struct EncodeResult {
    bool Ok;
    std::string Message; // the validation message naming the bad field when !Ok
};

// Clears the image, fills it field by field and seals it with its checksum. After a failed
// check the image holds what was written up to the failing field and is not sealed.
// Throws ConversionError when a number field's text is not an integer.
EncodeResult EncodeConfigImage(const PageValues& values, ImageBytes& image);

} // namespace korva
