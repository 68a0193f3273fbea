// The progress block against a fake terminal that carries out the control sequences: a line
// per module, redrawn in place, and lines printed meanwhile kept whole above it.

#include "cli/progress_board.h"
#include "cli/reporter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <locale.h>

#include <sstream>
#include <string>
#include <vector>

namespace korva::test {
namespace {

using cli::ProgressBoard;

// A terminal's screen after the bytes written to it: text overwrites, carriage return, line
// feed (with the usual output processing, also to the line's start), cursor up (ESC [ n A),
// clear below (ESC [ J) and colours (ESC [ n m, left out of the screen). Any other sequence
// fails the test.
std::vector<std::string> Screen(const std::string& bytes) {
    std::vector<std::string> rows(1);
    std::size_t row = 0;
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            column = 0;
            if (++row == rows.size())
                rows.emplace_back();
        } else if (c == '\x1b') {
            // Skips ESC and the bracket, then the digits, so end lands on the letter that names
            // the sequence: for ESC [ 12 A it stands on the A.
            std::size_t end = i + 2;
            while (end < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[end])))
                ++end;
            EXPECT_EQ(bytes.substr(i + 1, 1), "[");
            EXPECT_LT(end, bytes.size());
            const int count = end == i + 2 ? 1 : std::stoi(bytes.substr(i + 2, end - i - 2));
            if (bytes[end] == 'A') {
                // Held at the top row, since row is unsigned and going up 3 from row 1 would wrap.
                // The column stays as it was.
                row -= std::min<std::size_t>(row, count);
            } else if (bytes[end] == 'm') {
            } else if (bytes[end] == 'J') {
                // Cuts the cursor's row from the column on; the min keeps a shorter row from being
                // padded. The rows below are then dropped.
                rows[row].resize(std::min(rows[row].size(), column));
                rows.resize(row + 1);
            } else {
                ADD_FAILURE() << "unknown sequence " << bytes.substr(i + 1, end - i);
            }
            i = end;
        } else {
            if (rows[row].size() <= column)
                rows[row].resize(column + 1, ' ');
            rows[row][column++] = c;
        }
    }
    // A newline at the end leaves an empty row that shows nothing. Only that one goes, so a fully
    // cleared screen gives an empty vector.
    if (rows.back().empty())
        rows.pop_back();
    return rows;
}

Progress Write(std::uint32_t done) {
    return {Command::ConfigWrite, done, kImagePageCount};
}

// Collects the board's bytes in one string and replays them from the start for each look at the
// screen, so bytes not appended would put the two out of step.
class Board : public testing::Test {
protected:
    std::vector<std::string> Shown() { return Screen(terminal); }
    // A line written between, as the board's owner writes it.
    void Print(const std::string& line) {
        // Lift takes the block off, the line lands where it began, and Draw puts the block back
        // beneath. Without the Lift the line would mix with the block's rows.
        terminal += board.Lift();
        terminal += line + '\n';
        terminal += board.Draw();
    }
    void Show(const std::string& module, const std::string& phase, const Progress& progress) {
        terminal += board.Show(module, phase, progress);
    }
    void Remove(const std::string& module) { terminal += board.Remove(module); }

    std::string terminal;
    ProgressBoard board{true};
};

TEST_F(Board, DrawsALinePerModuleAndRedrawsItInPlace) {
    Show("KV000001 at 1-1", "backup", {Command::ConfigRead, 4, kImagePageCount});
    Show("KV000002 at 1-2", "write", Write(0));
    Show("KV000001 at 1-1", "write", Write(16));
    Show("KV000002 at 1-2", "write", Write(8));
    const std::vector<std::string> screen = Shown();
    ASSERT_EQ(screen.size(), 2u) << terminal;
    // Half the pages fill 12 of the bar's 24 cells, and the 16 left at 0.05 s each give 0.8 s. In
    // the second row 24 pages are left, 1.2 s.
    EXPECT_EQ(screen[0], "KV000001 at 1-1  write    [############............] 16/32 pages, "
                         "0.8 s left");
    EXPECT_EQ(screen[1], "KV000002 at 1-2  write    [######..................] 8/32 pages, "
                         "1.2 s left");
}

