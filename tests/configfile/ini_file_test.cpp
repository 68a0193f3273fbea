/*
 * Checks how IniFile reads and writes real files in a temporary folder, and how
 * ReplaceFileAtomically behaves when told to keep an existing file. The table-driven suites put
 * raw bytes on disk and then go through IniFile, sharing one fixture for the folder and the path.
 * Most write tests compare the file's raw bytes rather than only reading values back, so line
 * ends, quoting and untouched lines count too. Where a write could leave something behind, the
 * folder's listing is compared as well.
 */
#include "configfile/atomic_file.h"
#include "configfile/ini_file.h"

#include "tests/configfile/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace korva {
namespace {

namespace fs = std::filesystem;
using test::PermissionsOf;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

class IniFileTest : public testing::Test {
protected:
    TempFolder folder_;
    // Built from folder_, so it has to stay declared after it: members are initialised in
    // declaration order.
    fs::path file_ = folder_ / "korva.ini";
};

// --- Reading the three kinds ------------------------------------------------------------------

enum class Reader { Text, Integer, Flag };

struct ReadCase {
    std::string name;
    Reader reader;
    // An empty string is not the same as none: it writes "k=" and so tests a key that is present
    // with no value.
    std::optional<std::string> stored; // the value of key "k" in section "S"; none: absent
    std::string defaultValue;          // as text: "1"/"0" for flags
    std::string expected;              // as text: "1"/"0" for flags
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class IniReading : public IniFileTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(IniReading, FollowsTheRulesOfItsKind) {
    const ReadCase& c = GetParam();
    // Without a stored value the section is still there with another key, so the default comes
    // from the missing key and not from a missing section.
    WriteBytes(file_, c.stored ? "[S]\nk=" + *c.stored + "\n" : "[S]\nother=1\n");
    const IniFile ini(file_);
    std::string result;
    switch (c.reader) {
    case Reader::Text:
        result = ini.Read().ReadString("S", "k", c.defaultValue);
        break;
    case Reader::Integer:
        result = std::to_string(ini.Read().ReadInteger("S", "k", std::stoi(c.defaultValue)));
        break;
    case Reader::Flag:
        result = ini.Read().ReadBool("S", "k", c.defaultValue == "1") ? "1" : "0";
        break;
    }
    EXPECT_EQ(result, c.expected);
}

const std::string k3000(3000, 'a');

// Flags are read as numbers: 2, -1 and 0x10 are true, while "yes" and "true" are not. 0x1F and $1F
// are both 1 * 16 + 15 = 31. 4294967296 is 2 to the power of 32, too large for a 32-bit int, so
// the default 5 comes back rather than a wrapped 0; "12abc" gives 5 too, not 12. An empty value
// gives the default for an integer but stays empty for text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, IniReading,
    testing::Values(ReadCase{"FlagTwo", Reader::Flag, "2", "0", "1"},
                    ReadCase{"FlagMinusOne", Reader::Flag, "-1", "0", "1"},
                    ReadCase{"FlagHex", Reader::Flag, "0x10", "0", "1"},
                    ReadCase{"FlagZero", Reader::Flag, "0", "1", "0"},
                    ReadCase{"FlagYes", Reader::Flag, "yes", "0", "0"},
                    ReadCase{"FlagTrue", Reader::Flag, "true", "0", "0"},
                    ReadCase{"FlagEmpty", Reader::Flag, "", "0", "0"},
                    ReadCase{"FlagAbsentDefaultTrue", Reader::Flag, std::nullopt, "1", "1"},
                    ReadCase{"IntegerHex", Reader::Integer, "0x1F", "5", "31"},
                    ReadCase{"IntegerDollar", Reader::Integer, "$1F", "5", "31"},
                    ReadCase{"IntegerPlus", Reader::Integer, "+7", "5", "7"},
                    ReadCase{"IntegerTrailingLetters", Reader::Integer, "12abc", "5", "5"},
                    ReadCase{"IntegerOutOfRange", Reader::Integer, "4294967296", "5", "5"},
                    ReadCase{"IntegerEmpty", Reader::Integer, "", "5", "5"},
                    ReadCase{"IntegerAbsent", Reader::Integer, std::nullopt, "10", "10"},
                    ReadCase{"TextEmptyIsNoDefault", Reader::Text, "", "dflt", ""},
                    ReadCase{"TextAbsent", Reader::Text, std::nullopt, "dflt", "dflt"},
                    ReadCase{"TextCutAt2047", Reader::Text, k3000, "", k3000.substr(0, 2047)},
                    ReadCase{"TextBlanksTrimmed", Reader::Text, " \t padded text \t", "",
                             "padded text"},
                    ReadCase{"TextQuotesStripped", Reader::Text, "\" quoted \"", "", " quoted "},
                    ReadCase{"TextSingleQuotesStripped", Reader::Text, "'x'", "", "x"},
                    ReadCase{"TextUnbalancedQuoteKept", Reader::Text, "\"x", "", "\"x"},
                    ReadCase{"TextDifferingQuotesKept", Reader::Text, "\"1234'", "", "\"1234'"},
                    ReadCase{"TextAfterFirstEquals", Reader::Text, "a=b", "", "a=b"},
                    ReadCase{"Text8Bit", Reader::Text, "\xE8\xB9\x9E\xFF", "", "\xE8\xB9\x9E\xFF"}),
    [](const auto& info) { return info.param.name; });

// --- The syntax around the value --------------------------------------------------------------

struct SyntaxCase {
    std::string name;
    std::string fileText;
    std::string pin; // ReadString("SIM", "Pin", "absent")
};

void PrintTo(const SyntaxCase& c, std::ostream* out) {
    *out << c.name;
}

class IniSyntax : public IniFileTest, public testing::WithParamInterface<SyntaxCase> {};

TEST_P(IniSyntax, FindsTheKeyAsThePrivateProfileFunctionsDo) {
    WriteBytes(file_, GetParam().fileText);
    EXPECT_EQ(IniFile(file_).Read().ReadString("SIM", "Pin", "absent"), GetParam().pin);
}

// In FirstSection the first [SIM] has no Pin, and the second is not searched for it. A header
// without its closing bracket opens no section, so the Pin below it is not found. NulBytes passes
// its length, 6 + 2 + 7 = 15 bytes, because a string built from a plain literal would end at the
// first NUL.
INSTANTIATE_TEST_SUITE_P(
    Files, IniSyntax,
    testing::Values(SyntaxCase{"LetterCaseIgnored", "[sim]\npIN=1234\n", "1234"},
                    SyntaxCase{"CrLf", "[SIM]\r\nPin=1234\r\n", "1234"},
                    SyntaxCase{"Utf8Bom", "\xEF\xBB\xBF[SIM]\nPin=1234\n", "1234"},
                    SyntaxCase{"BlanksAround", "  [ SIM ]  \n\t Pin  =  1234 \n", "1234"},
                    SyntaxCase{"CommentsAreNoKeys", "[SIM]\n;Pin=9\n# Pin=8\nPin=1\n", "1"},
                    SyntaxCase{"KeyBeforeAnySection", "Pin=9\n[SIM]\n", "absent"},
                    SyntaxCase{"FirstOccurrence", "[SIM]\nPin=1\nPin=9\n", "1"},
                    SyntaxCase{"FirstSection", "[SIM]\nPhone1=1\n[SIM]\nPin=9\n", "absent"},
                    SyntaxCase{"OtherSection", "[X]\nPin=9\n[SIM]\nPhone1=1\n", "absent"},
                    SyntaxCase{"NoLineEndAtAll", "[SIM]\nPin=1234", "1234"},
                    SyntaxCase{"LineWithoutEquals", "[SIM]\nPin\n", "absent"},
                    SyntaxCase{"HeaderWithoutBracket", "[SIM\nPin=9\n", "absent"},
                    SyntaxCase{"EmptyFile", "", "absent"},
                    SyntaxCase{"NulBytes", std::string("[SIM]\n\0\nPin=1\0\n", 15),
                               std::string("1\0", 2)}),
    [](const auto& info) { return info.param.name; });

TEST_F(IniFileTest, MissingOrUnreadablePathReadsDefaults) {
    EXPECT_EQ(IniFile(file_).Read().ReadString("SIM", "Pin", "d"), "d");
    EXPECT_EQ(IniFile(folder_.path()).Read().ReadInteger("SIM", "Pin", 7), 7); // a folder
    EXPECT_FALSE(fs::exists(file_));
}

// A missing file is told apart from one that is there but cannot be read, or is empty.
TEST_F(IniFileTest, ReadIfExistsGivesNothingOnlyForAMissingFile) {
    EXPECT_EQ(IniFile(file_).ReadIfExists(), std::nullopt);
    const std::optional<IniContents> folder = IniFile(folder_.path()).ReadIfExists();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->Text(), "");
    WriteBytes(file_, "");
    EXPECT_NE(IniFile(file_).ReadIfExists(), std::nullopt);
    WriteBytes(file_, "[SIM]\nPin=9\n");
    EXPECT_EQ(IniFile(file_).ReadIfExists()->ReadString("SIM", "Pin", "d"), "9");
}

