#pragma once

// Recognises a "text/uri-list" that names local files only, the form in
// which X11 programs copy files.

#include <string_view>

namespace client_core::clipboard {

// True when the text holds at least one URI line and every line (LF
// separated, one trailing CR removed, empty and "#" lines skipped) is a
// "file://" URI of this host whose decoded path is not "/", holds no NUL,
// "#", "?" or backslash, escapes neither byte 0 nor "/", is valid UTF-8 and
// is shorter than 260 UTF-16 units.
bool isLocalFileUriList(std::string_view text);

}  // namespace client_core::clipboard
