/*
 * Feeds escape sequences and text to TerminalScreen and compares the rows it shows with expected
 * ones. One table of cases serves three tests: fed whole, fed a byte at a time, and drawn by a
 * real tmux, so the expected rows are themselves checked against a terminal. Behaviour where tmux
 * and the screen differ has tests of its own outside the table, since a case there would fail one
 * of the two. Each case starts on a fresh screen or a fresh tmux server, so no state passes
 * between cases.
 */
#include "client_core/session_demo/terminal_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace session_demo {
namespace {

// The expected rows are written for this size. In the auto-wrap case 40 letters, "b" and "2" to
// "6" need seven rows, so on six the row of letters scrolls off and "b" becomes the top one.
constexpr int kCols = 40;
constexpr int kRows = 6;
// Also run by the shell inside the pane, hence a full path that does not depend on PATH.
constexpr const char* kTmux = "/usr/bin/tmux";

struct Case {
    const char* name;
    std::string bytes;
    // At most kRows entries: expectedRows() resizes the list to that length.
    std::vector<std::string> rows;  // from the top; the rows after them are blank
};

// What tmux draws and what a terminal makes of it.
const std::vector<Case>& cases() {
    // The literals become strings through their terminating zero, so a case can't hold a zero
    // byte. A \x escape takes in every hex digit after it, which is why some literals are split
    // before a letter such as D, E or c; an octal escape ends after three digits, so "\0337" is
    // ESC and then 7.
    static const std::vector<Case> table{
        // The line a loaded road received: tmux redrew the typed command and
        // cleared the rest of the row in the middle of the marker.
        {"an erase inside a word, then the rest of it",
         "\x1b[Hbash-5.2$ echo orvo-termina\x1b[Kl-1 > /tmp/x\r\nbash-5.2$ ",
         {"bash-5.2$ echo orvo-terminal-1 > /tmp/x", "bash-5.2$"}},
        {"absolute and relative cursor moves",
         "\x1b[2;5Hworld\x1b[1;1Hhello\x1b[3G!\x1b[B\x1b[2D?\x1b[A\x1b[4C+",
         {"he!lo +", " ?  world"}},
        {"erasing characters, to the end and the start of a row and whole rows",
         "abcdefgh\x1b[1;3H\x1b[2X\r\n12345678\x1b[2;4H\x1b[1K\r\nxxxx\x1b[2K\r\nyyyy\x1b[1;1H\x1b[6C\x1b[K",
         {"ab  ef", "    5678", "", "yyyy"}},
        {"erasing the screen below and above the cursor",
         "one\r\ntwo\r\nthree\x1b[2;2H\x1b[J\x1b[5;1Hfive\x1b[1;2H\x1b[1J",
         {"  e", "t", "", "", "five"}},
        {"auto-wrap at the last column and scrolling at the bottom",
         std::string(kCols, 'a') + "b\r\n2\r\n3\r\n4\r\n5\r\n6",
         {"b", "2", "3", "4", "5", "6"}},
        {"a scroll region moves only its own rows",
         "r1\r\nr2\r\nr3\r\nr4\r\nr5\r\nr6\x1b[2;4r\x1b[4;1H\n\n\x1b[2;1H\x1bM\x1b[r",
         {"r1", "", "r4", "", "r5", "r6"}},
        {"inserting and deleting characters", "abcdef\x1b[1;3H\x1b[2@\r\nabcdef\x1b[2;3H\x1b[2P", {"ab  cdef", "abef"}},
        {"inserting and deleting rows", "r1\r\nr2\r\nr3\r\nr4\x1b[2;1H\x1b[L\x1b[4;1H\x1b[2M", {"r1", "", "r2"}},
        {"modes, colours, titles and queries are dropped, UTF-8 is kept",
         "\x1b[?1049h\x1b[22;0;0t\x1b[?1h\x1b=\x1b(B\x1b[1;31m\xe2\x94\x82\xc2\xb7x\x1b[m\x1b]0;title\x07\x1b[>c\x1b[>q"
         "\x1bP+q544e\x1b\\y",
         {"\xe2\x94\x82\xc2\xb7xy"}},
        {"without auto-wrap the last column is written over",
         "\x1b[?7l" + std::string(kCols - 1, 'a') + "bc\x1b[?7h",
         {std::string(kCols - 1, 'a') + "c"}},
        {"a saved cursor comes back",
         "\033[2;3H\0337\033[5;5Hx\0338y\033[3;3H\033[s\033[Hz\033[uw",
         {"z", "  y", "  w", "", "    x"}},
        {"tabs, backspaces and a repeated character", "a\tb\bc\x1b[3b", {"a       cccc"}},
        {"UTF-8 at both ends of each lead byte's range",
         "\xc2\xb7\xdf\x80\xe0\xa4\x85\xef\xac\x80\xf0\x9d\x90\x80\xf4\x8f\xbf\xbd",
         {"\xc2\xb7\xdf\x80\xe0\xa4\x85\xef\xac\x80\xf0\x9d\x90\x80\xf4\x8f\xbf\xbd"}},
        {"a carriage return and line feeds alone", "abc\rx\ny\vz\fw", {"xbc", " y", "  z", "   w"}},
        {"a nine in a parameter, a tilde that ends a sequence, sequences with intermediates are dropped",
         "\x1b[1;9Hx\x1b[3~y\x1b[2 Dz\x1b[2/D!",
         {"        xyz!"}},
        {"the other cursor moves", "\x1b[2;3fx\x1b[1`w\x1b[5dv\x1b[E1\x1b[2F2", {"", "w x", "", "2", " v", "1"}},
        {"scrolling up and down, index, next line and a reset",
         "r1\r\nr2\r\nr3\x1b[2S\x1b[Ta\x1b[5;1H\x1b"
         "Db\x1b"
         "Ec",
         {"r3", "  a", "", "", "b", "c"}},
        {"scrolling a region up by its height or more clears all of it",
         "r1\r\nr2\r\nr3\r\nr4\r\nr5\r\nr6\x1b[2;4r\x1b[3S\x1b[r",
         {"r1", "", "", "", "r5", "r6"}},
        {"scrolling a region down by more than its height clears all of it",
         "r1\r\nr2\r\nr3\r\nr4\r\nr5\r\nr6\x1b[2;4r\x1b[5T\x1b[r",
         {"r1", "", "", "", "r5", "r6"}},
        {"a reset clears the screen and the scroll region",
         "x\x1b[2;3r\x1b"
         "c\x1b[6;1H\ny",
         {"", "", "", "", "", "y"}},
        {"auto-wrap turned back on wraps again",
         "\x1b[?7l\x1b[?7h" + std::string(kCols, 'a') + "b",
         {std::string(kCols, 'a'), "b"}},
        {"a row inserted at the bottom of the scroll region; a one-row region is refused",
         "r1\r\nr2\r\nr3\r\nr4\r\nr5\r\nr6\x1b[6;1H\x1b[L\x1b[3;3r\x1b[6;1H\nx",
         {"r2", "r3", "r4", "r5", "", "x"}},
        {"a reverse index on the top row above the scroll region stays there", "\x1b[2;4r\x1b[Hx\x1bMy\x1b[r", {"xy"}},
        {"a string ends at ESC \\ and at any other escape",
         "\x1b]0;t\x1b[3Cy\x1b]0;u\x1b\\z\x1b_a\x1b\\\x1b^b\x1b\\\x1bXc\x1b\\!",
         {"   yz!"}},
        {"character sets and private markers are dropped",
         "\x1b)0\x1b*B\x1b+B\x1b-A\x1b.A\x1b/A\x1b#3\x1b%Ga\x1b[<ub\x1b[=5hc",
         {"abc"}},
        {"a delete inside a sequence is ignored", "\x1b[2\x7f;3\x7fHx\x1b[\x7f" "2Cy", {"", "  x  y"}},
        {"a scroll region's bottom past the screen ends at the last row",
         "r1\r\nr2\r\nr3\r\nr4\r\nr5\r\nr6\x1b[2;99r\x1b[6;1H\nx\x1b[r",
         {"r1", "r3", "r4", "r5", "r6", "x"}},
        {"scrolling a region up by more than its height clears all of it",
         "r1\r\nr2\r\nr3\r\nr4\r\nr5\r\nr6\x1b[2;4r\x1b[5S\x1b[r",
         {"r1", "", "", "", "r5", "r6"}},
        {"cursor moves past the edges stop at them",
         "\x1b[99;99Hx\x1b[99A\x1b[99Dy\x1b[99Bz\x1b[99Cw",
         {"y", "", "", "", "", " z" + std::string(kCols - 3, ' ') + "w"}},
        {"deleting and erasing more characters than the row holds",
         "abcdef\x1b[1;3H\x1b[99P\r\nabcdef\x1b[2;3H\x1b[99X",
         {"ab", "ab"}},
        {"a reverse index on the second row moves to the top", "\x1b[2;2H\x1bMx", {" x"}},
        {"an escape after an escape starts the sequence anew", "\x1b\x1b[2Cx", {"  x"}},
        {"a count of zero moves as one does", "\x1b[0Cab\x1b[0Dx\x1b[1Dy", {" ay"}},
    };
    return table;
}

// Rows come without their trailing blanks, so a comparison can't tell a written space at the end
// of a row from an untouched cell.
std::vector<std::string> screenRows(const TerminalScreen& screen) {
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) rows.push_back(screen.row(r));
    return rows;
}