// --- Writing ------------------------------------------------------------------------------

TEST_F(IniFileTest, EditsInPlaceAndKeepsEveryOtherByte) {
    // The last line has no line end, so adding z to [Other] has to supply one first; the CRLF ends
    // elsewhere are the kind that new lines take.
    WriteBytes(file_, "; settings\r\n"
                      "[Extra]\r\n"
                      "Pin=keep\r\n"
                      "\r\n"
                      "[sim]\r\n"
                      "  pin = 1 \r\n"
                      "; numbers follow\r\n"
                      "\r\n"
                      "[Other]\r\n"
                      "x=\xE8y");
    IniFile ini(file_);
    // Finds "  pin = 1 " without regard to case; the line is rewritten as "pin=42", with the
    // file's own spelling of the key and without the blanks, while the Pin in [Extra] stays.
    ini.WriteString("SIM", "Pin", "42");
    // Goes after the last key of [sim], ahead of the comment and the blank line that follow it.
    ini.WriteString("SIM", "Phone1", "555");
    ini.WriteString("INPUT1", "Enabled", "1");
    ini.WriteString("other", "z", "-3");
    EXPECT_EQ(ReadBytes(file_), "; settings\r\n"
                                "[Extra]\r\n"
                                "Pin=keep\r\n"
                                "\r\n"
                                "[sim]\r\n"
                                "pin=42\r\n"
                                "Phone1=555\r\n"
                                "; numbers follow\r\n"
                                "\r\n"
                                "[Other]\r\n"
                                "x=\xE8y\r\n"
                                "z=-3\r\n"
                                "[INPUT1]\r\n"
                                "Enabled=1\r\n");
}

