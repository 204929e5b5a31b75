#pragma once

// Text conversions of the clipboard channel: line ends, UTF-16 on the
// channel against UTF-8 locally, Latin-1 targets of X11. Every function is
// total: input it cannot convert gives an empty result.

#include <string>
#include <string_view>

namespace client_core::clipboard {

// Removes every CR directly followed by LF.
std::string crlfToLf(std::string_view text);
// Puts a CR before every LF not already preceded by one.
std::string lfToCrlf(std::string_view text);
// Drops one trailing NUL byte, then crlfToLf.
std::string stripNulAndCrlf(std::string_view text);

// Little-endian UTF-16 bytes to UTF-8 with LF line ends. With `stopAtNul`
// the units end at the first NUL unit. Odd length or invalid UTF-16: "".
std::string utf16LeToUtf8(std::string_view bytes, bool stopAtNul);
// UTF-8 to little-endian UTF-16 with CR LF line ends and a NUL unit at the
// end. Invalid UTF-8: "".
std::string utf8ToUtf16LeWithNul(std::string_view text);

// Every byte as the code point of the same value.
std::string latin1ToUtf8(std::string_view bytes);
// One byte per code point; false for invalid UTF-8 or a code point above 255.
bool utf8ToLatin1(std::string_view text, std::string& out);

}  // namespace client_core::clipboard
