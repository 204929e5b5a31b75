#include "client_core/session_demo/terminal_screen.h"

#include <algorithm>
#include <utility>

namespace session_demo {
namespace {

constexpr unsigned char kEscape = 0x1b;
constexpr int kParamLimit = 65535;
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence a lead byte opens; 0 for a byte that
// opens none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

TerminalScreen::TerminalScreen(int cols, int rows)
    : cols_(std::max(cols, 1)),
      rows_(std::max(rows, 1)),
      cells_(static_cast<std::size_t>(rows_), std::vector<std::string>(static_cast<std::size_t>(cols_))),
      bottom_(rows_ - 1) {}

void TerminalScreen::feed(std::string_view bytes) {
    for (const char c : bytes) byte(static_cast<unsigned char>(c));
}

std::string TerminalScreen::row(int row) const {
    if (row < 0 || row >= rows_) return {};
    std::string text;
    for (const std::string& cell : cells_[static_cast<std::size_t>(row)]) text += cell.empty() ? " " : cell;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

bool TerminalScreen::shows(std::string_view text) const {
    for (int r = 0; r < rows_; ++r) {
        if (row(r).find(text) != std::string::npos) return true;
    }
    return false;
}

void TerminalScreen::byte(unsigned char c) {
    switch (state_) {
        case State::ground:
            if (!glyph_.empty() && (c & 0xC0) != 0x80) flushGlyph();
            if (c == kEscape) {
                state_ = State::escape;
            } else if (c < 0x20 || c == 0x7f) {
                control(c);
            } else if (c < 0x80) {
                print(std::string(1, static_cast<char>(c)));
            } else if ((c & 0xC0) == 0x80) {
                if (glyph_.empty()) return print(kReplacement);
                glyph_ += static_cast<char>(c);
                if (glyph_.size() == glyphLength_) print(std::exchange(glyph_, {}));
            } else if ((glyphLength_ = sequenceLength(c)) != 0) {
                glyph_ = std::string(1, static_cast<char>(c));
            } else {
                print(kReplacement);
            }
            return;
        case State::escape:
            return escape(c);
        case State::charset:
            state_ = State::ground;
            return;
        case State::csi:
            if (c == kEscape) {
                state_ = State::escape;
            } else if (c >= '0' && c <= '9') {
                int& value = params_.back();
                value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), kParamLimit);
            } else if (c == ';') {
                params_.push_back(-1);
            } else if (c >= 0x3c && c <= 0x3f) {
                privateMarker_ = true;
            } else if (c >= 0x20 && c <= 0x2f) {
                intermediate_ = true;
            } else if (c >= 0x40 && c <= 0x7e) {
                state_ = State::ground;
                csi(c);
            } else if (c < 0x20) {
                control(c);  // a control inside a sequence acts at once, as on a terminal
            } else if (c >= 0x80) {
                state_ = State::ground;
            }
            return;
        case State::text_string:
            if (c == 0x07)
                state_ = State::ground;
            else if (c == kEscape)
                state_ = State::text_string_escape;
            return;
        case State::text_string_escape:
            // ESC \ ends the string; any other escape ends it and starts anew.
            if (c == '\\')
                state_ = State::ground;
            else
                escape(c);
            return;
    }
}

void TerminalScreen::flushGlyph() {
    glyph_.clear();
    print(kReplacement);
}

void TerminalScreen::control(unsigned char c) {
    switch (c) {
        case '\r':
            moveTo(row_, 0);
            break;
        case '\n':
        case '\v':
        case '\f':
            lineFeed();
            break;
        case '\b':
            moveTo(row_, col_ - 1);
            break;
        case '\t':
            moveTo(row_, (col_ / 8 + 1) * 8);
            break;
        default:
            break;
    }
}

void TerminalScreen::escape(unsigned char c) {
    state_ = State::ground;
    switch (c) {
        case '[':
            params_.assign(1, -1);
            privateMarker_ = false;
            intermediate_ = false;
            state_ = State::csi;
            break;
        case ']':
        case 'P':
        case '_':
        case '^':
        case 'X':
            state_ = State::text_string;
            break;
        case '(':
        case ')':
        case '*':
        case '+':
        case '-':
        case '.':
        case '/':
        case '#':
        case '%':
            state_ = State::charset;
            break;
        case 'D':
            lineFeed();
            break;
        case 'E':
            moveTo(row_, 0);
            lineFeed();
            break;
        case 'M':
            reverseIndex();
            break;
        case '7':
            savedRow_ = row_;
            savedCol_ = col_;
            break;
        case '8':
            moveTo(savedRow_, savedCol_);
            break;
        case 'c':
            eraseRows(0, rows_);
            top_ = savedRow_ = savedCol_ = 0;
            bottom_ = rows_ - 1;
            autoWrap_ = true;
            moveTo(0, 0);
            break;
        case kEscape:
            state_ = State::escape;
            break;
        default:
            break;
    }
}

int TerminalScreen::param(std::size_t index, int fallback) const {
    return index < params_.size() && params_[index] > 0 ? params_[index] : fallback;
}

void TerminalScreen::csi(unsigned char final) {
    if (intermediate_) return;
    if (privateMarker_) {
        // Only auto-wrap changes what the screen shows.
        if ((final == 'h' || final == 'l') && std::find(params_.begin(), params_.end(), 7) != params_.end()) {
            autoWrap_ = final == 'h';
        }
        return;
    }
    const int count = param(0, 1);
    const int selector = params_.empty() ? 0 : std::max(params_[0], 0);
    switch (final) {
        case 'A':
            moveTo(row_ - count, col_);
            break;
        case 'B':
        case 'e':
            moveTo(row_ + count, col_);
            break;
        case 'C':
        case 'a':
            moveTo(row_, col_ + count);
            break;
        case 'D':
            moveTo(row_, col_ - count);
            break;
        case 'E':
            moveTo(row_ + count, 0);
            break;
        case 'F':
            moveTo(row_ - count, 0);
            break;
        case 'G':
        case '`':
            moveTo(row_, count - 1);
            break;
        case 'd':
            moveTo(count - 1, col_);
            break;
        case 'H':
        case 'f':
            moveTo(param(0, 1) - 1, param(1, 1) - 1);
            break;
        case 'J':
            if (selector == 0) {
                eraseCells(row_, col_, cols_);
                eraseRows(row_ + 1, rows_);
            } else if (selector == 1) {
                eraseRows(0, row_);
                eraseCells(row_, 0, col_ + 1);
            } else {
                eraseRows(0, rows_);
            }
            break;
        case 'K':
            if (selector == 0)
                eraseCells(row_, col_, cols_);
            else if (selector == 1)
                eraseCells(row_, 0, col_ + 1);
            else
                eraseCells(row_, 0, cols_);
            break;
        case 'X':
            eraseCells(row_, col_, col_ + count);
            break;
        case '@':
            insertCells(count);
            break;
        case 'P':
            deleteCells(count);
            break;
        case 'L':
        case 'M':
            if (row_ >= top_ && row_ <= bottom_) {
                const int top = std::exchange(top_, row_);
                final == 'L' ? scrollDown(count) : scrollUp(count);
                top_ = top;
                moveTo(row_, 0);
            }
            break;
        case 'S':
            scrollUp(count);
            break;
        case 'T':
            scrollDown(count);
            break;
        case 'r': {
            const int top = param(0, 1) - 1;
            const int bottom = std::min(param(1, rows_), rows_) - 1;
            if (top < bottom) {
                top_ = top;
                bottom_ = bottom;
            }
            moveTo(0, 0);
            break;
        }
        case 's':
            savedRow_ = row_;
            savedCol_ = col_;
            break;
        case 'u':
            moveTo(savedRow_, savedCol_);
            break;
        case 'b':
            if (!lastGlyph_.empty()) {
                const std::string glyph = lastGlyph_;
                for (int i = 0; i < std::min(count, cols_ * rows_); ++i) print(glyph);
            }
            break;
        default:
            break;
    }
}

void TerminalScreen::print(std::string glyph) {
    if (wrapPending_) {
        moveTo(row_, 0);
        lineFeed();
    }
    lastGlyph_ = glyph;
    cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(col_)] = std::move(glyph);
    if (col_ + 1 < cols_)
        ++col_;
    else
        wrapPending_ = autoWrap_;
}

