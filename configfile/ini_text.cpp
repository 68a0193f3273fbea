/*
 * Finds, lists and sets values in INI text held in memory, with no state kept between calls. One
 * reader cuts the text into classified lines, and lookup, listing and setting all loop over it, so
 * they agree on what is a header or a key. Setting checks its arguments first, then splices a new
 * string together at the offsets the reader recorded. Names and values met on the way are views,
 * so the caller's text must outlive them.
 */
#include "configfile/ini_text.h"

#include <stdexcept>

namespace korva {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Line feed is not in this set, so Trim leaves one in a name and HasLineBreak has to catch it.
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

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// The size test keeps a lone quote character from serving as both ends of a pair.
bool IsQuoted(std::string_view text) {
    return text.size() >= 2 && IsQuote(text.front()) && text.back() == text.front();
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

enum class LineKind { Other, Section, Key };

// One line of the text: its content [begin, contentEnd) and its line end [contentEnd, end).
struct Line {
    std::size_t begin = 0;
    std::size_t contentEnd = 0;
    // Equals contentEnd only for a last line without a line feed; SetIniValue tests for that.
    std::size_t end = 0;
    LineKind kind = LineKind::Other;
    std::string_view name;     // section or key name, trimmed
    std::string_view rawValue; // key lines: the text after "=", as stored
};

Line ClassifyLine(std::string_view text, std::size_t begin, std::size_t contentEnd,
                  std::size_t end) {
    Line line;
    line.begin = begin;
    line.contentEnd = contentEnd;
    line.end = end;
    const std::string_view content = Trim(text.substr(begin, contentEnd - begin));
    if (content.empty() || content.front() == ';' || content.front() == '#')
        return line;
    // A line starting with "[" never reaches the key test, so "[a=b" without "]" stays Other.
    if (content.front() == '[') {
        const std::size_t close = content.find(']');
        if (close != std::string_view::npos) {
            line.kind = LineKind::Section;
            // The name starts at index 1, so its length is close - 1: for "[ab]" close is 3 and
            // the length 2.
            line.name = Trim(content.substr(1, close - 1));
        }
        return line;
    }
    const std::size_t equals = content.find('=');
    if (equals != std::string_view::npos) {
        line.kind = LineKind::Key;
        line.name = Trim(content.substr(0, equals));
        line.rawValue = content.substr(equals + 1);
    }
    return line;
}

// Walks the lines of a text in order; Next() gives false after the last.
class LineReader {
public:
    // Skipping the mark by position, not by cutting it off the view, keeps it in the text that
    // SetIniValue copies.
    explicit LineReader(std::string_view text)
        : text_(text), pos_(text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0) {}

    bool Next(Line& line) {
        if (pos_ >= text_.size())
            return false;
        const std::size_t begin = pos_;
        const std::size_t newline = text_.find('\n', begin);
        std::size_t contentEnd = newline == std::string_view::npos ? text_.size() : newline;
        pos_ = newline == std::string_view::npos ? text_.size() : newline + 1;
        // For "a=1\r\n" the content ends at 3 and the next line starts at 5. The contentEnd >
        // begin test keeps the look back inside this line; on an empty first line it would index
        // before the text.
        if (newline != std::string_view::npos && contentEnd > begin &&
            text_[contentEnd - 1] == '\r')
            --contentEnd;
        line = ClassifyLine(text_, begin, contentEnd, pos_);
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_;
};

std::string_view LineEndOf(std::string_view text) {
    const std::size_t newline = text.find('\n');
    return newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n"
                                                                                         : "\n";
}

std::string_view UnquotedValue(std::string_view rawValue) {
    std::string_view value = Trim(rawValue);
    // Blanks inside the quotes survive, as nothing is trimmed after the pair is removed.
    if (IsQuoted(value))
        value = value.substr(1, value.size() - 2);
    return value;
}

std::string StoredForm(std::string_view value) {
    // A value already in quotes needs a second pair, since reading strips one: "a" is stored as
    // ""a"". Inner quotes need no escaping, because only the first and last characters are looked
    // at. The empty test comes first, as front() and back() need a character.
    const bool readingWouldChange =
        !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || IsQuoted(value));
    if (readingWouldChange)
        return "\"" + std::string(value) + "\"";
    return std::string(value);
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != text.npos;
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && Trim(name) == name && !HasLineBreak(name);
}

void RequireStorable(std::string_view section, std::string_view key, std::string_view value) {
    // A "]" would end the header early: "a]b" would read back as "a".
    const bool sectionOk = IsPlainName(section) && section.find(']') == section.npos;
    // IsPlainName comes first, as it rules out the empty key on which front() would be undefined.
    const bool keyOk = IsPlainName(key) && key.find('=') == key.npos && key.front() != '[' &&
                       key.front() != ';' && key.front() != '#';
    if (!sectionOk || !keyOk)
        throw std::invalid_argument("Invalid INI section or key name [" + std::string(section) +
                                    "] " + std::string(key));
    if (!IniLineHolds(value))
        throw std::invalid_argument("The value of [" + std::string(section) + "] " +
                                    std::string(key) + " holds a line break");
}

} // namespace

bool IniNamesMatch(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

std::vector<IniSection> IniSections(std::string_view text) {
    std::vector<IniSection> sections;
    LineReader reader(text);
    Line line;
    // Blank and comment lines advance the number too, so it is the line's place in the whole text.
    for (std::size_t number = 1; reader.Next(line); ++number) {
        if (line.kind == LineKind::Section)
            sections.push_back({line.name, number, {}});
        else if (line.kind == LineKind::Key && !sections.empty())
            sections.back().Keys.push_back({line.name, UnquotedValue(line.rawValue), number});
    }
    return sections;
}

bool IniLineHolds(std::string_view value) {
    // A lone carriage return reads back (lines end at a line feed, and a value ending in one
    // is quoted), so a value loaded with one can be saved again; a line feed would end the line.
    return value.find('\n') == value.npos;
}

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
    LineReader reader(text);
    Line line;
    bool inSection = false;
    while (reader.Next(line)) {
        if (line.kind == LineKind::Section) {
            if (inSection)
                return std::nullopt; // only the first section of the name counts
            inSection = IniNamesMatch(line.name, section);
        } else if (inSection && line.kind == LineKind::Key && IniNamesMatch(line.name, key)) {
            // A key with nothing after "=" gives an empty string, which differs from the nullopt
            // of an absent key.
            return std::string(UnquotedValue(line.rawValue));
        }
    }
    return std::nullopt;
}

std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
    RequireStorable(section, key, value);
    const std::string_view lineEnd = LineEndOf(text);
    const std::string stored = StoredForm(value);

