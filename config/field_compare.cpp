#include "field_compare.h"

namespace korva {

namespace {

struct ValueText {
    std::string Result;

    void Text(const Field&, const std::string& text) { Result = text; }
    void IntegerText(const Field&, const std::string& text) { Result = text; }
    void List(const Field& field, int index) {
        const bool isItem = index >= 0 && static_cast<std::size_t>(index) < field.Items.size();
        Result = isItem ? field.Items[static_cast<std::size_t>(index)] : "(no item)";
    }
    void Check(const Field&, bool ticked) { Result = ticked ? "ticked" : "unticked"; }
};

} // namespace

std::vector<const Field*> DifferingFields(const PageValues& a, const PageValues& b) {
    std::vector<const Field*> differing;
    for (const Field& field : Fields()) {
        const ConstFieldRef inB = field.Of(b);
        const auto differs = [&](auto* inA) { return *inA != *std::get<decltype(inA)>(inB); };
        if (std::visit(differs, field.Of(a)))
            differing.push_back(&field);
    }
    return differing;
}

std::string FieldValueText(const Field& field, const PageValues& values) {
    ValueText text;
    VisitField(field, values, text);
    return text.Result;
}

} // namespace korva
