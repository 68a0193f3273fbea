#include "configfile/strict_config_file.h"

#include "config/field_table.h"
#include "config/int_conversion.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace korva {

namespace {

struct KeyError {
    std::string What;
};

class StrictKeyReader {
public:
    explicit StrictKeyReader(const IniContents& file) : file_(file) {}

    void Text(const Field& field, std::string& text) { text = Present(field); }
    void IntegerText(const Field& field, std::string& text) {
        text = std::to_string(Integer(field));
    }
    void List(const Field& field, int& index) {
        const std::int32_t value = Integer(field);
        if (value != 0 && value != 1)
            throw KeyError{"'" + std::to_string(value) + "' is no item of the list"};
        index = value;
    }
    void Check(const Field& field, bool& ticked) { ticked = Integer(field) != 0; }

private:
    std::string Present(const Field& field) const {
        std::optional<std::string> value = file_.Find(field.Section, field.Key);
        if (!value)
            throw KeyError{"missing"};
        return std::move(*value);
    }
    std::int32_t Integer(const Field& field) const {
        const std::string text = Present(field);
        if (const std::optional<std::int32_t> value = TryStrToInt(text))
            return *value;
        throw KeyError{ConversionError(text).Message()};
    }

    const IniContents& file_;
};

} // namespace

StrictLoadResult LoadConfigFileStrict(const IniContents& file, const std::string& fileName) {
    PageValues values = DefaultPageValues();
    StrictKeyReader reader(file);
    for (const Field& field : Fields()) {
        try {
            VisitField(field, values, reader);
        } catch (const KeyError& error) {
            return {std::nullopt,
                    fileName + ": [" + field.Section + "] " + field.Key + ": " + error.What};
        }
    }
    return {values, {}};
}

} // namespace korva