// The third write goes back to [B], so j is inserted before [A] and no second [B] is appended. An
// empty value is written as "j=" and the key is not dropped.
TEST_F(IniFileTest, NewFileGetsLfAndSectionsInWriteOrder) {
    IniFile ini(file_);
    ini.WriteString("B", "k", "1");
    ini.WriteString("A", "k", "2");
    ini.WriteString("B", "j", "");
    EXPECT_EQ(ReadBytes(file_), "[B]\nk=1\nj=\n[A]\nk=2\n");
}

// Values that reading would alter need quotes in the file: " lead" would lose its blank to
// trimming, and a value with its own pair of quotes would come back without them. The file is kept
// between rounds, so from the second on the key's line is replaced, not added.
TEST_F(IniFileTest, EveryValueReadsBackAsWritten) {
    IniFile ini(file_);
    for (const std::string value :
         {"plain text", "", " lead", "trail ", "\tboth\t", "\"q\"", "'s'", "\"", "a\"b\"",
          "x=y;z#[w]", "\xE8\xB9\x9E\xFF\x80", "\"\"\""}) {
        ini.WriteString("S", "k", value);
        EXPECT_EQ(ini.Read().ReadString("S", "k", "absent"), value) << ReadBytes(file_);
    }
    ini.WriteString("S", "k", "plain text");
    EXPECT_EQ(ReadBytes(file_), "[S]\nk=plain text\n"); // quoted only where needed
}

// Written as it is, this value would end the line of k and start a section T. The call has to
// throw before the file is touched, hence the comparison afterwards.
TEST_F(IniFileTest, RefusesLineBreaksThatWouldAddLines) {
    WriteBytes(file_, "[S]\nk=1\n");
    IniFile ini(file_);
    EXPECT_THROW(ini.WriteString("S", "k", "a\n[T]\nx=1"), std::invalid_argument);
    EXPECT_EQ(ReadBytes(file_), "[S]\nk=1\n");
}

