/*
 * Turns the configuration text into page values, or into a list of problems when it finds some.
 * The text is split into sections once; then the field table is walked, each field's line is
 * looked up, and a visitor converts the value by the field's kind. Problems are collected rather
 * than ending the walk, so one run can report several, and the values are handed out only when
 * there are none.
 */
#include "configfile/strict_config_file.h"

#include "config/field_table.h"
#include "config/int_conversion.h"
#include "configfile/ini_text.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace korva {

namespace {

// Thrown by ValueReader and caught in ReadKey, which adds the section and key; it holds only what
// is wrong.
struct KeyError {
    std::string What;
};

// "given 3 times, first on line 4, again on line 9; only the first is read"
std::string Repeated(std::size_t count, std::size_t first, std::size_t second) {
    return "given " + std::to_string(count) + " times, first on line " + std::to_string(first) +
           ", again on line " + std::to_string(second) + "; only the first is read";
}

// Converts one present value by its field's kind; throws KeyError for a value the window
// would read otherwise than it stands.
class ValueReader {
public:
    explicit ValueReader(std::string_view value) : value_(value) {}

    // Takes the text as it stands and throws no KeyError, so no message quotes a text value.
    void Text(const Field&, std::string& text) { text = value_; }
    void IntegerText(const Field&, std::string& text) {
        const std::optional<std::int32_t> number = TryStrToInt(value_);
        if (!number)
            throw KeyError{NotAnIntegerMessage(value_)};
        // Stores the number printed anew in decimal, not the file's spelling of it.
        text = std::to_string(*number);
    }
    void List(const Field&, int& index) {
        if (!IsFlag())
            throw KeyError{"'" + std::string(value_) + "' is no item of the list"};
        index = value_ == "1" ? 1 : 0;
    }
    void Check(const Field&, bool& ticked) {
        if (!IsFlag())
            throw KeyError{"'" + std::string(value_) + "' is neither 0 nor 1"};
        ticked = value_ == "1";
    }

private:
    // The comparison is exact, so an empty value or "01" is refused; quotes around the value were
    // already stripped by IniSections.
    bool IsFlag() const { return value_ == "0" || value_ == "1"; }

    std::string_view value_;
};

// The entries (sections or key lines) that reading takes for a name: the first, the second
// that a reader would pass over, and how many there are.
template <class Entry> struct Matches {
    // Points into the searched vector, which must stay unchanged while the result is used.
    const Entry* First = nullptr;
    const Entry* Second = nullptr;
    std::size_t Count = 0;
};

template <class Entry>
Matches<Entry> FindMatches(const std::vector<Entry>& entries, std::string_view name) {
    Matches<Entry> matches;
    for (const Entry& entry : entries) {
        if (!IniNamesMatch(entry.Name, name))
            continue;
        if (!matches.First)
            matches.First = &entry;
        else if (!matches.Second)
            matches.Second = &entry;
        ++matches.Count;
    }
    return matches;
}

// Good for one Load, which moves the collected problems out. It holds views into the text and a
// reference to the file name, so both must outlive it.
class StrictReader {
public:
    StrictReader(std::string_view text, const std::string& fileName)
        : sections_(IniSections(text)), fileName_(fileName) {}

    StrictLoadResult Load() {
        // The defaults are only a start: a field left unset has a reported problem behind it, and
        // then these values are dropped.
        PageValues values = DefaultPageValues();
        const IniSection* section = nullptr;
        std::string_view sectionName;
        for (const Field& field : Fields()) {
            // Looking a section up only when the name changes reports a missing one once instead
            // of for each key, as long as the table keeps a section's fields together.
            if (field.Section != sectionName) {
                sectionName = field.Section;
                section = FirstSection(field.Section);
            }
            if (section)
                ReadKey(*section, field, values);
        }
        if (errors_.empty())
            return {values, {}, {}};
        return {std::nullopt, std::move(errors_), std::move(problems_)};
    }

private:
    // The section of the name that reading takes; a missing or repeated one is reported.
    const IniSection* FirstSection(const std::string& name) {
        const Matches<IniSection> found = FindMatches(sections_, name);
        if (!found.First)
            Report(name, {}, "the section is missing");
        else if (found.Second)
            Report(name, {},
                   "the section is " +
                       Repeated(found.Count, found.First->Line, found.Second->Line));
        return found.First;
    }

    void ReadKey(const IniSection& section, const Field& field, PageValues& values) {
        const Matches<IniKeyLine> found = FindMatches(section.Keys, field.Key);
        const auto report = [&](const std::string& what) {
            Report(field.Section, field.Key, what);
        };
        if (!found.First) {
            report("missing");
            return;
        }
        // There is no return here: the first line's value is still checked, so one key can have
        // two problems.
        if (found.Second)
            report(Repeated(found.Count, found.First->Line, found.Second->Line));
        const std::string_view value = found.First->Value;
        // The length is that of the trimmed and unquoted value, and exactly the maximum passes.
        if (value.size() > IniContents::kMaxValueLength) {
            report("the value has " + std::to_string(value.size()) + " bytes; at most " +
                   std::to_string(IniContents::kMaxValueLength) + " are read");
            return;
        }
        try {
            VisitField(field, values, ValueReader(value));
        } catch (const KeyError& error) {
            report(error.What);
        }
    }

    // "<file>: [<section>] <key>: <what>", or "<file>: [<section>]: <what>" without a key.
    void Report(const std::string& section, const std::string& key, const std::string& what) {
        // Both lists grow together and only here, which keeps equal indices on the same problem.
        errors_.push_back(fileName_ + ": [" + section + "]" + (key.empty() ? "" : " " + key) +
                          ": " + what);
        problems_.push_back({fileName_, section, key, what});
    }

    std::vector<IniSection> sections_;
    const std::string& fileName_;
    std::vector<std::string> errors_;
    std::vector<FileProblem> problems_;
};

} // namespace

StrictLoadResult LoadConfigFileStrict(const IniContents& file, const std::string& fileName) {
    return StrictReader(file.Text(), fileName).Load();
}

bool HoldsConfigSection(const IniContents& file) {
    const std::vector<IniSection> sections = IniSections(file.Text());
    // One matching section name is enough; its keys are not looked at.
    return std::ranges::any_of(Fields(), [&sections](const Field& field) {
        return FindMatches(sections, field.Section).First != nullptr;
    });
}

} // namespace korva
