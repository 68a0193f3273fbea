#include "config_file.h"

#include "config/field_table.h"
#include "config/int_conversion.h"
#include "configfile/ini_text.h"

#include <string>
#include <utility>

namespace korva {

namespace {

// The file's keys are written and read in table order, one key per field. Each key's text
// goes to Write(field, text): texts as they stand, lists and ticks "1"/"0", numbers in decimal.
template <class Write> class KeyWriter {
public:
    explicit KeyWriter(Write write) : write_(std::move(write)) {}

    void Text(const Field& field, const std::string& text) { write_(field, text); }
    void IntegerText(const Field& field, const std::string& text) {
        write_(field, std::to_string(StrToInt(text)));
    }
    void List(const Field& field, int index) { write_(field, index != 0 ? "1" : "0"); }
    void Check(const Field& field, bool ticked) { write_(field, ticked ? "1" : "0"); }

private:
    Write write_;
};

template <class Write> void WriteKeys(const PageValues& values, Write write) {
    KeyWriter<Write> writer(std::move(write));
    for (const Field& field : Fields())
        VisitField(field, values, writer);
}

// Each page value holds its start-up value when visited, which is the key's default.
class KeyReader {
public:
    explicit KeyReader(const IniContents& file) : file_(file) {}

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
    const IniContents& file_;
};

} // namespace

void SaveConfigFile(IniFile& file, const PageValues& values) {
    WriteKeys(values, [&file](const Field& field, const std::string& text) {
        file.WriteString(field.Section, field.Key, text);
    });
}

std::string ConfigFileText(const PageValues& values) {
    std::string text;
    WriteKeys(values, [&text](const Field& field, const std::string& value) {
        text = SetIniValue(text, field.Section, field.Key, value);
    });
    return text;
}

PageValues LoadConfigFile(const IniContents& file) {
    PageValues values = DefaultPageValues();
    KeyReader reader(file);
    for (const Field& field : Fields())
        VisitField(field, values, reader);
    return values;
}

} // namespace korva