// Pads with empty strings: a case that lists two rows also asserts that the other four are blank.
std::vector<std::string> expectedRows(const Case& c) {
    std::vector<std::string> rows = c.rows;
    rows.resize(kRows);
    return rows;
}

// The rows tmux shows for the bytes printed raw into a pane of the same
// size: the terminal the road's programs are drawn by, as the oracle.
std::optional<std::vector<std::string>> tmuxRows(const std::string& bytes) {
    // A socket and a configuration of its own keep each call's server apart from the user's tmux
    // and from the servers of other cases.
    const orvo_test::TempDir dir("orvo-screen-");
    const std::filesystem::path socket = dir.path() / "tmux.sock";
    const std::filesystem::path input = dir.path() / "input";
    const std::filesystem::path config = dir.path() / "tmux.conf";
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the pane's cat reads it. Binary mode keeps them unchanged.
    std::ofstream(input, std::ios::binary) << bytes;
    // A status line would take one of the kRows rows away from the pane.
    std::ofstream(config) << "set -g status off\n";
    const std::vector<std::string> tmux{kTmux, "-S", socket.string(), "-f", config.string()};
    // Takes its arguments by value because it puts the shared tmux prefix in front of them.
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), tmux.begin(), tmux.end());
        return orvo_test::runProcess(arguments);
    };
    // With -opost a line feed stays a bare line feed, which the case of line feeds alone needs;
    // with -echo off, tmux's answers to queries are not drawn into the pane. The signal comes
    // after cat has ended, and the sleep keeps the pane open until it is captured. The inner tmux
    // finds its server through the environment tmux gives a pane.
    const std::string pane =
        "stty -opost -echo; cat '" + input.string() + "'; " + kTmux + " wait-for -S shown; exec sleep 60";
    // Stays empty if any step fails, which differs from six blank rows: an empty optional equals
    // no expected list.
    std::optional<std::vector<std::string>> rows;
    // The wait runs only if the session started, as nothing would signal it otherwise. A signal
    // sent before the wait begins is remembered by tmux, so the order of the two doesn't matter.
    if (run({"new-session", "-d", "-x", std::to_string(kCols), "-y", std::to_string(kRows), "sh", "-c", pane})
                .exitCode == 0 &&
        run({"wait-for", "shown"}).exitCode == 0) {
        const orvo_test::ProcessResult captured = run({"capture-pane", "-p"});
        if (captured.exitCode == 0) {
            std::istringstream lines(captured.out);
            rows.emplace();
            // getline drops the line ends and adds no row after the last one, so six printed lines
            // give six entries, blank ones included.
            for (std::string line; std::getline(lines, line);) rows->push_back(line);
        }
    }
    // Runs after a failure too, or the server would live on until the pane's sleep ends.
    run({"kill-server"});
    return rows;
}