    // The walk matches names as FindIniValue does, so the line rewritten is the one a lookup would
    // have read.
    LineReader reader(text);
    Line line;
    bool inSection = false;
    std::optional<Line> insertAfter; // the section's last key line, or its header
    while (reader.Next(line)) {
        if (line.kind == LineKind::Section) {
            if (inSection)
                break;
            inSection = IniNamesMatch(line.name, section);
            if (inSection)
                insertAfter = line;
        } else if (inSection && line.kind == LineKind::Key) {
            if (IniNamesMatch(line.name, key)) {
                // The line is built anew from its trimmed name, so blanks around the name and "="
                // go: "  Port = 1" set to 2 becomes "Port=2". Appending from contentEnd keeps this
                // line's own line end, even where it differs from the first line's.
                std::string result(text.substr(0, line.begin));
                result.append(line.name).append("=").append(stored);
                result.append(text.substr(line.contentEnd));
                return result;
            }
            insertAfter = line;
        }
    }

    const std::string newKeyLine = std::string(key) + "=" + stored + std::string(lineEnd);
    if (insertAfter) {
        std::string result(text.substr(0, insertAfter->end));
        // Without this the new key would join the last line: "[a]" with k set to 1 would become
        // "[a]k=1", which reads as a header alone.
        if (insertAfter->end == insertAfter->contentEnd) // the text's last line, without end
            result.append(lineEnd);
        result.append(newKeyLine);
        result.append(text.substr(insertAfter->end));
        return result;
    }
    std::string result(text);
    // An empty text gets no leading line end, and back() is not called on it.
    if (!result.empty() && result.back() != '\n')
        result.append(lineEnd);
    result.append("[").append(section).append("]").append(lineEnd);
    result.append(newKeyLine);
    return result;
}

} // namespace korva
