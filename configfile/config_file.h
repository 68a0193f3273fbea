#pragma once
// The configuration file: the 113 keys that hold the contents of the configuration pages, in
// sections "SIM", "INPUT1".."INPUT8" and "OUTPUT1".."OUTPUT4". The file keeps the controls'
// own texts, selections and ticks; nothing is validated against what the module accepts.

#include "config/config_image.h"
#include "config/field_table.h"
#include "config/page_values.h"
#include "configfile/ini_file.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

// Ends a save at a time or SMS box whose text is no integer (NotAnIntegerMessage).
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(std::string_view text);

    // The whole message: the text it quotes may hold a zero byte, where what() ends.
    const std::string& Message() const { return *Whole; }

private:
    std::shared_ptr<const std::string> Whole; // shared, so that copies cannot throw
};

// Sets the keys in file order and writes the file once (IniFile::WriteStrings): texts as they
// stand; drop-down lists "0" for the first item and "1" otherwise (no item included); check
// boxes "1"/"0"; the time and SMS boxes converted by TryStrToInt and written in decimal. The
// file's text is what writing the keys one at a time would leave. A box that does not convert
// ends the save with its ConversionError after the keys before it are written. A file that
// cannot be written ends it with IniWriteError and is left as it was, also by the keys before
// it; one too large to be a configuration file with IniFileTooLarge, neither read nor written.
void SaveConfigFile(IniFile& file, const PageValues& values);

// The text SaveConfigFile writes into a new file, built in memory; nothing where the save
// would fail: a box that does not convert, or a text that no line of the file can hold.
std::optional<std::string> ConfigFileText(const PageValues& values);

// What the file would not keep exactly of an image read from a module, one line per field,
// named by section and key with the module's value: a list byte that is no item ("[INPUT1]
// Type: the module holds 255, which is no item"), which the file would keep as the second
// item; a text that no line of the file can hold. Empty when the file keeps every field.
std::vector<std::string> FieldsTheFileCannotKeep(const ImageBytes& image);

// Reads the keys in the same order, from the file's text read once (IniFile::Read); an absent
// key, or an integer or flag that does not convert, gives the control's start-up value. A flag
// selects the first item when false and the second when true; integers come back in decimal;
// texts come back whole, also when longer than their edit box accepts.
PageValues LoadConfigFile(const IniContents& file);

// LoadConfigFile's values, and which fields took their start-up value: those whose key or
// section the file lacks, or whose integer or flag does not convert, in file order. A text
// present but empty is read (as empty); one longer than the reader keeps is read cut.
struct ConfigFileLoad {
    PageValues Values;
    std::vector<const Field*> Defaulted;
};
ConfigFileLoad LoadConfigFileNotingDefaults(const IniContents& file);

} // namespace korva