// In "ab\r" the carriage return would stand right before the line's own line feed and look like a
// CRLF line end, so a plain write would lose it on reading.
TEST_F(IniFileTest, ALoneCarriageReturnInAValueReadsBack) {
    for (const std::string value : {"a\rb", "ab\r", "\rab"}) {
        IniFile ini(file_);
        ini.WriteString("S", "k", value);
        EXPECT_EQ(ini.Read().ReadString("S", "k", "absent"), value) << ReadBytes(file_);
    }
}

TEST_F(IniFileTest, KeepsPermissionBitsAndLeavesNoTemporaryFile) {
    WriteBytes(file_, "[S]\nk=1\n");
    // Mode 0642. A file newly made under a common umask such as 022 would not get the write bit
    // for others, so a replacement has it only if its mode is set explicitly.
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_write);
    const fs::perms before = PermissionsOf(file_);
    IniFile(file_).WriteString("S", "k", "2");
    EXPECT_EQ(ReadBytes(file_), "[S]\nk=2\n");
    EXPECT_EQ(PermissionsOf(file_), before);
    EXPECT_EQ(folder_.Names(), std::set<std::string>{"korva.ini"});
}

// A new file may hold the PIN: it is the owner's alone, whatever the umask lets others have;
// a umask that takes more away still counts.
TEST_F(IniFileTest, ANewFileIsTheOwnersAlone) {
    // A new file gets 0600 less the bits of the umask: 0277 leaves 0400, the owner's read bit
    // alone, while 022 and 0 take nothing away from 0600.
    const std::pair<mode_t, fs::perms> cases[] = {
        {022, fs::perms::owner_read | fs::perms::owner_write},
        {0, fs::perms::owner_read | fs::perms::owner_write},
        {0277, fs::perms::owner_read},
    };
    for (const auto& [umask, expected] : cases) {
        // Removed each round, because a file that exists keeps its own permission bits and would
        // hide the umask's effect.
        fs::remove(file_);
        const mode_t previous = ::umask(umask);
        IniFile(file_).WriteString("S", "k", "1");
        ::umask(previous);
        EXPECT_EQ(PermissionsOf(file_), expected) << "umask " << std::oct << umask;
    }
}

// A write that keeps existing files only creates: a file there, or a link, stays as it was.
TEST_F(IniFileTest, AWriteThatKeepsFilesOnlyCreates) {
    EXPECT_TRUE(ReplaceFileAtomically(file_, "new", ExistingFile::Keep));
    EXPECT_EQ(ReadBytes(file_), "new");
    EXPECT_FALSE(ReplaceFileAtomically(file_, "other", ExistingFile::Keep));
    EXPECT_EQ(ReadBytes(file_), "new");
    const fs::path link = folder_ / "link.ini";
    // The link's target does not exist. The name still counts as taken, and the listing afterwards
    // shows that absent.ini was not created through the link.
    fs::create_symlink("absent.ini", link);
    EXPECT_FALSE(ReplaceFileAtomically(link, "other", ExistingFile::Keep));
    EXPECT_EQ(folder_.Names(), (std::set<std::string>{"korva.ini", "link.ini"}));
}

// The temporary file is named after the file: a name at the file system's limit still fits.
TEST_F(IniFileTest, WritesANameOfTheLongestLength) {
    // The 4 taken off make room for ".ini": 251 letters and the ending give 255, the longest name
    // on common Linux file systems, to which a temporary name cannot add even one character.
    for (const std::size_t length : {254u, 255u}) {
        const fs::path longName = folder_ / (std::string(length - 4, 'n') + ".ini");
        IniFile ini(longName);
        ini.WriteString("S", "k", "1");
        ini.WriteString("S", "k", "2");
        EXPECT_EQ(ReadBytes(longName), "[S]\nk=2\n");
        fs::remove(longName);
    }
    EXPECT_TRUE(folder_.Names().empty());
}

TEST_F(IniFileTest, WritesThroughASymbolicLink) {
    const fs::path target = folder_ / "target.ini";
    WriteBytes(target, "[S]\nk=1\n");
    fs::create_symlink("target.ini", file_);
    IniFile(file_).WriteString("S", "k", "2");
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(ReadBytes(target), "[S]\nk=2\n");
}

// Binary junk, a line of nearly the largest file read and a file without any line end: the
// content is kept as it is and a new section goes after it.
struct OddFile {
    std::string name;
    std::string bytes;
};

void PrintTo(const OddFile& file, std::ostream* out) {
    *out << file.name;
}