TEST(TerminalScreen, ShowsTheRowsATerminalShows) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(kCols, kRows);
        screen.feed(c.bytes);
        EXPECT_EQ(screenRows(screen), expectedRows(c));
    }
}

TEST(TerminalScreen, TheTableIsWhatTmuxShows) {
    if (::access(kTmux, X_OK) != 0) GTEST_SKIP() << "no tmux";
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tmuxRows(c.bytes), expectedRows(c));
    }
}

// Every sequence and multi-byte character is cut at each possible place: "\x1b[2;5H" arrives in
// six calls. Parser state, parameters and a partial glyph therefore have to survive between calls.
TEST(TerminalScreen, BytesInAnyPiecesGiveTheSameScreen) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TerminalScreen screen(kCols, kRows);
        // The view points at the loop's own variable, so the screen has to copy whatever it keeps.
        for (const char byte : c.bytes) screen.feed(std::string_view(&byte, 1));
        EXPECT_EQ(screenRows(screen), expectedRows(c));
    }
}

// tmux makes neither of these relative moves; a terminal moves right and down.
TEST(TerminalScreen, MovesRightAndDownByACount) {
    TerminalScreen screen(kCols, kRows);
    // x lands in column 3 of row 2 and leaves the cursor in column 4; two to the right puts y in
    // column 6, and three down from column 7 puts z in row 5.
    screen.feed("\x1b[2;3fx\x1b[2ay\x1b[3ez");
    EXPECT_EQ(screenRows(screen), (std::vector<std::string>{"", "  x  y", "", "", "      z", ""}));
}