TEST_F(Board, NamesThePhaseAndTheTimeLeftAtTheWiresPace) {
    // The time left is the pages left times a pace that depends on the command: 32 config pages at
    // 0.05 s give 1.6 s, 200 firmware pages at 0.15 s give 30.0 s. A count past the total, 40 of
    // 32, is held to 32/32 and 0.0 s.
    const struct {
        const char* Phase;
        Progress At;
        const char* Ends;
    } cases[] = {
        {"verify", {Command::ConfigRead, 0, kImagePageCount}, "0/32 pages, 1.6 s left"},
        {"firmware", {Command::FirmwareUpload, 56, 256}, "56/256 pages, 30.0 s left"},
        {"write", Write(kImagePageCount), "32/32 pages, 0.0 s left"},
        {"write", {Command::ConfigWrite, 40, kImagePageCount}, "32/32 pages, 0.0 s left"},
    };
    for (const auto& c : cases) {
        ProgressBoard one(true);
        const std::vector<std::string> screen = Screen(one.Show("KV000001 at 1-1", c.Phase, c.At));
        ASSERT_EQ(screen.size(), 1u);
        EXPECT_TRUE(screen[0].starts_with(std::string("KV000001 at 1-1  ") + c.Phase)) << screen[0];
        EXPECT_TRUE(screen[0].ends_with(c.Ends)) << screen[0];
    }
}

TEST_F(Board, APrintedLineStandsWholeAboveTheBlock) {
    Show("KV000001 at 1-1", "write", Write(3));
    Show("KV000002 at 1-2", "write", Write(5));
    // The block shrinks from two rows to one here. A redraw that still went up two rows would
    // overwrite the line printed next.
    Remove("KV000001 at 1-1");
    Print("KV000001 at 1-1: write interrupted");
    Show("KV000002 at 1-2", "write", Write(6));
    Print("KV000003 at 1-3: plugged in");
    const std::vector<std::string> screen = Shown();
    ASSERT_EQ(screen.size(), 3u) << terminal;
    EXPECT_EQ(screen[0], "KV000001 at 1-1: write interrupted");
    EXPECT_EQ(screen[1], "KV000003 at 1-3: plugged in");
    EXPECT_TRUE(screen[2].starts_with("KV000002 at 1-2  write    [####")) << screen[2];
}

TEST_F(Board, LiftedTheBlockLeavesNothingBehindOnTheTerminal) {
    Show("KV000001 at 1-1", "write", Write(3));
    Show("KV000002 at 1-2", "write", Write(3));
    terminal += board.Lift();
    EXPECT_TRUE(Shown().empty()) << terminal;
    // With the block already off, a second Lift must not move the cursor up again, or it would
    // clear lines that are not the board's.
    EXPECT_EQ(board.Lift(), "");
}

// The columns text takes on a terminal, as a UTF-8 terminal counts them; fails the test on text
// that is no valid UTF-8.
std::size_t DisplayColumns(const std::string& text) {
    // uselocale sets the locale for this thread alone, so the count does not depend on the locale
    // the tests run in, nor change it for others.
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    EXPECT_NE(utf8, nullptr);
    const locale_t before = uselocale(utf8);
    std::wstring wide(text.size() + 1, L'\0');
    const std::size_t characters = std::mbstowcs(wide.data(), text.c_str(), wide.size());
    // wcswidth gives two columns for a wide character and -1 for text with one that cannot be
    // printed, such as a control character.
    const int columns = wcswidth(wide.data(), characters);
    // The earlier locale goes back first, as freeing one still in use is undefined.
    uselocale(before);
    freelocale(utf8);
    EXPECT_NE(characters, static_cast<std::size_t>(-1)) << "no UTF-8: " << text;
    EXPECT_GE(columns, 0) << text;
    return static_cast<std::size_t>(columns);
}

