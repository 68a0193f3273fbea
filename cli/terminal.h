#pragma once
// The terminals korva-cli prints to: whether it may draw progress and colour there, and how
// many columns standard error's terminal has, so that a progress line never wraps (a wrapped
// line is left behind on the screen at every redraw).

#include "cli/run_cli.h"

#include <atomic>

namespace korva::cli {

// ErrTerminal, ProgressBar, OutTerminal and Colour from what standard error and output are and from
// the environment: TERM=dumb, empty or unset takes no control sequences (no progress, no colour);
// NO_COLOR set to any text but the empty one turns colour off. term and noColour are null when
// unset.
void SetTerminalSettings(CliSettings& settings, bool errTerminal, bool outTerminal,
                         const char* term, const char* noColour);

// The columns of the terminal on fd: its window size, else COLUMNS, else 80.
int MeasureColumns(int fd);

// The columns of the terminal on fd, measured at start and again at each Measure() (after a
// SIGWINCH), not at every redraw. Get from any thread; Measure from one.
class TerminalColumns {
public:
    explicit TerminalColumns(int fd);
    int Get() const { return columns_.load(std::memory_order_relaxed); }
    void Measure();

private:
    int fd_;
    std::atomic<int> columns_;
};

} // namespace korva::cli
