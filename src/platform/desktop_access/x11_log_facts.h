#pragma once

// What log lines about opening the session's X display may say of DISPLAY
// and XAUTHORITY without writing either out: the display name only when it
// is a plain ":N[.M]" ("missing" or "invalid" otherwise), and of the
// authority file only a short digest of its path.
//
// Threading: any thread.

#include <cstddef>
#include <string>

namespace platform {

struct X11DisplayLogFacts {
    std::string display;     // ":0", ":1.0", "missing" or "invalid"
    std::size_t length = 0;  // length of the name after a leading "unix" is dropped
};

struct X11AuthorityLogFacts {
    bool present = false;           // XAUTHORITY set and not empty
    std::string pathId = "missing"; // first 16 hex digits of the SHA-256 of the normalised path
    std::string path;
};

// From the name Xlib would use with no display given.
X11DisplayLogFacts x11DisplayLogFacts();
X11AuthorityLogFacts x11AuthorityLogFacts();

}  // namespace platform