void TerminalScreen::moveTo(int row, int col) {
    row_ = std::clamp(row, 0, rows_ - 1);
    col_ = std::clamp(col, 0, cols_ - 1);
    wrapPending_ = false;
}

void TerminalScreen::lineFeed() {
    wrapPending_ = false;
    if (row_ == bottom_)
        scrollUp(1);
    else if (row_ < rows_ - 1)
        ++row_;
}

void TerminalScreen::reverseIndex() {
    wrapPending_ = false;
    if (row_ == top_)
        scrollDown(1);
    else if (row_ > 0)
        --row_;
}

void TerminalScreen::scrollUp(int count) {
    const auto first = cells_.begin() + top_;
    const auto end = cells_.begin() + bottom_ + 1;
    const int shift = std::min(count, bottom_ - top_ + 1);
    std::rotate(first, first + shift, end);
    eraseRows(bottom_ + 1 - shift, bottom_ + 1);
}

void TerminalScreen::scrollDown(int count) {
    const auto first = cells_.begin() + top_;
    const auto end = cells_.begin() + bottom_ + 1;
    const int shift = std::min(count, bottom_ - top_ + 1);
    std::rotate(first, end - shift, end);
    eraseRows(top_, top_ + shift);
}

void TerminalScreen::eraseCells(int row, int from, int to) {
    std::vector<std::string>& line = cells_[static_cast<std::size_t>(row)];
    for (int c = std::max(from, 0); c < std::min(to, cols_); ++c) line[static_cast<std::size_t>(c)].clear();
}

void TerminalScreen::eraseRows(int from, int to) {
    for (int r = std::max(from, 0); r < std::min(to, rows_); ++r) eraseCells(r, 0, cols_);
}

void TerminalScreen::insertCells(int count) {
    std::vector<std::string>& line = cells_[static_cast<std::size_t>(row_)];
    const int shift = std::min(count, cols_ - col_);
    std::rotate(line.begin() + col_, line.end() - shift, line.end());
    eraseCells(row_, col_, col_ + shift);
    wrapPending_ = false;
}

void TerminalScreen::deleteCells(int count) {
    std::vector<std::string>& line = cells_[static_cast<std::size_t>(row_)];
    const int shift = std::min(count, cols_ - col_);
    std::rotate(line.begin() + col_, line.begin() + col_ + shift, line.end());
    eraseCells(row_, cols_ - shift, cols_);
    wrapPending_ = false;
}

}  // namespace session_demo