// Each module's line at terminals from wide to narrower than any line: never wider than the
// width less one; the bar goes before the figures, the figures before the name.
TEST(BoardAtATerminalWidth, CutsEachLineToTheWidthLessOneKeepingTheFigures) {
    // The last name is 25 bytes but 22 columns: its two-byte letter takes one column and its
    // three-byte characters two each, so a cut by bytes would miss the width. Its literal is split
    // after \xbc because the f that follows would be read as another hex digit.
    const struct {
        const char* Module;
        const char* Phase;
        Progress At;
        const char* Figures; // the pages and the time left, as they are said in brief
    } modules[] = {
        {"KV000001 at 1-1", "write", Write(16), "16/32 0.8 s"},
        {"demo: KV000001 at 1-1", "write", Write(16), "16/32 0.8 s"},
        {"KV000001 at 1-2.3.4.1.2",
         "firmware",
         {Command::FirmwareUpload, 56, 256},
         "56/256 30.0 s"},
        {"demo: Pr\xc3\xbc"
         "f \xe8\xa9\xa6\xe9\xa8\x93 at 1-1",
         "verify",
         {Command::ConfigRead, 8, kImagePageCount},
         "8/32 1.2 s"},
    };
    // The longest name with brief figures needs 23 + 1 + 13 = 37 columns and fits the 39 usable at
    // 40; the shortest needs 15 + 1 + 11 = 27, over the 23 usable at 24. At 8 even the shortest
    // figures, 10 columns, are too wide, and at 1 no column is left.
    const struct {
        int Columns;
        bool Bar;       // the bar is drawn
        bool NameWhole; // and the name whole
        bool Figures;   // the pages and the time left are there
    } widths[] = {
        {80, true, true, true},   {40, false, true, true},  {24, false, false, true},
        {20, false, false, true}, {8, false, false, false}, {1, false, false, false},
    };
    for (const auto& width : widths)
        for (const auto& m : modules) {
            SCOPED_TRACE(std::to_string(width.Columns) + " columns, " + m.Module);
            ProgressBoard board(true, [&] { return width.Columns; });
            const std::vector<std::string> screen = Screen(board.Show(m.Module, m.Phase, m.At));
            ASSERT_LE(screen.size(), 1u);
            const std::string line = screen.empty() ? "" : screen[0];
            EXPECT_LE(DisplayColumns(line), static_cast<std::size_t>(width.Columns - 1)) << line;
            EXPECT_EQ(line.find('[') != line.npos, width.Bar) << line;
            EXPECT_EQ(line.starts_with(std::string(m.Module) + ' '), width.NameWhole) << line;
            const std::string figures(m.Figures);
            // Splits 16/32 0.8 s into 16/32 and 0.8 s, to be sought apart, since the longer form
            // has words between them.
            const std::string pages = figures.substr(0, figures.find(' '));
            const std::string left = figures.substr(figures.find(' ') + 1);
            EXPECT_EQ(line.find(pages) != line.npos && line.find(left) != line.npos, width.Figures)
                << line;
            if (width.Figures && !width.Bar) {
                EXPECT_TRUE(line.ends_with(figures) || line.ends_with(left + " left")) << line;
            }
        }
}

TEST(BoardAtATerminalWidth, FollowsTheTerminalWhenItIsResized) {
    int columns = 100;
    // The board asks the callback for the width, so the change to columns further down reaches the
    // next drawing.
    ProgressBoard board(true, [&] { return columns; });
    std::string terminal = board.Show("demo: KV000001 at 1-1", "write", Write(3));
    EXPECT_TRUE(Screen(terminal).at(0).find("[##") != std::string::npos) << terminal;
    columns = 30;
    terminal += board.Lift() + "demo: KV000002 at 1-2: plugged in\n" + board.Draw();
    const std::vector<std::string> screen = Screen(terminal);
    ASSERT_EQ(screen.size(), 2u) << terminal;
    // Of 29 usable columns the figures take 10 and the space before them 1, which leaves 18 for
    // the name. Its 18th character is itself a space and is dropped, so the line is 28 wide.
    EXPECT_EQ(screen[1], "demo: KV000001 at 3/32 1.4 s");
}

korva::ModuleResult Module(std::string serial, korva::Status code = korva::Status::Ok) {
    korva::ModuleResult result;
    result.Serial = std::move(serial);
    result.Path = "1-2";
    result.Operation = korva::Operation::Write;
    result.Code = code;
    result.Pages = 5;
    result.PagesTotal = kImagePageCount;
    return result;
}

