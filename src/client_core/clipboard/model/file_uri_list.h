#pragma once

// The "text/uri-list" in which X11 programs copy files: recognising a list
// of local files and decoding one of its URIs, and the name rule that every
// name offered to the peer keeps.

#include <string>
#include <string_view>

namespace client_core::clipboard {

// Not empty, no backslash, no NUL, valid UTF-8 and fewer than 260 UTF-16
// units (a surrogate pair counts two): the peer's limit for a name.
bool isValidDescriptorName(std::string_view name);

// Decodes "file://[localhost]/path" into the absolute path. Refused: another
// host, a raw NUL, "#" or "?", a bad or truncated "%" escape, an escaped NUL
// or "/", the root alone, and a path that fails isValidDescriptorName.
bool parseLocalFileUri(std::string_view uri, std::string& path);

// True when the text holds at least one URI line and every line (LF
// separated, one trailing CR removed, empty and "#" lines skipped) passes
// parseLocalFileUri.
bool isLocalFileUriList(std::string_view text);

}  // namespace client_core::clipboard
