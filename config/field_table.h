#pragma once
// The one table of the 113 fields of the configuration pages, in page order (which is also the
// configuration file's key order): for each field its label, its kind, its file section and
// key, its place in the configuration image, a list's items, whether it is secret, what the
// encoder checks and how its messages name it, and its value in PageValues. The encoder, the
// decoder, the configuration file and the window all walk this table.

#include "config/page_values.h"
#include "config/validators.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace korva {

enum class FieldKind {
    Text,        // an edit box's 8-bit text
    IntegerText, // an edit box whose text is a number: a byte in the image
    List,        // a drop-down list's item index, kNoItem for none
    Check,       // a check box's tick: one bit in the image
};

// Where a field lives in the 1024-byte image: Width bytes from Offset (a text's slot with its
// terminator, or the one byte of a number or a list), or for a tick the one bit Bit of the
// byte at Offset.
struct ImagePlace {
    static constexpr int kWholeBytes = -1;

    std::size_t Offset = 0;
    std::size_t Width = 0;
    int Bit = kWholeBytes;
};

// A field's value in a PageValues: texts of both text kinds, list indices, ticks.
using FieldRef = std::variant<std::string*, int*, bool*>;
using ConstFieldRef = std::variant<const std::string*, const int*, const bool*>;

struct Field {
    std::string Label; // as a person reads it, counting from one: "Input 3 time to alarm"
    FieldKind Kind;
    std::string Section;
    std::string Key;
    ImagePlace Place;
    std::vector<std::string> Items; // a list's item texts by index; empty for other kinds
    bool Secret = false;            // messages may name it but never show its value (the PIN)

    // The encoder checks the fields step by step (CheckOrder), each step in table order, and
    // stops at the first that fails; a message names the field by MessageLabel ("Input 1 Time
    // to Alarm"), empty for lists and ticks, which never fail. A text's characters must pass
    // Characters; a number must lie in 0 to 255.
    int CheckStep = 0;
    std::string MessageLabel;
    const CharacterRule* Characters = nullptr;

    // The field's value in values.
    FieldRef Of(PageValues& values) const { return Locate(values); }
    ConstFieldRef Of(const PageValues& values) const { return LocateConst(values); }

    // What Of calls; one lambda of the table, taken for either constness.
    std::function<FieldRef(PageValues&)> Locate;
    std::function<ConstFieldRef(const PageValues&)> LocateConst;
};

inline constexpr std::size_t kSimFieldCount = 1 + kAdminCount;
inline constexpr std::size_t kInputFieldCount = 6 + kAdminCount;
inline constexpr std::size_t kOutputFieldCount = 7;
inline constexpr std::size_t kFieldCount =
    kSimFieldCount + kInputCount * kInputFieldCount + kOutputCount * kOutputFieldCount;
static_assert(kFieldCount == 113);

// Every field, in table order.
std::span<const Field> Fields();

// Every field, in the order the encoder checks them and the decoder shows them.
std::span<const Field* const> CheckOrder();

// The fields of one page row, left to right: the PIN and the admin numbers; input n; output n
// (n counting from zero).
std::span<const Field> SimFields();
std::span<const Field> InputFields(int n);
std::span<const Field> OutputFields(int n);

// Calls visit.Text, visit.IntegerText, visit.List or visit.Check, as the field's kind says,
// with the field and its value in values (PageValues or const PageValues).
template <class Values, class Visitor>
void VisitField(const Field& field, Values& values, Visitor&& visit) {
    const auto value = field.Of(values);
    switch (field.Kind) {
    case FieldKind::Text:
        visit.Text(field, *std::get<0>(value));
        return;
    case FieldKind::IntegerText:
        visit.IntegerText(field, *std::get<0>(value));
        return;
    case FieldKind::List:
        visit.List(field, *std::get<1>(value));
        return;
    case FieldKind::Check:
        visit.Check(field, *std::get<2>(value));
        return;
    }
}

} // namespace korva
