#pragma once

#include <string>

namespace orvo_test {

// TEXT as one word of a shell command line: single-quoted, each single
// quote in it closed, escaped and opened again. For paths of the checkout
// and the build tree, which may hold blanks.
inline std::string shellQuoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

}  // namespace orvo_test
