#pragma once
// Shows a configuration image read from the module as page values: the exact inverse of the
// encoder. It checks nothing: any byte values are shown as they are.

#include "config/config_image.h"
#include "config/page_values.h"

namespace korva {

// Sets every one of the page values from bytes 2 to 922 of the image. A list byte that is no
// item's index gives kNoItem; bits 4 to 7 of a notify mask are ignored; a text ends at its
// first zero byte or at the end of its slot.
void DecodeConfigImage(const ImageBytes& image, PageValues& values);

} // namespace korva
