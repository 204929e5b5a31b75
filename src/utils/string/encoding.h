#pragma once

// Byte-level text encodings: filters that make foreign text safe to show or
// log, and standard Base64 (RFC 4648 section 4 alphabet, with padding).
// Stateless; safe on any thread.

#include <string>
#include <string_view>

namespace utils::string {

// Copy without the control bytes 0x00-0x08, 0x0B, 0x0C, 0x0E-0x1F and 0x7F;
// tab, LF, CR and every byte from 0x80 up are kept.
std::string removeControlCharacters(std::string_view bytes);

// Copy with every byte that isprint() refuses replaced by '?', then without
// leading and trailing spaces.
std::string makePrintable(std::string_view bytes);

// Standard Base64 with padding. Unless `singleLine`, lines of 76 characters
// are separated by CR LF (never a trailing line break).
std::string base64Encode(std::string_view bytes, bool singleLine);

// Decodes Base64, ignoring spaces, tabs, CR and LF anywhere. Any other
// invalid character, a bad length or misplaced padding gives false and an
// empty output; nothing partial is ever written.
bool base64Decode(std::string_view text, std::string& output);
// The same; invalid input gives an empty string.
std::string base64Decode(std::string_view text);

}  // namespace utils::string
