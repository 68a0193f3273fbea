#include "cli/progress_board.h"

#include "link/wire_pace.h"

#include <algorithm>
#include <cstdio>

namespace korva::cli {
namespace {

constexpr int kBarWidth = 24;
// The cursor to the start of its line, up one line; the screen cleared below the cursor.
constexpr char kUp[] = "\r\x1b[A";
constexpr char kClearBelow[] = "\x1b[J";

std::string LineText(const std::string& module, const std::string& phase,
                     const Progress& progress) {
    const std::uint32_t done = std::min(progress.Done, progress.Total);
    const auto filled = progress.Total == 0 ? 0 : kBarWidth * done / progress.Total;
    const double left =
        WireTime(PageWire(progress.Transfer).Both() * (progress.Total - done)).count();
    char phaseColumn[32];
    std::snprintf(phaseColumn, sizeof phaseColumn, "  %-9s[", phase.c_str()); // "firmware "
    char figures[64];
    std::snprintf(figures, sizeof figures, "] %u/%u pages, %.1f s left", done, progress.Total,
                  left);
    return module + phaseColumn + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
           figures;
}

} // namespace

ProgressBoard::ProgressBoard(bool isTerminal) : isTerminal_(isTerminal) {}

std::string ProgressBoard::Show(const std::string& module, const std::string& phase,
                                const Progress& progress) {
    if (!isTerminal_)
        return {};
    const std::string text = LineText(module, phase, progress);
    auto line = std::ranges::find(lines_, module, &Line::Module);
    if (line == lines_.end())
        lines_.push_back({module, text});
    else
        line->Text = text;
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
    std::string bytes;
    for (const Line& line : lines_)
        bytes += line.Text + '\n';
    drawn_ = lines_.size();
    return bytes;
}

} // namespace korva::cli
