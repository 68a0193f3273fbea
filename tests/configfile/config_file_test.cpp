/*
 * Tests how page values are saved to an INI file, loaded back, and compared with what the module's
 * image holds. ExpectedSections builds the file a save should give from the same PageValues, and
 * ExpectedLines and Joined flatten it to text, so tests can compare whole files byte by byte.
 * DistinctValues supplies values that differ between channels, which reveals a field read from or
 * written to the wrong channel. The later tests cover what cannot be saved or loaded as it stands:
 * numbers that do not convert, line feeds, list values without an item, and missing keys.
 */
#include "configfile/config_file.h"

#include "config/encoder.h"
#include "config/field_table.h"
#include "configfile/ini_text.h"
#include "tests/configfile/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace korva {
namespace {

namespace fs = std::filesystem;
using test::PermissionsOf;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

struct Section {
    std::string header;
    std::vector<std::string> lines;
};

std::string Flag(bool set) {
    return set ? "1" : "0";
}

// The file that saving these values writes, section by section; integer texts must already be
// in decimal form.
std::vector<Section> ExpectedSections(const PageValues& v) {
    std::vector<Section> sections;
    // The order of sections and of the keys in them is part of what is tested, since the result is
    // compared as one text. Tests also reach sections by index: 0 is [SIM], 1 is [INPUT1], and the
    // outputs follow the last input.
    sections.push_back(
        {"[SIM]",
         {"Pin=" + v.Pin, "Phone1=" + v.AdminNumbers[0], "Phone2=" + v.AdminNumbers[1],
          "Phone3=" + v.AdminNumbers[2], "Phone4=" + v.AdminNumbers[3]}});
    for (int n = 0; n < kInputCount; ++n) {
        // Arrays count from 0 and section names from 1, so Inputs[0] is written as [INPUT1].
        const InputValues& in = v.Inputs[n];
        sections.push_back({"[INPUT" + std::to_string(n + 1) + "]",
                            {"Enabled=" + Flag(in.Enabled != 0), "Type=" + Flag(in.Type != 0),
                             "TimeToAlarm=" + in.MaxTime, "SendTo1=" + Flag(in.Notify[0]),
                             "SendTo2=" + Flag(in.Notify[1]), "SendTo3=" + Flag(in.Notify[2]),
                             "SendTo4=" + Flag(in.Notify[3]), "MaxSMS=" + in.SmsMax,
                             "AlarmSMS=" + in.AlarmSms, "ReturnSMS=" + in.ReturnSms}});
    }
    for (int n = 0; n < kOutputCount; ++n) {
        const OutputValues& out = v.Outputs[n];
        sections.push_back(
            {"[OUTPUT" + std::to_string(n + 1) + "]",
             {"Stability=" + Flag(out.Stability != 0), "Type=" + Flag(out.Type != 0),
              "ActiveTime=" + out.MaxTime, "SetSMS=" + out.SetSms, "ClearSMS=" + out.ClearSms,
              "AlarmSMS=" + out.AlarmSms, "ReturnSMS=" + out.ReturnSms}});
    }
    return sections;
}

std::vector<std::string> ExpectedLines(const PageValues& values) {
    std::vector<std::string> lines;
    for (const Section& section : ExpectedSections(values)) {
        lines.push_back(section.header);
        lines.insert(lines.end(), section.lines.begin(), section.lines.end());
    }
    return lines;
}

// The line end follows the last line too, and an empty string in the list becomes a blank line.
std::string Joined(const std::vector<std::string>& lines, const std::string& lineEnd = "\n") {
    std::string text;
    for (const std::string& line : lines)
        text += line + lineEnd;
    return text;
}

// Every control away from its start-up value and from the same control of the other channels.
PageValues DistinctValues() {
    PageValues v;
    v.Pin = "2468";
    for (int k = 0; k < kAdminCount; ++k)
        v.AdminNumbers[k] = "+38591000000" + std::to_string(k + 1);
    for (int n = 0; n < kInputCount; ++n) {
        // One letter for each channel keeps the texts apart: input 0 has "door a open", input 1
        // "door b open".
        const std::string letter(1, static_cast<char>('a' + n));
        InputValues& in = v.Inputs[n];
        // Enabled and Type take the two low bits of n, so inputs 0 to 3 give the pairs 0 0, 1 0, 0
        // 1 and 1 1, and the pattern then repeats.
        in.Enabled = n % 2;
        in.Type = (n / 2) % 2;
        in.MaxTime = std::to_string(20 + n);
        // The ticks shift with the input: input 0 ticks k = 0 and 3, input 1 ticks k = 2, input 2
        // ticks k = 1. A mix-up of neighbouring inputs or numbers therefore shows.
        for (int k = 0; k < kAdminCount; ++k)
            in.Notify[k] = (n + k) % 3 == 0;
        in.SmsMax = std::to_string(40 + n);
        in.AlarmSms = "door " + letter + " open";
        in.ReturnSms = "door " + letter + " shut";
    }
    for (int n = 0; n < kOutputCount; ++n) {
        const std::string letter(1, static_cast<char>('p' + n));
        OutputValues& out = v.Outputs[n];
        out.Stability = n % 2;
        out.Type = (n / 2) % 2;
        // Starting at 200 keeps the output times away from the inputs' numbers, which start at 20
        // and 40.
        out.MaxTime = std::to_string(200 + n);
        out.SetSms = "on " + letter;
        out.ClearSms = "off " + letter;
        out.AlarmSms = "relay " + letter + " on";
        out.ReturnSms = "relay " + letter + " off";
    }
    return v;
}

// The members are built in the order they are declared, and each needs the one before it: path_
// lies in folder_, and file_ is opened on path_. googletest makes a new fixture for each test, so
// no test sees another's file.
class ConfigFileTest : public testing::Test {
protected:
    TempFolder folder_;
    fs::path path_ = folder_ / "korva.ini";
    IniFile file_{path_};
};

TEST_F(ConfigFileTest, StartUpValuesWriteTheDocumentedFile) {
    SaveConfigFile(file_, DefaultPageValues());
    const std::string text = ReadBytes(path_);
    // This block is spelled out by hand, so a wrong key name or default cannot hide by being wrong
    // in ExpectedSections as well. The comparison after it covers the rest of the file.
    EXPECT_NE(text.find("[INPUT1]\n"
                        "Enabled=0\n"
                        "Type=0\n"
                        "TimeToAlarm=5\n"
                        "SendTo1=0\n"
                        "SendTo2=0\n"
                        "SendTo3=0\n"
                        "SendTo4=0\n"
                        "MaxSMS=10\n"
                        "AlarmSMS=alarm input 1\n"
                        "ReturnSMS=return input 1\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text, Joined(ExpectedLines(DefaultPageValues())));
}

TEST_F(ConfigFileTest, RoundTripGivesEveryChannelItsOwnValues) {
    PageValues saved = DistinctValues();
    saved.Inputs[6].ReturnSms = "";                  // empty text: no default on reading
    saved.Inputs[0].AlarmSms = std::string(40, 'x'); // longer than the box accepts
    // The copy is taken after the two texts that must come back unchanged and before the values
    // that saving rewrites. From here on each change to saved has its own counterpart in expected.
    PageValues expected = saved;
    saved.Inputs[2].MaxTime = "0x1F";
    expected.Inputs[2].MaxTime = "31";
    saved.Inputs[5].SmsMax = "007";
    expected.Inputs[5].SmsMax = "7";
    saved.Outputs[1].MaxTime = "+7";
    expected.Outputs[1].MaxTime = "7";
    saved.Inputs[4].Type = kNoItem; // typed text matching no item: saved as "1"
    expected.Inputs[4].Type = 1;
    saved.Outputs[3].Stability = kNoItem;
    expected.Outputs[3].Stability = 1;

    SaveConfigFile(file_, saved);
    EXPECT_EQ(ReadBytes(path_), Joined(ExpectedLines(expected)));
    // The load is compared with expected, not saved, because the original spelling is gone from
    // the file: "0x1F" was written as 31 and is read as "31".
    EXPECT_EQ(LoadConfigFile(file_.Read()), expected);
}

TEST_F(ConfigFileTest, ConversionErrorEndsTheSaveAtThatKey) {
    const std::string older = "[OUTPUT4]\nReturnSMS=older\n";
    // The older file already has an [OUTPUT4] section, which the save would reach only after the
    // failing key, so its ReturnSMS must still read "older".
    WriteBytes(path_, older);
    PageValues values = DefaultPageValues();
    values.Inputs[2].SmsMax = "";
    try {
        SaveConfigFile(file_, values);
        FAIL() << "the save succeeded";
    } catch (const ConversionError& e) {
        EXPECT_EQ(std::string(e.what()), "'' is not a valid integer value");
    }
    // SIM, INPUT1, INPUT2, and INPUT3 up to SendTo4; the keys after it keep their old values.
    std::vector<std::string> lines = ExpectedLines(values);
    // The offset 8 skips the header and the seven keys from Enabled to SendTo4, which leads to
    // MaxSMS.
    const auto maxSms3 = std::find(lines.begin(), lines.end(), "[INPUT3]") + 8;
    // Confirms the offset before lines are cut there; a key added to the section would otherwise
    // shift the cut unnoticed.
    ASSERT_EQ(*maxSms3, "MaxSMS=");
    lines.erase(maxSms3, lines.end());
    // The older section stays in front, because the sections it lacks are added after it.
    EXPECT_EQ(ReadBytes(path_), older + Joined(lines));
}

TEST_F(ConfigFileTest, TextInMemoryIsWhatSavingANewFileWrites) {
    PageValues quotedAndConverted = DistinctValues();
    quotedAndConverted.Inputs[1].AlarmSms = " padded ";
    quotedAndConverted.Outputs[0].MaxTime = "0x1F";
    for (const PageValues& values : {DefaultPageValues(), quotedAndConverted}) {
        // Without the removal the second save would update the first one's file and not write a
        // new one. On the first pass there is nothing to remove, which fs::remove does not treat
        // as an error.
        fs::remove(path_);
        SaveConfigFile(file_, values);
        EXPECT_EQ(ConfigFileText(values), ReadBytes(path_));
    }
    // One value without a saved form makes the whole result empty, with no partial text. The two
    // cases are a number that does not convert and a text containing a line feed.
    PageValues unconvertible = DefaultPageValues();
    unconvertible.Inputs[2].SmsMax = "";
    EXPECT_EQ(ConfigFileText(unconvertible), std::nullopt);
    PageValues lineFeed = DefaultPageValues();
    lineFeed.Outputs[3].ReturnSms = "two\nlines";
    EXPECT_EQ(ConfigFileText(lineFeed), std::nullopt);
}

// Change edits the encoded image in place, and Unkept lists the messages expected afterwards, in
// order; an empty list means the file can hold the whole image. Change is a plain function
// pointer, so the lambdas given for it cannot capture anything.
struct UnkeptCase {
    std::string Name;
    void (*Change)(ImageBytes&);
    std::vector<std::string> Unkept;
};

std::ostream& operator<<(std::ostream& out, const UnkeptCase& c) {
    return out << c.Name;
}

class FieldsTheFileCannotKeepTest : public testing::TestWithParam<UnkeptCase> {};

// The file keeps a list as its first or second item and a text on one line; anything else the
// module holds is named with its value.
TEST_P(FieldsTheFileCannotKeepTest, NamesEachFieldWithTheModulesValue) {
    ImageBytes image{};
    // Starting from the encoded start-up values means that a message can only come from the edit
    // made by Change.
    ASSERT_TRUE(EncodeConfigImage(DefaultPageValues(), image).Ok());
    GetParam().Change(image);
    EXPECT_EQ(FieldsTheFileCannotKeep(image), GetParam().Unkept);
}

// The two line feed cases copy five bytes, the last being the closing NUL. In the message for
// ClearSMS, the line feed and the escape character appear as \x0a and \x1b; for the Pin, the text
// itself is withheld and only the reason given.
INSTANTIATE_TEST_SUITE_P(
    Images, FieldsTheFileCannotKeepTest,
    testing::Values(
        UnkeptCase{"all_kept",
                   [](ImageBytes& m) {
                       Layout(m).Inputs[0].Type = 1;
                       Layout(m).Inputs[1].NotifyMask = 0xFF; // bits no tick uses are no field
                       // A carriage return and a byte above 0x7F are both kept; of the characters
                       // tried here only the line feed is reported.
                       Layout(m).InputTexts[0].AlarmSms[1] = '\r';
                       Layout(m).OutputTexts[0].SetSms[0] = '\xE9';
                   },
                   {}},
        UnkeptCase{"lists_that_are_no_item",
                   [](ImageBytes& m) {
                       // The items are 0 and 1, so 0xFF is reported as 255, and 2 is already one
                       // too high.
                       Layout(m).Inputs[0].Type = 0xFF;
                       Layout(m).Outputs[3].Stability = 2;
                   },
                   {"[INPUT1] Type: the module holds 255, which is no item",
                    "[OUTPUT4] Stability: the module holds 2, which is no item"}},
        UnkeptCase{
            "a_line_feed_in_a_text",
            [](ImageBytes& m) { std::memcpy(Layout(m).OutputTexts[1].ClearSms, "a\nb\x1b", 5); },
            {"[OUTPUT2] ClearSMS: the module holds 'a\\x0ab\\x1b', and no line of the "
             "file holds a line feed"}},
        UnkeptCase{"the_pin_is_not_shown",
                   [](ImageBytes& m) { std::memcpy(Layout(m).Pin, "12\n4", 5); },
                   {"[SIM] Pin: the module holds a text (not shown), and no line of the file "
                    "holds a line feed"}}),
    [](const testing::TestParamInfo<UnkeptCase>& info) { return info.param.Name; });

TEST_F(ConfigFileTest, SavingOverAFileKeepsEverythingElse) {
    WriteBytes(path_, "; KORVA settings\r\n"
                      "[Window]\r\n"
                      "Left=10\r\n"
                      "\r\n"
                      "[input2]\r\n"
                      "maxsms=99\r\n"
                      "# note\r\n"
                      "\r\n"
                      "[sim]\r\n"
                      "PIN=0000\r\n");
    // This is mode 0646. A file newly created under the common umask 022 would not be writable for
    // others, so finding the same mode after the save shows that it was carried over.
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read | fs::perms::others_write;
    fs::permissions(path_, mode);
    const PageValues values = DistinctValues();
    SaveConfigFile(file_, values);

    // The present keys change where they stand, in their own letter case; the missing ones
    // follow their section's last key; the missing sections follow in file order.
    const std::vector<Section> sections = ExpectedSections(values);
    std::vector<std::string> input2 = sections[2].lines;
    // Index 7 here, not 8 as in the list from ExpectedLines, because Section keeps its header
    // apart from its lines. MaxSMS and Pin are taken out because the file already has them, as
    // maxsms and PIN.
    input2.erase(input2.begin() + 7); // MaxSMS
    std::vector<std::string> sim = sections[0].lines;
    sim.erase(sim.begin()); // Pin
    std::vector<std::string> expected = {"; KORVA settings", "[Window]",
                                         "Left=10",          "",
                                         "[input2]",         "maxsms=" + values.Inputs[1].SmsMax};
    // The added keys go directly below maxsms, before the note and the blank line, so these stay
    // at the end of the section.
    expected.insert(expected.end(), input2.begin(), input2.end());
    expected.insert(expected.end(), {"# note", "", "[sim]", "PIN=" + values.Pin});
    expected.insert(expected.end(), sim.begin(), sim.end());
    // Skips [SIM] at index 0 and [INPUT2] at index 2, which the file already has and which were
    // placed above.
    for (std::size_t s = 1; s < sections.size(); ++s) {
        if (s == 2)
            continue;
        expected.push_back(sections[s].header);
        expected.insert(expected.end(), sections[s].lines.begin(), sections[s].lines.end());
    }
    // Added lines must end in CR LF as well, taken from the file that was there.
    EXPECT_EQ(ReadBytes(path_), Joined(expected, "\r\n"));
    EXPECT_EQ(PermissionsOf(path_), mode);
    EXPECT_EQ(LoadConfigFile(file_.Read()), values);
}

TEST_F(ConfigFileTest, AbsentKeysLoadTheStartUpValues) {
    EXPECT_EQ(LoadConfigFile(file_.Read()), DefaultPageValues()); // no file at all

    // The last text is a UTF-8 byte order mark with nothing after it, which must load like an
    // empty file.
    for (const std::string text : {"", "[Window]\nLeft=10\n", "\xEF\xBB\xBF"}) {
        WriteBytes(path_, text);
        const PageValues loaded = LoadConfigFile(file_.Read());
        EXPECT_EQ(loaded, DefaultPageValues()) << text;
        // The literals pin the start-up values themselves; comparing with DefaultPageValues alone
        // would pass even if both sides changed together.
        EXPECT_EQ(loaded.Inputs[2].MaxTime, "5");
        EXPECT_EQ(loaded.Inputs[2].SmsMax, "10");
        EXPECT_EQ(loaded.Inputs[2].AlarmSms, "alarm input 3");
        EXPECT_EQ(loaded.Outputs[3].MaxTime, "10");
        EXPECT_EQ(loaded.Outputs[3].ClearSms, "clear4");
    }

    // Only Type can be read here. "12abc" and "yes" do not convert, so these fields fall back one
    // by one while the rest of the file still counts.
    WriteBytes(path_, "[OUTPUT2]\nType=1\n[INPUT8]\nMaxSMS=12abc\nEnabled=yes\n");
    PageValues expected = DefaultPageValues();
    expected.Outputs[1].Type = 1;
    EXPECT_EQ(LoadConfigFile(file_.Read()), expected);
}

// "[SECTION] Key" of each field that took its start-up value, in order.
std::vector<std::string> DefaultedKeys(const IniContents& file) {
    std::vector<std::string> keys;
    for (const Field* field : LoadConfigFileNotingDefaults(file).Defaulted)
        keys.push_back("[" + field->Section + "] " + field->Key);
    return keys;
}

TEST_F(ConfigFileTest, ALoadNotesTheKeysThatTookTheirStartUpValue) {
    EXPECT_EQ(DefaultedKeys(file_.Read()).size(), kFieldCount); // no file at all

    // Read as they stand: an empty text, a text longer than the reader keeps, numbers and
    // flags in any form that converts.
    std::string text = ConfigFileText(DefaultPageValues()).value();
    // SetIniValue returns the changed text, so each round builds on the one before. The first
    // tuple fixes the type for the list, and its std::string lets the last one hold 3000
    // characters.
    for (const auto& [section, key, value] : {std::tuple{"SIM", "Phone2", std::string()},
                                              {"INPUT2", "TimeToAlarm", "$1F"},
                                              {"INPUT2", "SendTo3", "-1"},
                                              {"OUTPUT3", "SetSMS", std::string(3000, 'x')}})
        text = SetIniValue(text, section, key, value);
    // An empty list shows that an empty text counts as read, and so does "-1" for a flag.
    EXPECT_EQ(DefaultedKeys(IniContents(text)), std::vector<std::string>());

    // Not read: a missing key, an empty flag, a number or flag that does not convert, a whole
    // section; named in file order.
    for (const auto& [section, key, value] : {std::tuple{"OUTPUT2", "Type", ""},
                                              {"INPUT8", "MaxSMS", "12abc"},
                                              {"INPUT8", "Enabled", "yes"}})
        text = SetIniValue(text, section, key, value);
    // The same line stands in other input sections too, so the search has to start at the header
    // of [INPUT5].
    const std::string timeToAlarm = "TimeToAlarm=5\n";
    text.erase(text.find(timeToAlarm, text.find("[INPUT5]")), timeToAlarm.size());
    // [OUTPUT4] is the last section, so cutting from its header to the end removes it and nothing
    // else.
    text.erase(text.find("[OUTPUT4]"));
    // The edits began with OUTPUT2, yet INPUT5 comes first and Enabled stands before MaxSMS: the
    // list follows the file's order, not that of the edits.
    EXPECT_EQ(
        DefaultedKeys(IniContents(text)),
        std::vector<std::string>({"[INPUT5] TimeToAlarm", "[INPUT8] Enabled", "[INPUT8] MaxSMS",
                                  "[OUTPUT2] Type", "[OUTPUT4] Stability", "[OUTPUT4] Type",
                                  "[OUTPUT4] ActiveTime", "[OUTPUT4] SetSMS", "[OUTPUT4] ClearSMS",
                                  "[OUTPUT4] AlarmSMS", "[OUTPUT4] ReturnSMS"}));
}

TEST_F(ConfigFileTest, EightBitTextsSurviveLoadAndSave) {
    PageValues values = DefaultPageValues();
    values.Inputs[3].AlarmSms = "po\x9Eiar \xE8\x9A"; // Windows-1250
    // These bytes are no valid UTF-8, and 0xFF equals -1 where char is signed, so neither a
    // decoder nor a check for an end marker may alter them.
    values.Outputs[0].SetSms = "\x80\xFF\xA0";
    SaveConfigFile(file_, values);
    const std::string saved = ReadBytes(path_);
    EXPECT_NE(saved.find("\nAlarmSMS=po\x9Eiar \xE8\x9A\n"), std::string::npos);

    const PageValues loaded = LoadConfigFile(file_.Read());
    EXPECT_EQ(loaded, values);
    // Saving what was loaded must give the same bytes again, so repeated load and save cycles do
    // not wear a text down.
    SaveConfigFile(file_, loaded);
    EXPECT_EQ(ReadBytes(path_), saved);
}

} // namespace
} // namespace korva