TEST(TerminalScreen, FindsTextWithinOneRowAndKeepsTheCursorRow) {
    TerminalScreen screen(kCols, kRows);
    screen.feed("\x1b[3;1Hbash-5.2$ echo orvo-termina\x1b[Kl-1 > /tmp/x");
    // The erase splits the word in the bytes, so a search of the raw stream would miss it; only
    // the row's cells hold it in one piece.
    EXPECT_TRUE(screen.shows("orvo-terminal-1"));
    EXPECT_FALSE(screen.shows("orvo-terminal-2"));
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.row(-1), "");
    EXPECT_EQ(screen.row(kRows), "");
    // Broken or cut UTF-8 is one replacement character each.
    const std::string replacement = "\xEF\xBF\xBD";
    // Erasing the screen leaves the cursor where it is, so the move home is needed too. The two
    // bytes \xe2\x94 are one sequence cut short by z and give a single replacement, not two.
    screen.feed("\x1b[2J\x1b[H\x80z\xe2\x94z\xff");
    EXPECT_EQ(screen.row(0), replacement + "z" + replacement + "z" + replacement);
    // Lead bytes just outside the ranges, and continuation bytes after a whole glyph.
    screen.feed("\x1b[2J\x1b[H\xc1\x80\xf5\xc2\xb7\x80\x80z");
    // \xc1 and \xf5 can't begin a UTF-8 sequence, so the \x80 after \xc1 has no lead byte and gets
    // a replacement of its own.
    EXPECT_EQ(screen.row(0), replacement + replacement + replacement + "\xc2\xb7" + replacement + replacement + "z");
}

// tmux keeps a row's text when more blanks are inserted than the row has
// room for; a terminal pushes all of it off the right edge.
TEST(TerminalScreen, InsertingMoreThanTheRowHoldsClearsTheRestOfIt) {
    TerminalScreen screen(kCols, kRows);
    // In the second row 37 blanks go in at column 3: c moves to column 40, the last, and d, e and
    // f fall off the edge.
    screen.feed("abcdef\x1b[1;3H\x1b[99@x\r\nabcdef\x1b[2;3H\x1b[" + std::to_string(kCols - 3) + "@");
    EXPECT_EQ(screen.row(0), "abx");
    EXPECT_EQ(screen.row(1), "ab" + std::string(kCols - 3, ' ') + "c");
}

TEST(TerminalScreen, ASizeBelowOneCellIsOneCell) {
    TerminalScreen screen(0, -2);
    // In the single cell b has to wrap, which scrolls a away.
    screen.feed("ab");
    EXPECT_EQ(screen.row(0), "b");
    EXPECT_EQ(screen.row(1), "");
    EXPECT_EQ(screen.cursorRow(), 0);
}

// A count too long for an int is held at its limit rather than wrapping
// into a move the other way.
TEST(TerminalScreen, AnOverlongCountMovesToTheEdge) {
    TerminalScreen screen(kCols, kRows);
    // Starting at column 20 leaves room on both sides, so a move in the wrong direction would
    // show. x is written in column 40, and y in column 1 after the move back.
    screen.feed("\x1b[1;20H\x1b[99999999999999999999Cx\x1b[99999999999999999999Dy");
    EXPECT_EQ(screen.row(0), "y" + std::string(kCols - 2, ' ') + "x");
}

// A byte from 0x80 up inside a control sequence ends the sequence: what
// follows is text again, not the sequence's final byte.
TEST(TerminalScreen, AHighByteInsideASequenceEndsIt) {
    // The lowest and the highest of these byte values.
    for (const char high : {'\x80', '\xff'}) {
        TerminalScreen screen(kCols, kRows);
        // Had the sequence gone on, B would have moved the cursor three rows down and left no
        // text. The high byte itself leaves nothing on the screen either.
        screen.feed(std::string("\x1b[3") + high + "B");
        // char may be signed; going through unsigned char prints 128 and 255 instead of negative
        // numbers.
        EXPECT_EQ(screen.row(0), "B") << static_cast<int>(static_cast<unsigned char>(high));
        EXPECT_EQ(screen.cursorRow(), 0);
    }
}

}  // namespace
}  // namespace session_demo
