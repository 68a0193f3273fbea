#pragma once
// The progress block on standard error at a terminal: one line per module in flight, redrawn
// in place, naming the module, its phase, the pages done and the time left at the wire's pace.
// A line printed meanwhile (a result, a notice) goes above the block: the block is lifted off
// the screen, the line written, and the block drawn again below it, so every line starts on a
// line of its own. Not at a terminal, the board gives no bytes at all.
//
// Each line is kept within the terminal's width less one column, so that no line wraps (a
// wrapped line would be left behind at each redraw): the bar narrows first, then goes, then the
// figures are said in brief, then the name is cut; the pages and the time left stay.
//
// It gives the bytes for the terminal rather than writing them, so that its owner can queue
// them in order with the lines between. Not thread-safe: its owner serializes the calls.

#include "link/session_events.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korva::cli {

// The width taken for a terminal that does not say its own.
inline constexpr int kDefaultColumns = 80;

class ProgressBoard {
public:
    // columns: the terminal's width at the time of asking; none: kDefaultColumns.
    explicit ProgressBoard(bool isTerminal, std::function<int()> columns = {});

    // The module's line, added below the others the first time; phase: "backup", "write",
    // "verify", "read", "firmware". Returns the bytes that redraw the block.
    std::string Show(const std::string& module, const std::string& phase, const Progress& progress);
    // The module's line leaves the block; returns the bytes that redraw it.
    std::string Remove(const std::string& module);
    // The bytes that take the block off the screen, leaving the cursor where it began.
    std::string Lift();
    // The bytes that draw the block, after a Lift and the lines written since.
    std::string Draw();

private:
    struct Line {
        std::string Module;
        std::string Phase;
        Progress At;
    };

    std::string Redraw();

    bool isTerminal_;
    std::function<int()> columns_;
    std::vector<Line> lines_;
    std::size_t drawn_ = 0; // lines of the block on the screen, the cursor below them
};

} // namespace korva::cli
