#pragma once
// Builds the outgoing configuration image from the page values, checking every field in a
// fixed order and stopping at the first bad one.

#include "config/config_image.h"
#include "config/page_values.h"

#include <string>

namespace korva {

enum class EncodeFailure {
    None,
    InvalidField, // a field breaks its rule: the window shows the message as information
    NotAnInteger, // a number field's text is no integer: the window's application error box
};

struct EncodeResult {
    EncodeFailure Failure = EncodeFailure::None;
    // Names the bad field, or quotes the text that is no integer:
    // "'<text>' is not a valid integer value".
    std::string Message;

    bool Ok() const { return Failure == EncodeFailure::None; }
};

// Clears the image, fills it field by field in the fields' check order and seals it with its
// checksum. After a failure the image holds what was written up to the failing field and is
// not sealed.
EncodeResult EncodeConfigImage(const PageValues& values, ImageBytes& image);

} // namespace korva