class IniOddFiles : public IniFileTest, public testing::WithParamInterface<OddFile> {};

// Only the start of the result is compared with the original, since a line end may have to come
// between it and the new section, as after "[S]". The first read makes sure the odd content does
// not already hold the key.
TEST_P(IniOddFiles, AreKeptAndExtended) {
    const std::string& original = GetParam().bytes;
    WriteBytes(file_, original);
    IniFile ini(file_);
    EXPECT_EQ(ini.Read().ReadString("Fresh", "k", "absent"), "absent");
    ini.WriteString("Fresh", "k", "v");
    const std::string after = ReadBytes(file_);
    ASSERT_GE(after.size(), original.size());
    EXPECT_EQ(after.compare(0, original.size(), original), 0);
    EXPECT_EQ(ini.Read().ReadString("Fresh", "k", "absent"), "v");
}

// Room left for the section added.
constexpr std::size_t kLongest = kMaxConfigFileSize - 64;

std::string BinaryJunk() {
    std::mt19937 generator(20240501);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string junk(256 * 1024, '\0');
    for (char& c : junk)
        c = static_cast<char>(byte(generator));
    return junk;
}

// OneMegabyteValue puts 6 bytes ahead of its kLongest characters, which leaves 58 of the 64 spare
// ones; a line end, "[Fresh]" and "k=v" with their own line ends take 1 + 8 + 4 = 13.
INSTANTIATE_TEST_SUITE_P(Contents, IniOddFiles,
                         testing::Values(OddFile{"BinaryJunk", BinaryJunk()},
                                         OddFile{"OneMegabyteLine", std::string(kLongest, 'x')},
                                         OddFile{"OneMegabyteValue",
                                                 "[S]\nk=" + std::string(kLongest, '=')},
                                         OddFile{"NoLineEnd", "[S]"}),
                         [](const auto& info) { return info.param.name; });

// --- Refused writes -----------------------------------------------------------------------

struct ReadOnlyCase {
    std::string name;
    std::optional<fs::perms> fileMode; // none: no file yet
    fs::perms folderMode;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) {
    *out << c.name;
}

class IniReadOnly : public IniFileTest, public testing::WithParamInterface<ReadOnlyCase> {};

// The file is written before its mode is set, and the folder's mode comes last, since nothing can
// be created in a folder without write permission. The refusals rest on mode bits, to which the
// kernel does not hold root.
TEST_P(IniReadOnly, RefusesAndLeavesEverythingAsItWas) {
    const ReadOnlyCase& c = GetParam();
    const std::string original = "[S]\r\nk=1\r\n";
    if (c.fileMode) {
        WriteBytes(file_, original);
        fs::permissions(file_, *c.fileMode);
    }
    fs::permissions(folder_.path(), c.folderMode);
    const std::set<std::string> namesBefore = folder_.Names();

    IniFile ini(file_);
    try {
        ini.WriteString("S", "k", "2");
        FAIL() << "the write succeeded";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + file_.string() + ": Permission denied");
    }
    EXPECT_EQ(folder_.Names(), namesBefore);
    if (c.fileMode) {
        EXPECT_EQ(ReadBytes(file_), original);
        EXPECT_EQ(PermissionsOf(file_), *c.fileMode);
    }
}

constexpr fs::perms kReadOnly =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr fs::perms kReadWrite = kReadOnly | fs::perms::owner_write;
// Mode 0555. The execute bits let names in the folder be reached, so the file can still be read,
// but entries can be neither added, renamed nor removed.
constexpr fs::perms kFolderReadOnly =
    kReadOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
constexpr fs::perms kFolderReadWrite = kFolderReadOnly | fs::perms::owner_write;

// In ReadOnlyFile the folder is writable, so renaming a new file over the old one would succeed;
// the refusal has to come from the file's own mode. In FileInReadOnlyFolder it is the other way
// round: the file could be written in place, but no temporary file can be made beside it.
INSTANTIATE_TEST_SUITE_P(
    Modes, IniReadOnly,
    testing::Values(ReadOnlyCase{"ReadOnlyFile", kReadOnly, kFolderReadWrite},
                    ReadOnlyCase{"NewFileInReadOnlyFolder", std::nullopt, kFolderReadOnly},
                    ReadOnlyCase{"FileInReadOnlyFolder", kReadWrite, kFolderReadOnly}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace korva
