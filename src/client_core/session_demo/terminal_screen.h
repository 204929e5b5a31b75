#pragma once
// What a terminal of a fixed size shows after a stream of output: the text
// of each row as a user reads it off the screen. A terminal program draws
// its screen with cursor moves and erases between the characters (tmux
// redrawing a line may clear the rest of it in the middle of a word and
// then write on), so text that is plainly on the screen need not stand
// contiguous in the bytes.
//
// Reads the control set tmux draws with: cursor moves, erasing, scroll
// regions, inserting and deleting characters and lines, saved cursors,
// auto-wrap. Attributes, modes, titles and device queries are read and
// dropped; every character, wide or not, takes one cell.
//
// Threading: none; one owner feeds and reads it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace session_demo {

class TerminalScreen {
public:
    // A screen of `cols` x `rows` cells (each at least 1), blank, the cursor
    // at the top left.
    TerminalScreen(int cols, int rows);

    void feed(std::string_view bytes);

    // The text of row `row` (0 at the top), without its trailing blanks;
    // empty outside the screen.
    std::string row(int row) const;
    int cursorRow() const { return row_; }
    // Whether any one row holds `text`.
    bool shows(std::string_view text) const;

private:
    enum class State { ground, escape, charset, csi, text_string, text_string_escape };

    void byte(unsigned char c);
    void control(unsigned char c);
    void escape(unsigned char c);
    void csi(unsigned char final);
    void print(std::string glyph);
    void flushGlyph();

    int param(std::size_t index, int fallback) const;
    void moveTo(int row, int col);
    void lineFeed();
    void reverseIndex();
    void scrollUp(int count);
    void scrollDown(int count);
    void eraseCells(int row, int from, int to);
    void eraseRows(int from, int to);
    void insertCells(int count);
    void deleteCells(int count);

    const int cols_;
    const int rows_;
    std::vector<std::vector<std::string>> cells_;  // "" is a blank cell
    int row_ = 0;
    int col_ = 0;
    bool wrapPending_ = false;
    bool autoWrap_ = true;
    int top_ = 0;
    int bottom_;
    int savedRow_ = 0;
    int savedCol_ = 0;
    std::string lastGlyph_;

    State state_ = State::ground;
    std::string glyph_;  // a UTF-8 sequence still short of its continuation bytes
    std::size_t glyphLength_ = 0;
    std::vector<int> params_;
    bool privateMarker_ = false;
    bool intermediate_ = false;
};

}  // namespace session_demo
