/*
 * Decides what may be drawn on the terminals and how wide standard error's is. SetTerminalSettings
 * works from the values passed in, while MeasureColumns asks the system. TerminalColumns caches
 * that width for readers on other threads.
 */
#include "cli/terminal.h"

#include "cli/progress_board.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/ioctl.h>

namespace korva::cli {
namespace {

// COLUMNS as a plain count of columns (up to 9999), or 0.
int ColumnsFromEnvironment() {
    const char* text = std::getenv("COLUMNS");
    if (text == nullptr)
        return 0;
    const std::string_view digits(text);
    // Four digits at most keep atoi within int's range; signs and spaces are refused too.
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789") != digits.npos)
        return 0;
    return std::atoi(text);
}

} // namespace

void SetTerminalSettings(CliSettings& settings, bool errTerminal, bool outTerminal,
                         const char* term, const char* noColour) {
    // A terminal that does not say what it is is taken at its weakest.
    const bool dumb = term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
    settings.ErrTerminal = errTerminal;
    settings.ProgressBar = errTerminal && !dumb;
    settings.OutTerminal = outTerminal;
    settings.Colour = !dumb && (noColour == nullptr || *noColour == '\0');
}

int MeasureColumns(int fd) {
    // A terminal may answer with a width of 0 when its size is unknown, which counts as no answer.
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const int columns = ColumnsFromEnvironment(); columns > 0)
        return columns;
    return kDefaultColumns;
}

TerminalColumns::TerminalColumns(int fd) : fd_(fd), columns_(MeasureColumns(fd)) {}

void TerminalColumns::Measure() {
    // Relaxed order is enough because the number stands alone: no other data is published with it.
    columns_.store(MeasureColumns(fd_), std::memory_order_relaxed);
}

} // namespace korva::cli
