#pragma once

// URL helpers over libcurl. Pure apart from libcurl; any thread; bad input
// gives the documented fallback, never an exception.

#include <string>
#include <string_view>

namespace utils {

// Percent-encodes every byte except ASCII letters, digits and "-._~"; the
// input unchanged when libcurl fails.
std::string urlEscape(std::string_view text);
// Decodes percent escapes ("+" stays); the input unchanged when decoding
// fails or gives nothing.
std::string urlUnescape(std::string_view text);
// The host part (an IPv6 host keeps its brackets); empty when the text does
// not parse or has no host.
std::string urlHost(std::string_view url);
// The path, then "?" and the query when there is one, escapes kept; "/"
// when the text does not parse or has neither.
std::string urlPathAndQuery(std::string_view url);
// False when a header name or value holds CR, LF or NUL: libcurl sends the
// text as it stands, so a line break would end the header and start one
// the caller never wrote, and a NUL would cut it short.
bool headerTextIsSafe(std::string_view text);

}  // namespace utils
