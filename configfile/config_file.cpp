/*
 * Converts page values to and from the keys of the INI file, and finds what the file would lose of
 * a module's image. Each task is a small visitor with one method per kind of control: the
 * functions loop over Fields(), pass each field to VisitField and then look at the visitor's
 * public member. Since saving and loading walk the same table, its order is that of the keys
 * written and of the defaults noted.
 */
#include "configfile/config_file.h"

#include "config/decoder.h"
#include "config/field_table.h"
#include "config/int_conversion.h"
#include "configfile/ini_text.h"

#include <string>
#include <utility>

namespace korva {

namespace {

// A key's text: texts as they stand, lists and ticks "1"/"0", numbers in decimal; nothing for
// a box whose text is no integer.
struct KeyText {
    // Stays without a value only when IntegerText cannot convert; the other kinds set it even for
    // an empty text, so that an empty text is still a key to write.
    std::optional<std::string> Result;

    void Text(const Field&, const std::string& text) { Result = text; }
    void IntegerText(const Field&, const std::string& text) {
        if (const std::optional<std::int32_t> value = TryStrToInt(text))
            Result = std::to_string(*value);
    }
    void List(const Field&, int index) { Result = index != 0 ? "1" : "0"; }
    void Check(const Field&, bool ticked) { Result = ticked ? "1" : "0"; }
};

std::optional<std::string> KeyTextOf(const Field& field, const PageValues& values) {
    KeyText text;
    VisitField(field, values, text);
    return std::move(text.Result);
}

// Each page value holds its start-up value when visited, which is the key's default; a key
// that is absent, or an integer or flag that does not convert, leaves it and is noted.
class KeyReader {
public:
    explicit KeyReader(const IniContents& file) : file_(file) {}

    void Text(const Field& field, std::string& text) {
        if (std::optional<std::string> stored = file_.Find(field.Section, field.Key))
            text = std::move(*stored);
        else
            StartUpValue = true;
    }
    void IntegerText(const Field& field, std::string& text) {
        if (const std::optional<std::int32_t> value = Number(field))
            text = std::to_string(*value);
    }
    void List(const Field& field, int& index) {
        // Numbers other than 0 all select the second item: a stored 7 or -1 gives index 1, as 1
        // does.
        if (const std::optional<std::int32_t> value = Number(field))
            index = *value != 0 ? 1 : 0;
    }
    void Check(const Field& field, bool& ticked) {
        if (const std::optional<std::int32_t> value = Number(field))
            ticked = *value != 0;
    }

    bool StartUpValue = false;

private:
    // Integers and flags alike: the stored text converted by TryStrToInt.
    std::optional<std::int32_t> Number(const Field& field) {
        std::optional<std::int32_t> value;
        if (const std::optional<std::string> stored = file_.Find(field.Section, field.Key))
            value = TryStrToInt(*stored);
        // Covers both an absent key and a text that does not convert; the calling method then
        // leaves the page value untouched.
        StartUpValue = !value;
        return value;
    }

    const IniContents& file_;
};

// A text as a message shows it: control characters escaped, so that the line stays one line.
std::string Shown(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass the test for less
        // than 0x20; as unsigned, only control characters are escaped, a line feed as \x0a.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            shown.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
        else
            shown += c;
    }
    return shown;
}

// Why the file cannot keep the field's value read from image, or nothing when it can.
class ValueKept {
public:
    explicit ValueKept(const ImageBytes& image) : image_(image) {}

    void Text(const Field& field, const std::string& text) {
        if (IniLineHolds(text))
            return;
        const std::string value = field.Secret ? "a text (not shown)" : "'" + Shown(text) + "'";
        Why = "the module holds " + value + ", and no line of the file holds a line feed";
    }
    void IntegerText(const Field&, const std::string&) {}
    void List(const Field& field, int) {
        // The raw byte of the image is compared, not the index passed in: with two items, 0 and 1
        // pass while 2 or 255 is reported.
        const std::uint8_t byte = image_[field.Place.Offset];
        if (byte >= field.Items.size())
            Why = "the module holds " + std::to_string(byte) + ", which is no item";
    }
    void Check(const Field&, bool) {}

    std::string Why;

private:
    const ImageBytes& image_;
};

} // namespace

ConversionError::ConversionError(std::string_view text)
    : std::runtime_error(NotAnIntegerMessage(text)),
      Whole(std::make_shared<const std::string>(NotAnIntegerMessage(text))) {}

void SaveConfigFile(IniFile& file, const PageValues& values) {
    std::vector<IniValue> keys;
    for (const Field& field : Fields()) {
        std::optional<std::string> text = KeyTextOf(field, values);
        if (!text) {
            // Writes the keys gathered so far before throwing. If this write throws, its exception
            // leaves in place of the ConversionError; with no key gathered, WriteStrings does
            // nothing.
            file.WriteStrings(keys);
            // Only a box visited as IntegerText yields no text, so the field's value is a string
            // here and std::get finds it.
            throw ConversionError(*std::get<const std::string*>(field.Of(values)));
        }
        keys.push_back({field.Section, field.Key, std::move(*text)});
    }
    file.WriteStrings(keys);
}

std::optional<std::string> ConfigFileText(const PageValues& values) {
    std::string file;
    for (const Field& field : Fields()) {
        const std::optional<std::string> text = KeyTextOf(field, values);
        // Both reasons are tested before the key is set, and either one drops the text built so
        // far, so that a partial file is never returned.
        if (!text || !IniLineHolds(*text))
            return std::nullopt;
        file = SetIniValue(file, field.Section, field.Key, *text);
    }
    return file;
}

std::vector<std::string> FieldsTheFileCannotKeep(const ImageBytes& image) {
    PageValues values;
    DecodeConfigImage(image, values);
    std::vector<std::string> unkept;
    for (const Field& field : Fields()) {
        ValueKept kept(image);
        VisitField(field, values, kept);
        if (!kept.Why.empty())
            unkept.push_back("[" + field.Section + "] " + field.Key + ": " + kept.Why);
    }
    return unkept;
}

ConfigFileLoad LoadConfigFileNotingDefaults(const IniContents& file) {
    // Starts from the defaults because the reader overwrites only the values it finds.
    ConfigFileLoad load{DefaultPageValues(), {}};
    for (const Field& field : Fields()) {
        // A new reader for each field: its flag starts false, so a default taken by an earlier
        // field is not noted again for this one.
        KeyReader reader(file);
        VisitField(field, load.Values, reader);
        if (reader.StartUpValue)
            load.Defaulted.push_back(&field);
    }
    return load;
}

PageValues LoadConfigFile(const IniContents& file) {
    return LoadConfigFileNotingDefaults(file).Values;
}

} // namespace korva
