#include "config_file.h"

#include "config/field_table.h"
#include "config/int_conversion.h"

#include <string>

namespace korva {

namespace {

// The file's keys are written and read in table order, one key per field.
class KeyWriter {
public:
    explicit KeyWriter(IniFile& file) : file_(file) {}

    void Text(const Field& field, const std::string& text) {
        file_.WriteString(field.Section, field.Key, text);
    }
    void IntegerText(const Field& field, const std::string& text) {
        file_.WriteInteger(field.Section, field.Key, StrToInt(text));
    }
    void List(const Field& field, int index) {
        file_.WriteBool(field.Section, field.Key, index != 0);
    }
    void Check(const Field& field, bool ticked) {
        file_.WriteBool(field.Section, field.Key, ticked);
    }

private:
    IniFile& file_;
};

// Each page value holds its start-up value when visited, which is the key's default.
class KeyReader {
public:
    explicit KeyReader(const IniFile& file) : file_(file) {}

    void Text(const Field& field, std::string& text) {
        text = file_.ReadString(field.Section, field.Key, text);
    }
    void IntegerText(const Field& field, std::string& text) {
        text = std::to_string(file_.ReadInteger(field.Section, field.Key, StrToInt(text)));
    }
    void List(const Field& field, int& index) {
        index = file_.ReadBool(field.Section, field.Key, index != 0) ? 1 : 0;
    }
    void Check(const Field& field, bool& ticked) {
        ticked = file_.ReadBool(field.Section, field.Key, ticked);
    }

private:
    const IniFile& file_;
};

} // namespace

void SaveConfigFile(IniFile& file, const PageValues& values) {
    KeyWriter writer(file);
    for (const Field& field : Fields())
        VisitField(field, values, writer);
}

PageValues LoadConfigFile(const IniFile& file) {
    PageValues values = DefaultPageValues();
    KeyReader reader(file);
    for (const Field& field : Fields())
        VisitField(field, values, reader);
    return values;
}

} // namespace korva
