#pragma once

// The Windows "HTML Format" clipboard layout: a header of key:value lines
// holding byte offsets, followed by an HTML document whose fragment sits
// between two comment markers. Locally X11 programs exchange plain HTML.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace client_core::clipboard {

// The value after the first occurrence of `key` (spaces skipped, up to the
// next CR, LF or end): an optional "-" and decimal digits, -1 or within
// [0, data size]. Nothing when missing or malformed.
std::optional<int64_t> parseHtmlHeaderValue(std::string_view data, std::string_view key);

// An HTML Format document to the HTML it carries ("" when malformed).
std::string htmlFormatToHtml(std::string_view data);

// Local HTML (UTF-8, or UTF-16 with a byte-order mark) to an HTML Format
// document with fragment markers ("" when it cannot be built).
std::string htmlToHtmlFormat(std::string_view html);

}  // namespace client_core::clipboard
