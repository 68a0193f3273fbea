#pragma once
// Field by field views of page values and images, for messages that name what differs between
// two of them (such as the pages and what the module holds, or a write and its read-back).

#include "config/config_image.h"
#include "config/field_table.h"
#include "config/page_values.h"

#include <string>
#include <vector>

namespace korva {

// The fields whose values differ between a and b, in table order.
std::vector<const Field*> DifferingFields(const PageValues& a, const PageValues& b);

// What differs between an image written and the one read back, byte by byte in the image.
struct ImageDifferences {
    // The fields whose bytes (a tick: whose bit) differ, in table order.
    std::vector<const Field*> Fields;
    // When no field differs: "Checksum" for bytes 0-1, else "Unused bytes" for the other
    // bytes the checksum covers; empty when those are equal too (bytes past the checksum's
    // range hold nothing).
    std::string Elsewhere;

    bool Any() const { return !Fields.empty() || !Elsewhere.empty(); }
};

ImageDifferences CompareImages(const ImageBytes& written, const ImageBytes& readBack);

// The field's value for a message: a text (of either text kind) as its bytes; a list's item
// text, or "(no item)" for an index that is no item's; a tick as "ticked" or "unticked".
std::string FieldValueText(const Field& field, const PageValues& values);

} // namespace korva
