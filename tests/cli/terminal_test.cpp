// The terminal korva-cli draws on: whether it may draw there, and how wide it is (a real
// pseudo-terminal, resized as a window is).

#include "cli/terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace korva::test {
namespace {

// The table separates two decisions. The progress bar needs standard error to be a terminal and a
// usable TERM. Colour depends on TERM and NO_COLOR but not on the two terminal flags, as the row
// with both false shows; an empty NO_COLOR counts as unset.
TEST(TerminalSettings, ProgressAndColourOnlyWhereATerminalTakesControlSequences) {
    const struct {
        bool ErrTerminal;
        bool OutTerminal;
        const char* Term;
        const char* NoColour;
        bool ProgressBar;
        bool Colour;
    } cases[] = {
        {true, true, "xterm-256color", nullptr, true, true},
        {true, true, "xterm", "", true, true},
        {true, true, "xterm", "1", true, false},
        {true, true, "dumb", nullptr, false, false},
        {false, true, "dumb", nullptr, false, false},
        {false, false, "xterm", nullptr, false, true}, // colour still only on a terminal
        {true, false, "vt100", nullptr, true, true},
        // A terminal that does not say what it is may not take control sequences.
        {true, true, nullptr, nullptr, false, false},
        {true, true, "", nullptr, false, false},
    };
    for (const auto& c : cases) {
        // Names the failing row. The null checks are needed because a std::string can't be made
        // from a null pointer.
        SCOPED_TRACE(std::string("TERM ") + (c.Term ? c.Term : "unset") + ", NO_COLOR " +
                     (c.NoColour ? c.NoColour : "unset"));
        cli::CliSettings settings;
        cli::SetTerminalSettings(settings, c.ErrTerminal, c.OutTerminal, c.Term, c.NoColour);
        EXPECT_EQ(settings.ProgressBar, c.ProgressBar);
        EXPECT_EQ(settings.OutTerminal, c.OutTerminal);
        EXPECT_EQ(settings.Colour, c.Colour);
    }
}

// A pseudo-terminal of a size, as a terminal window is; and COLUMNS set for the test.
class Width : public testing::Test {
protected:
    // The test keeps the master side and gives the other side, terminal, to the code under test.
    // That side can be opened only after grantpt and unlockpt. O_NOCTTY keeps it from becoming the
    // controlling terminal of the test process.
    Width() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        EXPECT_EQ(::unlockpt(master_), 0);
        terminal = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(terminal, 0);
        const char* columns = std::getenv("COLUMNS");
        // Copied into a string, since a later setenv may invalidate the pointer. An empty optional
        // means that COLUMNS was unset, which the destructor restores differently from an empty
        // value.
        if (columns != nullptr)
            columnsBefore_ = columns;
    }
    ~Width() override {
        ::close(terminal);
        ::close(master_);
        if (columnsBefore_)
            ::setenv("COLUMNS", columnsBefore_->c_str(), 1);
        else
            ::unsetenv("COLUMNS");
    }
    // Both sides share one window size, so setting it on the master changes what the other side
    // reports.
    void Resize(unsigned short columns) const {
        const winsize size{.ws_row = 24, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
        EXPECT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
    }

    int terminal = -1;

private:
    int master_ = -1;
    std::optional<std::string> columnsBefore_;
};

TEST_F(Width, IsTheTerminalsThenCOLUMNSThenEighty) {
    // The write end stands for output that is not a terminal and has no width to ask for.
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    // The terminal's own width wins, so 57 beats 33. COLUMNS counts only if it is wholly a
    // positive number in range; zero, a sign, trailing letters or overflow lead to 80.
    const struct {
        bool AtTerminal;
        unsigned short TerminalColumns; // 0: a terminal that does not say
        const char* Columns;            // COLUMNS, null: unset
        int Expected;
    } cases[] = {
        {true, 57, "33", 57},    {true, 0, "33", 33},  {false, 0, "33", 33},
        {false, 0, nullptr, 80}, {false, 0, "", 80},   {false, 0, "0", 80},
        {false, 0, "4x", 80},    {false, 0, "-5", 80}, {false, 0, "99999999999999999999", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.AtTerminal ? "terminal" : "pipe") + ", COLUMNS " +
                     (c.Columns ? c.Columns : "unset"));
        Resize(c.TerminalColumns);
        if (c.Columns)
            ::setenv("COLUMNS", c.Columns, 1);
        else
            ::unsetenv("COLUMNS");
        EXPECT_EQ(cli::MeasureColumns(c.AtTerminal ? terminal : pipe[1]), c.Expected);
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST_F(Width, IsMeasuredAgainOnlyWhenTheTerminalSaysItWasResized) {
    Resize(100);
    cli::TerminalColumns columns(terminal);
    EXPECT_EQ(columns.Get(), 100);
    Resize(40);
    // Get returns the width kept from the constructor, so the new size shows only after Measure.
    EXPECT_EQ(columns.Get(), 100) << "measured at each redraw";
    columns.Measure();
    EXPECT_EQ(columns.Get(), 40);
}

} // namespace
} // namespace korva::test
