/*
 * Converts between plain HTML and the clipboard layout that puts a header of byte offsets before
 * the document. Towards the clipboard, htmlToHtmlFormat normalises the text, lets one of two
 * builders place the fragment markers and report where the fragment lies, then writes the offsets
 * into a header of fixed length. In the other direction, htmlFormatToHtml reads four offsets,
 * checks that they nest and cuts out that range. Tags are found by a plain text search without
 * parsing, and a failure on either way gives an empty string.
 */
#include "client_core/clipboard/model/clipboard_html.h"

#include <utf8.h>

#include <cctype>
#include <cstdio>
#include <iterator>
#include <limits>

namespace client_core::clipboard {
namespace {

constexpr std::string_view kStartMarker = "<!--StartFragment-->";
constexpr std::string_view kEndMarker = "<!--EndFragment-->";
constexpr std::string_view kHeader =
    "Version:0.9\r\nStartHTML:0000000000\r\nEndHTML:0000000000\r\n"
    "StartFragment:0000000000\r\nEndFragment:0000000000\r\n";
// Each offset is where the ten zeros of a value begin in kHeader: "Version:0.9" with its line end
// takes 13 bytes and "StartHTML:" 10, which gives 23. A change to the header text must be carried
// over to all four.
constexpr size_t kStartHtmlOffset = 23;
constexpr size_t kEndHtmlOffset = 43;
constexpr size_t kStartFragmentOffset = 69;
constexpr size_t kEndFragmentOffset = 93;
constexpr uint64_t kMaxTenDigits = 9999999999ULL;
constexpr size_t npos = std::string::npos;

bool isTagEnd(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

// Only the text is lowered, so `word` must already be in lower case.
bool matchesAt(const std::string& text, size_t pos, std::string_view word) {
    if (pos + word.size() > text.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        // The cast matters for bytes from 0x80 up, since tolower is undefined for a negative value
        // other than EOF.
        if (std::tolower(static_cast<unsigned char>(text[pos + i])) != word[i]) return false;
    }
    return true;
}

// First "<name" or "</name" (lower-case `prefix`) at or after `from`,
// followed by a tag-ending character.
size_t findTag(const std::string& text, std::string_view prefix, size_t from) {
    for (size_t pos = text.find('<', from); pos != npos; pos = text.find('<', pos + 1)) {
        const size_t end = pos + prefix.size();
        // The character after the name keeps "<body" from matching inside "<bodyguard>"; a name
        // that ends the text does not match either.
        if (end < text.size() && matchesAt(text, pos, prefix) && isTagEnd(text[end])) return pos;
    }
    return npos;
}

struct TagPair {
    size_t open = npos;
    size_t close = npos;
    bool found() const { return open != npos && close != npos; }
};

TagPair findPair(const std::string& text, std::string_view name) {
    TagPair pair;
    pair.open = findTag(text, "<" + std::string(name), 0);
    // The search starts behind the opening tag, so in a found pair `close` is greater than `open`.
    if (pair.open != npos) pair.close = findTag(text, "</" + std::string(name), pair.open + 1);
    return pair;
}

// The position just after the first '>' after the pair's opening tag, when
// it lies before the closing tag.
std::optional<size_t> openTagEnd(const std::string& text, const TagPair& pair) {
    const size_t gt = text.find('>', pair.open);
    if (gt == npos || gt >= pair.close) return std::nullopt;
    return gt + 1;
}

// UTF-8 text without NULs, or nothing when the input cannot be read.
std::optional<std::string> normaliseHtml(std::string_view html) {
    std::string text;
    if (html.size() >= 2 && ((uint8_t(html[0]) == 0xFF && uint8_t(html[1]) == 0xFE) ||
                             (uint8_t(html[0]) == 0xFE && uint8_t(html[1]) == 0xFF))) {
        // An odd length leaves half a code unit. The empty string ends the conversion in
        // htmlToHtmlFormat just as nullopt does.
        if (html.size() % 2 != 0) return std::string();
        const bool littleEndian = uint8_t(html[0]) == 0xFF;
        std::u16string units;
        for (size_t i = 2; i < html.size(); i += 2) {
            const uint8_t a = uint8_t(html[i]);
            const uint8_t b = uint8_t(html[i + 1]);
            // After FF FE the bytes 3C 00 give 0x003C, which is "<"; after FE FF the same
            // character arrives as 00 3C.
            units.push_back(static_cast<char16_t>(littleEndian ? (a | (b << 8)) : ((a << 8) | b)));
        }
        try {
            // An unpaired surrogate makes utf16to8 throw.
            utf8::utf16to8(units.begin(), units.end(), std::back_inserter(text));
        } catch (const utf8::exception&) {
            return std::nullopt;
        }
    } else if (html.size() >= 3 && uint8_t(html[0]) == 0xEF && uint8_t(html[1]) == 0xBB && uint8_t(html[2]) == 0xBF) {
        text.assign(html.substr(3));
    } else {
        text.assign(html);
    }
    std::erase(text, '\0');
    if (!utf8::is_valid(text.begin(), text.end())) text.clear();
    return text;
}

struct Fragment {
    std::string html;
    size_t start = 0;
    size_t end = 0;
};

// Markers present and in order: keep them as the fragment, moving them
// inside the body when they stand outside the document.
std::optional<Fragment> fragmentFromMarkers(std::string text) {
    TagPair html = findPair(text, "html");
    bool removed = false;
    const size_t startMarker = text.find(kStartMarker);
    const size_t endMarker = text.find(kEndMarker);
    // This holds when the markers enclose the whole html element. They are taken out here and put
    // back inside the body further down.
    if (html.found() && html.close < endMarker && startMarker < html.open) {
        // The end marker goes first because it lies later in the text, so startMarker still points
        // at its marker.
        text.erase(endMarker, kEndMarker.size());
        text.erase(startMarker, kStartMarker.size());
        removed = true;
        // The erased start marker stood before the tags, so their old positions no longer hold.
        html = findPair(text, "html");
    }
    TagPair body = findPair(text, "body");
    if (!html.found()) {
        text = body.found() ? "<HTML>" + text + "</HTML>" : "<HTML><BODY>" + text + "</BODY></HTML>";
    } else if (!body.found()) {
        const auto inner = openTagEnd(text, html);
        if (!inner) return std::nullopt;
        // Inserting at the later position first keeps *inner valid for the second insertion.
        text.insert(html.close, "</BODY>");
        text.insert(*inner, "<BODY>");
    }
    if (removed) {
        body = findPair(text, "body");
        if (!body.found()) return std::nullopt;
        const auto inner = openTagEnd(text, body);
        if (!inner) return std::nullopt;
        text.insert(body.close, kEndMarker);
        text.insert(*inner, kStartMarker);
    }
    // The insertions above may have moved the markers, so they are searched for again in the final
    // text.
    const size_t start = text.find(kStartMarker);
    if (start == npos) return std::nullopt;
    const size_t end = text.find(kEndMarker, start);
    if (end == npos) return std::nullopt;
    return Fragment{std::move(text), start + kStartMarker.size(), end};
}

// No usable markers: the whole body (or document) becomes the fragment.
std::optional<Fragment> fragmentFromDocument(std::string text) {
    const TagPair body = findPair(text, "body");
    if (body.found()) {
        const auto inner = openTagEnd(text, body);
        if (!inner) return std::nullopt;
        text.insert(body.close, kEndMarker);
        text.insert(*inner, kStartMarker);
        size_t start = *inner + kStartMarker.size();
        // The start marker now stands before the closing tag and moves it by 20 bytes. For
        // "<body>hi</body>" the positions 6 and 8 become 26 and 28, and wrapping the text in
        // "<HTML>" makes them 32 and 34.
        size_t end = body.close + kStartMarker.size();
        if (!findPair(text, "html").found()) {
            text = "<HTML>" + text + "</HTML>";
            start += 6;
            end += 6;
        }
        return Fragment{std::move(text), start, end};
    }
    const TagPair html = findPair(text, "html");
    if (html.found()) {
        const auto inner = openTagEnd(text, html);
        if (!inner) return std::nullopt;
        text.insert(html.close, std::string(kEndMarker) + "</BODY>");
        text.insert(*inner, "<BODY>" + std::string(kStartMarker));
        // Six bytes of "<BODY>" and 20 of the marker are inserted before the content, so
        // "<html>hi</html>" gives a fragment from 32 to 34.
        const size_t start = *inner + 6 + kStartMarker.size();
        const size_t end = html.close + 6 + kStartMarker.size();
        return Fragment{std::move(text), start, end};
    }
    const std::string prefix = "<HTML><BODY>" + std::string(kStartMarker);
    const size_t length = text.size();
    return Fragment{prefix + text + std::string(kEndMarker) + "</BODY></HTML>", prefix.size(), prefix.size() + length};
}

// Replaces exactly ten characters with ten, such as 105 as "0000000105", so the header keeps its
// length and offsets already worked out stay right. A value of more than ten digits is refused.
bool writeOffset(std::string& out, size_t at, uint64_t value) {
    if (value > kMaxTenDigits) return false;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(value));
    out.replace(at, 10, digits, 10);
    return true;
}

}  // namespace

std::optional<int64_t> parseHtmlHeaderValue(std::string_view data, std::string_view key) {
    size_t pos = data.find(key);
    if (pos == std::string_view::npos) return std::nullopt;
    pos += key.size();
    while (pos < data.size() && data[pos] == ' ') ++pos;
    size_t end = pos;
    while (end < data.size() && data[end] != '\r' && data[end] != '\n') ++end;
    std::string_view value = data.substr(pos, end - pos);
    const bool negative = !value.empty() && value.front() == '-';
    if (negative) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    int64_t result = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tests before multiplying whether the next digit would overflow, since signed overflow is
        // undefined.
        if (result > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return std::nullopt;
        result = result * 10 + (c - '0');
    }
    if (negative) result = -result;
    if (result == -1) return result;
    // Bounding the value by the data size lets htmlFormatToHtml use it as a position without a
    // further range check.
    if (result < 0 || static_cast<uint64_t>(result) > data.size()) return std::nullopt;
    return result;
}

std::string htmlFormatToHtml(std::string_view data) {
    const auto startHtml = parseHtmlHeaderValue(data, "StartHTML:");
    const auto endHtml = parseHtmlHeaderValue(data, "EndHTML:");
    const auto startFragment = parseHtmlHeaderValue(data, "StartFragment:");
    const auto endFragment = parseHtmlHeaderValue(data, "EndFragment:");
    if (!startHtml || !endHtml || !startFragment || !endFragment) return {};
    if (*startFragment < 0 || *endFragment < *startFragment) return {};
    int64_t from = *startFragment;
    int64_t to = *endFragment;
    // With both document offsets -1 or both 0 there is no surrounding document, and the result is
    // the fragment alone.
    const bool noDocument = (*startHtml == -1 && *endHtml == -1) || (*startHtml == 0 && *endHtml == 0);
    if (!noDocument) {
        // The document must enclose the fragment. A single -1 fails here too: as StartHTML it is
        // below 0, as EndHTML it is below any EndFragment let through above.
        if (!(0 <= *startHtml && *startHtml <= *startFragment && *endFragment <= *endHtml)) return {};
        from = *startHtml;
        to = *endHtml;
    }
    std::string out(data.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
    // Drops one terminating NUL if the range includes it; further ones stay.
    if (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

std::string htmlToHtmlFormat(std::string_view html) {
    const auto normalised = normaliseHtml(html);
    if (!normalised || normalised->empty()) return {};
    const std::string& text = *normalised;
    const size_t startMarker = text.find(kStartMarker);
    const size_t endMarker = text.find(kEndMarker);
    // The end marker must begin after the whole start marker. Otherwise the text goes to
    // fragmentFromDocument, which adds markers of its own.
    const bool markersInOrder =
        startMarker != npos && endMarker != npos && endMarker >= startMarker + kStartMarker.size();
    const auto fragment = markersInOrder ? fragmentFromMarkers(text) : fragmentFromDocument(text);
    if (!fragment) return {};
    std::string out(kHeader);
    out += fragment->html;
    // Builder positions count from the start of the HTML, while header values count from the start
    // of the header, so its 105 bytes are added to each.
    const uint64_t headerSize = kHeader.size();
    if (!writeOffset(out, kStartHtmlOffset, headerSize) ||
        !writeOffset(out, kEndHtmlOffset, headerSize + fragment->html.size()) ||
        !writeOffset(out, kStartFragmentOffset, headerSize + fragment->start) ||
        !writeOffset(out, kEndFragmentOffset, headerSize + fragment->end)) {
        return {};
    }
    return out;
}

}  // namespace client_core::clipboard
