#include "cli/progress_board.h"

#include "link/wire_pace.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace korva::cli {
namespace {

constexpr std::size_t kWidestBar = 24;
// A narrower bar says nothing that the figures do not.
constexpr std::size_t kNarrowestBar = 6;
// The cursor to the start of its line, up one line; the screen cleared below the cursor.
constexpr char kUp[] = "\r\x1b[A";
constexpr char kClearBelow[] = "\x1b[J";

// The columns a byte of UTF-8 text adds on a terminal, never too few: a character of one or two
// bytes (Latin, Greek, Cyrillic...) takes one, a longer one is counted as two, the most any
// character takes.
std::size_t ColumnsOf(unsigned char byte) {
    return (byte & 0xC0) == 0x80 ? 0 : byte >= 0xE0 ? 2 : 1;
}

std::size_t Columns(std::string_view text) {
    std::size_t columns = 0;
    for (const char c : text)
        columns += ColumnsOf(static_cast<unsigned char>(c));
    return columns;
}

// The start of text that fits in columns, cut between characters.
std::string Cut(const std::string& text, std::size_t columns) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((used += ColumnsOf(static_cast<unsigned char>(text[i]))) > columns)
            return text.substr(0, i);
    return text;
}

template <typename... Values> std::string Printed(const char* format, Values... values) {
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// The module's line in at most room columns.
std::string LineText(const std::string& module, const std::string& phase, const Progress& progress,
                     std::size_t room) {
    const std::uint32_t done = std::min(progress.Done, progress.Total);
    const double left =
        WireTime(PageWire(progress.Transfer).Both() * (progress.Total - done)).count();
    const std::string pages = Printed("%u/%u pages, %.1f s left", done, progress.Total, left);
    const std::string phaseColumn = Printed("  %-9s[", phase.c_str()); // "firmware "
    const std::size_t name = Columns(module);
    const std::size_t barless = name + Columns(phaseColumn) + Columns("] ") + Columns(pages);
    if (room >= barless + kNarrowestBar) {
        const std::size_t width = std::min(kWidestBar, room - barless);
        const std::size_t filled = progress.Total == 0 ? 0 : width * done / progress.Total;
        return module + phaseColumn + std::string(filled, '#') + std::string(width - filled, '.') +
               "] " + pages;
    }
    const std::string brief = Printed("%u/%u %.1f s", done, progress.Total, left);
    for (const std::string& tail : {" " + phase + " " + pages, " " + phase + " " + brief})
        if (name + Columns(tail) <= room)
            return module + tail;
    const std::string tail = " " + brief;
    if (room <= tail.size())
        return Cut(brief, room);
    std::string cut = Cut(module, room - tail.size());
    cut.erase(cut.find_last_not_of(' ') + 1);
    return cut + tail;
}

} // namespace

ProgressBoard::ProgressBoard(bool isTerminal, std::function<int()> columns)
    : isTerminal_(isTerminal), columns_(std::move(columns)) {}

std::string ProgressBoard::Show(const std::string& module, const std::string& phase,
                                const Progress& progress) {
    if (!isTerminal_)
        return {};
    auto line = std::ranges::find(lines_, module, &Line::Module);
    if (line == lines_.end())
        lines_.push_back({module, phase, progress});
    else
        *line = {module, phase, progress};
    return Redraw();
}

std::string ProgressBoard::Remove(const std::string& module) {
    if (std::erase_if(lines_, [&](const Line& line) { return line.Module == module; }) == 0)
        return {};
    return Redraw();
}

std::string ProgressBoard::Redraw() {
    std::string bytes = Lift(); // before Draw, which counts the lines drawn anew
    return bytes + Draw();
}

std::string ProgressBoard::Lift() {
    if (drawn_ == 0)
        return {};
    std::string bytes;
    for (; drawn_ > 0; --drawn_)
        bytes += kUp;
    return bytes + kClearBelow;
}

std::string ProgressBoard::Draw() {
    // The last column stays free: a line that fills it leaves some terminals' cursor on the
    // next line.
    const int columns = columns_ ? columns_() : kDefaultColumns;
    const std::size_t room = columns > 1 ? columns - 1 : 0;
    std::string bytes;
    for (const Line& line : lines_)
        bytes += LineText(line.Module, line.Phase, line.At, room) + '\n';
    drawn_ = lines_.size();
    return bytes;
}

} // namespace korva::cli
