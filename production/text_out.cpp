/*
 * Turns bytes of uncertain encoding into valid UTF-8 for JSON and terminals. One strict decoder
 * serves both the test of a whole text and the walk over its characters. A text that fails the
 * test at any point is converted as a whole from Latin-1, so the two encodings are not mixed
 * within one result. The terminal path converts first and escapes afterwards, and so meets only
 * complete sequences.
 */
#include "production/text_out.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace korva {
namespace {

// The length of the UTF-8 sequence at text[at], or 0 when none starts there.
std::size_t SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t first = byte(0);
    std::size_t length = 0;
    std::uint32_t least = 0;
    std::uint32_t code = 0;
    if (first < 0x80)
        return 1;
    if ((first & 0xE0) == 0xC0) {
        length = 2, least = 0x80, code = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, least = 0x800, code = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, least = 0x10000, code = first & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // An overlong form is refused as well: 0xC0 0x80 decodes to 0, which is below the least value
    // 0x80 for two bytes.
    return code < least || code > 0x10FFFF || surrogate ? 0 : length;
}

bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceAt(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

void AppendEscaped(std::string& out, std::uint32_t code) {
    switch (code) {
    case '\r':
        out += "\\r";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(code));
        out += escaped;
    }
}

} // namespace

std::string Latin1ToUtf8(std::string_view latin1) {
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // A byte from 0x80 up becomes two: 0xE9 gives 0xC3 (0xC0 with the top two bits, 3) and
            // 0xA9 (0x80 with the low six, 0x29).
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string Utf8Of(std::string_view bytes) {
    return IsUtf8(bytes) ? std::string(bytes) : Latin1ToUtf8(bytes);
}

void MakeUtf8(nlohmann::json& record) {
    if (record.is_string()) {
        record = Utf8Of(record.get_ref<const std::string&>());
    } else if (record.is_array()) {
        for (nlohmann::json& item : record)
            MakeUtf8(item);
    } else if (record.is_object()) {
        // Keys cannot be changed in place, so the object is built anew. Where two keys become the
        // same text, the value visited last stays.
        nlohmann::json made = nlohmann::json::object();
        for (auto& [key, value] : record.items()) {
            MakeUtf8(value);
            made[Utf8Of(key)] = std::move(value);
        }
        record = std::move(made);
    }
}

std::string ForTerminal(std::string_view bytes) {
    const std::string utf8 = Utf8Of(bytes);
    std::string shown;
    shown.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t length = SequenceAt(utf8, at);
        const auto first = static_cast<std::uint8_t>(utf8[at]);
        // C1 controls are U+0080..U+009F: 0xC2 followed by 0x80..0x9F.
        const auto second = length == 2 ? static_cast<std::uint8_t>(utf8[at + 1]) : 0;
        // Tested on the first byte alone: in valid UTF-8 a byte below 0x80 is a whole character.
        if (first < 0x20 || first == 0x7F)
            AppendEscaped(shown, first);
        else if (first == 0xC2 && second < 0xA0)
            AppendEscaped(shown, second);
        else
            shown.append(utf8, at, length);
        at += length;
    }
    return shown;
}

std::string UtcNowText(const char* format) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    // Filled into a local tm, so threads asking at once do not share a buffer.
    gmtime_r(&now, &utc);
    char text[64];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

} // namespace korva
