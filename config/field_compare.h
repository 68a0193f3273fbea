#pragma once
// Field by field views of page values, for messages that name what differs between two of
// them (such as the pages and what the module holds).

#include "field_table.h"
#include "page_values.h"

#include <string>
#include <vector>

namespace korva {

// The fields whose values differ between a and b, in table order.
std::vector<const Field*> DifferingFields(const PageValues& a, const PageValues& b);

// The field's value for a message: a text (of either text kind) as its bytes; a list's item
// text, or "(no item)" for an index that is no item's; a tick as "ticked" or "unticked".
std::string FieldValueText(const Field& field, const PageValues& values);

} // namespace korva
