// Arbitrary bytes as the contents of a configuration file:
// - the INI text functions: each update (a table of keys, and one named by the text's first
//   lines) reads back exactly, a second identical update changes nothing, and every line the
//   update does not touch stays byte for byte (a missing key or section adds lines, in the
//   file's own line-end style);
// - the INI file object on the same bytes as a file: the load of all 113 keys of the
//   configuration file, and reads with odd section and key names;
// - the strict reading: it refuses with errors naming file and section, or takes a file whose
//   every key is there whole, with a flag "0" or "1", and gives what the window loads.
// A broken expectation aborts, which libFuzzer reports as a crash and keeps the input.

#include "config/field_table.h"
#include "config/int_conversion.h"
#include "config/page_values.h"
#include "configfile/config_file.h"
#include "configfile/ini_file.h"
#include "configfile/ini_text.h"
#include "configfile/strict_config_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace korva;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_ini_reader: %s\n", what);
        std::abort();
    }
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool NamesMatch(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The text's lines, each with its "\n"; the last one may lack it.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::size_t length = newline == text.npos ? text.size() : newline + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

// The line end that new lines take: that of the text's first line.
std::string_view LineEndStyle(std::string_view text) {
    const std::size_t newline = text.find('\n');
    return newline != text.npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

std::string_view LineEnd(std::string_view line) {
    if (line.ends_with("\r\n"))
        return "\r\n";
    return line.ends_with('\n') ? "\n" : "";
}

// The name before the first "=" of a key line, trimmed.
std::string_view KeyNameOf(std::string_view line) {
    const std::size_t equals = line.find('=');
    return equals == line.npos ? std::string_view() : Trim(line.substr(0, equals));
}

struct Update {
    std::string section;
    std::string key;
    std::string value;
};

// Present and missing keys and sections of the seed files, names in other letter case, and
// values that are stored quoted.
const std::vector<Update>& Updates() {
    static const std::vector<Update> updates{
        {"SIM", "Pin", "1234"},
        {"input3", "MAXSMS", ""},
        {"OUTPUT4", "ReturnSMS", " padded "},
        {"OUTPUT1", "NewKey", "\"quoted\""},
        {"New Section", "k", "'"},
        {"a[b", "k;x", "v=w"},
        {"INPUT1", "AlarmSMS", std::string(3000, 'a')},
    };
    return updates;
}

// `after` must be `before` with either the key's line rewritten in place (same key spelling,
// same line end) or new lines added: the key's line, after its section's header when the
// section is new and added at the end. Every other line is unchanged.
void RequireOnlyKeyLineChanged(std::string_view before, std::string_view after,
                               const Update& update) {
    const std::vector<std::string_view> old = SplitLines(before);
    const std::vector<std::string_view> now = SplitLines(after);
    const std::string lineEnd(LineEndStyle(before));
    // A last line without a line end gets one when a line is added behind it.
    auto same = [&](std::size_t i) {
        return old[i] == now[i] || (i + 1 == old.size() && LineEnd(old[i]).empty() &&
                                    now[i] == std::string(old[i]) + lineEnd);
    };
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < now.size() && same(prefix))
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
           old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    const std::span removed(old.begin() + prefix, old.end() - suffix);
    const std::span added(now.begin() + prefix, now.end() - suffix);

    if (removed.empty() && added.empty())
        return; // the key held this value, spelt as it is stored
    if (!removed.empty()) {
        Require(removed.size() == 1 && added.size() == 1, "more than the key's line changed");
        // The reader skips a byte-order mark at the start of the text, and the update keeps it.
        std::string_view oldLine = removed[0];
        std::string_view newLine = added[0];
        if (prefix == 0 && before.starts_with(kUtf8Bom)) {
            Require(newLine.starts_with(kUtf8Bom), "the byte-order mark was lost");
            oldLine.remove_prefix(kUtf8Bom.size());
            newLine.remove_prefix(kUtf8Bom.size());
        }
        const std::string_view name = KeyNameOf(oldLine);
        Require(NamesMatch(name, update.key), "a line of another key was rewritten");
        Require(newLine.starts_with(std::string(name) + "="), "the key's spelling changed");
        Require(LineEnd(oldLine) == LineEnd(newLine), "the rewritten line's end changed");
        return;
    }
    Require(added.back().starts_with(update.key + "=") && LineEnd(added.back()) == lineEnd,
            "the added line is not the key's line in the file's line-end style");
    if (added.size() == 2) {
        Require(suffix == 0, "a new section was added before the end");
        Require(added[0] == "[" + update.section + "]" + lineEnd, "bad header of a new section");
    } else {
        Require(added.size() == 1, "more than the key's line and header were added");
    }
}

void CheckUpdate(std::string_view text, const Update& update) {
    const std::string updated = SetIniValue(text, update.section, update.key, update.value);
    Require(FindIniValue(updated, update.section, update.key) == update.value,
            "an updated key does not read back its value");
    Require(SetIniValue(updated, update.section, update.key, update.value) == updated,
            "a repeated update changed the text");
    RequireOnlyKeyLineChanged(text, updated, update);
}

// The fuzzer picks the names too: the text's first three lines, without their line ends, as
// section, key and value. The writer refuses names and values that would not read back.
void CheckUpdateNamedByText(std::string_view text) {
    const std::vector<std::string_view> lines = SplitLines(text);
    if (lines.size() < 3)
        return;
    auto content = [&](std::size_t i) {
        std::string_view line = lines[i];
        line.remove_suffix(LineEnd(line).size());
        return std::string(line);
    };
    try {
        CheckUpdate(text, {content(0), content(1), content(2)});
    } catch (const std::invalid_argument&) {
    }
}

void CheckUpdates(std::string_view text) {
    for (const Update& update : Updates())
        CheckUpdate(text, update);
    CheckUpdateNamedByText(text);
}

// The input as a file that IniFile opens by path: an in-memory file reached through /proc, so
// no disk is touched and nothing is left behind.
class InputFile {
public:
    InputFile() : fd_(memfd_create("fuzz_ini_reader.ini", MFD_CLOEXEC)) {
        Require(fd_ >= 0, "memfd_create failed");
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { close(fd_); }

    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

    void Fill(std::string_view bytes) {
        const bool written = ftruncate(fd_, 0) == 0 && pwrite(fd_, bytes.data(), bytes.size(), 0) ==
                                                           static_cast<ssize_t>(bytes.size());
        Require(written, "cannot write the input file");
    }

private:
    int fd_;
};

// Each loaded value has the shape its key's kind allows.
struct LoadedShape {
    void Text(const Field&, const std::string& text) {
        Require(text.size() <= IniContents::kMaxValueLength,
                "a text read longer than the reader's limit");
    }
    void IntegerText(const Field&, const std::string& text) {
        Require(TryStrToInt(text).has_value(), "an integer did not load as a number");
    }
    void List(const Field&, int index) {
        Require(index == 0 || index == 1, "a flag did not load as the first or second item");
    }
    void Check(const Field&, bool) {}
};

void CheckLoad(const IniFile& file) {
    const PageValues values = LoadConfigFile(file.Read());
    for (const Field& field : Fields())
        VisitField(field, values, LoadedShape{});
}

// Names that the writer refuses or that only odd files hold: empty, blanks, brackets, "=",
// comment starts, a zero byte, a byte-order mark, a name longer than any line of the seeds.
void CheckOddReads(const IniFile& file, std::string_view text) {
    static const std::vector<std::pair<std::string, std::string>> names{
        {"", ""},
        {" ", "="},
        {"[", "]"},
        {"sim", "pin"},
        {"SIM ]", ";Pin"},
        {"\xEF\xBB\xBFSIM", "#"},
        {std::string("IN\0PUT1", 7), std::string("Max\0SMS", 7)},
        {std::string(3000, 'S'), std::string(3000, 'k')},
    };
    const std::string fallback = "fallback";
    for (const auto& [section, key] : names) {
        const std::optional<std::string> stored = FindIniValue(text, section, key);
        std::string value = stored.value_or("");
        if (value.size() > IniContents::kMaxValueLength)
            value.resize(IniContents::kMaxValueLength);
        const std::optional<std::int32_t> number = TryStrToInt(value);
        Require(file.Read().ReadString(section, key, fallback) == (stored ? value : fallback),
                "a text read from the file differs from the value in its bytes");
        Require(file.Read().ReadInteger(section, key, 7) == number.value_or(7),
                "an integer read differs from the conversion of its text");
        Require(file.Read().ReadBool(section, key, false) == (number.value_or(0) != 0),
                "a flag read differs from its integer");
    }
}

void CheckRefusedAsTooLarge(const IniFile& file) {
    try {
        file.Read();
    } catch (const IniFileTooLarge&) {
        return;
    }
    Require(false, "a file larger than a configuration file can be was read");
}

void CheckStrictLoad(std::string_view text) {
    const IniContents contents{std::string(text)};
    const StrictLoadResult strict = LoadConfigFileStrict(contents, "f.ini");
    Require(strict.Values.has_value() == strict.Errors.empty(),
            "the strict reading gave values and errors, or neither");
    for (const std::string& error : strict.Errors)
        Require(error.starts_with("f.ini: ["), "an error names no file and section");
    if (!strict.Values)
        return;
    Require(*strict.Values == LoadConfigFile(contents),
            "a file the strict reading takes loads otherwise in the window");
    Require(HoldsConfigSection(contents), "a file the strict reading takes holds no section");
    for (const Field& field : Fields()) {
        const std::optional<std::string> value = FindIniValue(text, field.Section, field.Key);
        Require(value && value->size() <= IniContents::kMaxValueLength,
                "the strict reading took a missing or cut value");
        const bool flag = field.Kind == FieldKind::List || field.Kind == FieldKind::Check;
        Require(!flag || *value == "0" || *value == "1",
                "the strict reading took a flag not 0 or 1");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static InputFile input;
    static const IniFile file(input.Path());
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    CheckUpdates(text);
    input.Fill(text);
    if (text.size() > kMaxConfigFileSize) {
        CheckRefusedAsTooLarge(file);
    } else {
        CheckLoad(file);
        CheckOddReads(file, text);
    }
    CheckStrictLoad(text);
    return 0;
}