// Standard output and error on one terminal, as at a bench.
TEST(ReporterAtATerminal, KeepsAResultWholeAboveTheOtherModulesProgress) {
    std::ostringstream terminal;
    // Both streams are one object, so the bytes stand in the order a shared terminal would get
    // them.
    cli::Reporter reporter(terminal, terminal, {.Demo = true, .ProgressBar = true});
    reporter.Progress(Module("KV000001"), Write(4));
    reporter.Progress(Module("KV000002"), Write(9));
    reporter.Result(Module("KV000001", korva::Status::Interrupted));
    reporter.Progress(Module("KV000002"), Write(10));
    reporter.Record({}, "KV000003 at 1-2: plugged in");
    ASSERT_TRUE(reporter.Flush());
    const std::vector<std::string> screen = Screen(terminal.str());
    ASSERT_EQ(screen.size(), 3u) << terminal.str();
    EXPECT_EQ(screen[0], "demo: KV000001 at 1-2: write interrupted, 5/32 pages, 0.00 s");
    EXPECT_EQ(screen[1], "demo: KV000003 at 1-2: plugged in");
    EXPECT_TRUE(screen[2].starts_with("demo: KV000002 at 1-2  write    [###")) << screen[2];
    EXPECT_TRUE(screen[2].ends_with("] 10/32 pages, 1.1 s left")) << screen[2];
}

TEST(ReporterAtATerminal, ColoursOkAndFailedOnlyOnATerminalThatMayHaveColour) {
    // The ok result goes to the first stream, the failed one to the second, and each has its own
    // condition for colour: OutTerminal with Colour for the first, ProgressBar with Colour for the
    // second, as the last case shows. No progress is reported, so no cursor movement mixes into
    // the bytes compared.
    const struct {
        cli::OutputStyle Style;
        const char* Out;
        const char* Err;
    } cases[] = {
        {{.ProgressBar = true, .OutTerminal = true, .Colour = true},
         "KV000001 at 1-2: write \x1b[32mok\x1b[0m, 5/32 pages, 0.00 s\n",
         "KV000002 at 1-2: write \x1b[31mverify failed\x1b[0m, 5/32 pages, 0.00 s\n"},
        {{.ProgressBar = true, .OutTerminal = true, .Colour = false},
         "KV000001 at 1-2: write ok, 5/32 pages, 0.00 s\n",
         "KV000002 at 1-2: write verify failed, 5/32 pages, 0.00 s\n"},
        {{.ProgressBar = false, .OutTerminal = true, .Colour = true},
         "KV000001 at 1-2: write \x1b[32mok\x1b[0m, 5/32 pages, 0.00 s\n",
         "KV000002 at 1-2: write verify failed, 5/32 pages, 0.00 s\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        cli::Reporter reporter(out, err, c.Style);
        reporter.Result(Module("KV000001"));
        reporter.Result(Module("KV000002", korva::Status::VerifyMismatch));
        ASSERT_TRUE(reporter.Flush());
        EXPECT_EQ(out.str(), c.Out);
        EXPECT_EQ(err.str(), c.Err);
    }
}

TEST(ReporterAtATerminal, ADeviceCannotSteerTheTerminal) {
    std::ostringstream terminal;
    cli::Reporter reporter(terminal, terminal, {.ProgressBar = true});
    // Control bytes in the serial and path must come out as visible text: ESC as the four
    // characters \x1b, a carriage return as \r. Left raw, Screen would carry them out. Progress is
    // called before Result so that the name also passes through the board.
    korva::ModuleResult hostile = Module("KV\x1b[2J\r1");
    hostile.Path = "1-\x1b[A2";
    reporter.Progress(hostile, Write(3));
    reporter.Result(hostile);
    reporter.Record({}, "KV\x1b[A\x1b[J3 at 1-1: plugged in");
    ASSERT_TRUE(reporter.Flush());
    const std::vector<std::string> screen = Screen(terminal.str());
    ASSERT_EQ(screen.size(), 2u) << terminal.str();
    EXPECT_EQ(screen[0], "KV\\x1b[2J\\r1 at 1-\\x1b[A2: write ok, 5/32 pages, 0.00 s");
    EXPECT_EQ(screen[1], "KV\\x1b[A\\x1b[J3 at 1-1: plugged in");
}

TEST(BoardOffTerminal, GivesNoBytes) {
    ProgressBoard board(false);
    EXPECT_EQ(board.Show("KV000001 at 1-1", "write", Write(3)), "");
    EXPECT_EQ(board.Lift() + board.Draw() + board.Remove("KV000001 at 1-1"), "");
}

} // namespace
} // namespace korva::test
