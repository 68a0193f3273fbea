#pragma once
// The configuration file: the 113 keys that hold the contents of the configuration pages, in
// sections "SIM", "INPUT1".."INPUT8" and "OUTPUT1".."OUTPUT4". The file keeps the controls'
// own texts, selections and ticks; nothing is validated against what the module accepts.

#include "config/page_values.h"
#include "configfile/ini_file.h"

#include <string>

namespace korva {

// Writes the keys one at a time in file order: texts as they stand; drop-down lists "0" for
// the first item and "1" otherwise (no item included); check boxes "1"/"0"; the time and SMS
// boxes converted by StrToInt and written in decimal. A box that does not convert ends the
// save with its ConversionError; the keys before it stay written. A key that cannot be
// written ends it with IniWriteError.
void SaveConfigFile(IniFile& file, const PageValues& values);

// The text SaveConfigFile writes into a new file, built in memory; throws as it does:
// ConversionError for a box that does not convert, std::invalid_argument for a line feed in a
// text.
std::string ConfigFileText(const PageValues& values);

// Reads the keys in the same order, from the file's text read once (IniFile::Read); an absent
// key, or an integer or flag that does not convert, gives the control's start-up value. A flag
// selects the first item when false and the second when true; integers come back in decimal;
// texts come back whole, also when longer than their edit box accepts.
PageValues LoadConfigFile(const IniContents& file);

} // namespace korva
