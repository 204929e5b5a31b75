/*
 * Narrow and wide public functions are thin wrappers over shared templates on the character type,
 * so both forms follow one set of rules. Trimming goes through one scanner that takes a predicate,
 * and splitting through one loop that takes a search function. Searches that ignore case fold
 * ASCII letters on both sides as they compare. Natural ordering cuts two names into digit and
 * non-digit runs and compares them pair by pair, as numbers or through collation keys. The one
 * piece of shared state is the collation locale, built on first use and read from then on.
 */
#include "utils/string/string_utils.h"

#include <string.h>

#include <algorithm>
#include <cstdio>
#include <locale>

namespace utils::string {
namespace {

// Vertical tab and form feed are not blanks here, unlike with isspace, and the result does not
// depend on any locale.
template <typename Char>
bool isBlank(Char c) {
    return c == Char(' ') || c == Char('\t') || c == Char('\n') || c == Char('\r');
}

// The range test leaves every other value as it is, so bytes of multi-byte UTF-8 characters pass
// through whole whether char is signed or not. For example 'C' becomes 'C' - 'A' + 'a', which is
// 'c', while '[' just past 'Z' stays.
template <typename Char>
Char asciiLower(Char c) {
    return (c >= Char('A') && c <= Char('Z')) ? Char(c - Char('A') + Char('a')) : c;
}

template <typename Char>
Char asciiUpper(Char c) {
    return (c >= Char('a') && c <= Char('z')) ? Char(c - Char('a') + Char('A')) : c;
}

// Narrows a half-open range [begin, end) from the chosen sides and copies only what is left. The
// predicate says which characters to drop, and it is asked about the ends only: trimming 'x' from
// "xxyxx" moves begin to 2 and end to 3, which gives "y".
template <typename Char, typename Pred>
std::basic_string<Char> trimWith(std::basic_string_view<Char> text, bool left, bool right, Pred drop) {
    size_t begin = 0;
    size_t end = text.size();
    if (left) {
        while (begin < end && drop(text[begin])) ++begin;
    }
    // The right scan stops at begin, not at 0. When the left scan has dropped the whole text,
    // begin equals end and nothing more is read, so the length below cannot go negative.
    if (right) {
        while (end > begin && drop(text[end - 1])) --end;
    }
    return std::basic_string<Char>(text.substr(begin, end - begin));
}

template <typename Char>
std::basic_string<Char> trimBlanks(std::basic_string_view<Char> text, bool left, bool right) {
    return trimWith(text, left, right, [](Char c) { return isBlank(c); });
}

// An empty set finds no character, so the predicate is false at once and the text comes back
// unchanged.
template <typename Char>
std::basic_string<Char> trimSet(std::basic_string_view<Char> text, std::basic_string_view<Char> set,
                                bool left, bool right) {
    return trimWith(text, left, right,
                    [set](Char c) { return set.find(c) != std::basic_string_view<Char>::npos; });
}

// `findNext(text, start)` returns {position, length} of the next cut or npos.
template <typename Char, typename FindNext>
std::vector<std::basic_string<Char>> splitWith(std::basic_string_view<Char> text, SplitMode mode,
                                               FindNext findNext) {
    // The parts own their characters, so they stay valid after the viewed text is gone.
    std::vector<std::basic_string<Char>> parts;
    size_t start = 0;
    for (;;) {
        const auto [pos, length] = findNext(text, start);
        const size_t partEnd = pos == std::basic_string_view<Char>::npos ? text.size() : pos;
        // A part is empty when two cuts touch or a cut sits at either end of the text. With
        // KeepEmpty, ",a," gives "", "a", ""; with SkipEmpty it gives just "a".
        if (partEnd > start || mode == SplitMode::KeepEmpty) {
            parts.emplace_back(text.substr(start, partEnd - start));
        }
        // This test comes after the part is stored, because the last part has no cut behind it and
        // ends at the end of the text.
        if (pos == std::basic_string_view<Char>::npos) break;
        // The search resumes behind the whole cut, so cuts do not overlap: "aaa" cut by "aa" gives
        // "" and "a". The length must be above zero, or start would stay in place and the loop
        // would not end. After a cut at the very end, start equals text.size() and the next round
        // stores the final empty part or skips it.
        start = pos + length;
    }
    return parts;
}

template <typename Char>
std::vector<std::basic_string<Char>> splitImpl(std::basic_string_view<Char> text,
                                               std::basic_string_view<Char> separator, SplitMode mode) {
    // Without this return, KeepEmpty would give one empty part for an empty text instead of none.
    if (text.empty()) return {};
    // An empty separator would be found at start with length 0, and the loop in splitWith would
    // never move on.
    if (separator.empty()) return {std::basic_string<Char>(text)};
    return splitWith(text, mode, [separator](std::basic_string_view<Char> t, size_t start) {
        return std::pair<size_t, size_t>{t.find(separator, start), separator.size()};
    });
}

template <typename Char>
std::vector<std::basic_string<Char>> splitAnyImpl(std::basic_string_view<Char> text,
                                                  std::basic_string_view<Char> separators, SplitMode mode) {
    if (text.empty()) return {};
    if (separators.empty()) return {std::basic_string<Char>(text)};
    return splitWith(text, mode, [separators](std::basic_string_view<Char> t, size_t start) {
        // The cut is one character long whichever separator matched, so "a,;b" has an empty part
        // between its two separators.
        return std::pair<size_t, size_t>{t.find_first_of(separators, start), 1};
    });
}

template <typename Char>
std::basic_string<Char> joinImpl(const std::vector<std::basic_string<Char>>& parts,
                                 std::basic_string_view<Char> separator) {
    std::basic_string<Char> out;
    for (size_t i = 0; i < parts.size(); ++i) {
        // The separator goes before each part but the first, so there is none at the end. Empty
        // parts still get theirs: {"a", "", "b"} joined by ", " gives "a, , b".
        if (i != 0) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

template <typename Char>
std::basic_string<Char> replaceAllImpl(std::basic_string_view<Char> text, std::basic_string_view<Char> from,
                                       std::basic_string_view<Char> to) {
    std::basic_string<Char> out;
    out.reserve(text.size());
    // An empty pattern matches at every position without moving start, so it is treated as nothing
    // to replace.
    if (from.empty()) {
        out.append(text);
        return out;
    }
    size_t start = 0;
    for (;;) {
        const size_t pos = text.find(from, start);
        if (pos == std::basic_string_view<Char>::npos) break;
        out.append(text.substr(start, pos - start));
        out.append(to);
        // The search goes on in the source text, behind the match, and never looks at the output.
        // This is why replacing "a" by "aa" in "aaa" ends, with six letters.
        start = pos + from.size();
    }
    // Copies the tail behind the last match, or the whole text when there was no match.
    out.append(text.substr(start));
    return out;
}

// Converts one character to one character, so the length and the position of each character stay
// the same.
template <typename Char>
std::basic_string<Char> mapCase(std::basic_string_view<Char> text, Char (*convert)(Char)) {
    std::basic_string<Char> out(text);
    for (auto& c : out) c = convert(c);
    return out;
}

template <typename Char>
bool equalsFolded(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    // Folding never changes a length, so texts of different sizes cannot be equal. The check also
    // keeps b[i] inside its range in the loop.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// Tries the needle at each position in turn without folded copies, so the cost can reach the
// product of both lengths. An empty needle matches at position 0, even in an empty text.
template <typename Char>
bool containsFolded(std::basic_string_view<Char> text, std::basic_string_view<Char> needle) {
    if (needle.size() > text.size()) return false;
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if (equalsFolded(text.substr(i, needle.size()), needle)) return true;
    }
    return false;
}

template <typename Char>
bool startsFolded(std::basic_string_view<Char> text, std::basic_string_view<Char> prefix) {
    return prefix.size() <= text.size() && equalsFolded(text.substr(0, prefix.size()), prefix);
}

// The size test must come first: with a longer suffix the unsigned subtraction would wrap and
// substr would throw std::out_of_range.
template <typename Char>
bool endsFolded(std::basic_string_view<Char> text, std::basic_string_view<Char> suffix) {
    return suffix.size() <= text.size() && equalsFolded(text.substr(text.size() - suffix.size()), suffix);
}

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, so callers must check the
// sign before they use the value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The collation locale lives for the whole process; made once, then only read.
const std::locale& collationLocale() {
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static const std::locale locale = [] {
        try {
            // glibc knows locales as language_TERRITORY.codeset; "zh-CN" never resolves.
            return std::locale("zh_CN.UTF-8");
        } catch (...) {
            // The std::locale constructor throws when the system does not have the named locale.
            // The classic locale is always there, so ordering then still works, though by its
            // rules.
            return std::locale::classic();
        }
    }();
    return locale;
}

// Turns a run into a key whose plain comparison gives the locale's order. The run is lowered
// first, so names that differ only in ASCII case get the same key.
std::wstring collationKey(std::wstring_view run) {
    const std::wstring folded = toLowerCopy(run);
    const auto& facet = std::use_facet<std::collate<wchar_t>>(collationLocale());
    return facet.transform(folded.data(), folded.data() + folded.size());
}

// Compares two digit runs as numbers: <0, 0 or >0.
int compareNumbers(std::wstring_view a, std::wstring_view b) {
    // A run of zeros only becomes "0" and not an empty view, so "000" and "0" compare equal.
    auto stripZeros = [](std::wstring_view run) {
        const size_t first = run.find_first_not_of(L'0');
        return first == std::wstring_view::npos ? std::wstring_view(L"0") : run.substr(first);
    };
    a = stripZeros(a);
    b = stripZeros(b);
    // Without leading zeros the longer run is the larger number, and at equal length the order of
    // the digits is the order of the values. For "007" and "10" this compares "7" with "10" and
    // returns -1. No integer is built, so runs of any length work without overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

// The two flags select the left and the right end, in that order, here and in the forms below.
std::string trimLeftCopy(std::string_view text) { return trimBlanks(text, true, false); }
std::string trimRightCopy(std::string_view text) { return trimBlanks(text, false, true); }
std::string trimCopy(std::string_view text) { return trimBlanks(text, true, true); }
std::wstring trimLeftCopy(std::wstring_view text) { return trimBlanks(text, true, false); }
std::wstring trimRightCopy(std::wstring_view text) { return trimBlanks(text, false, true); }
std::wstring trimCopy(std::wstring_view text) { return trimBlanks(text, true, true); }

std::string trimLeftCopy(std::string_view text, std::string_view characters) {
    return trimSet(text, characters, true, false);
}
std::string trimRightCopy(std::string_view text, std::string_view characters) {
    return trimSet(text, characters, false, true);
}
std::string trimCopy(std::string_view text, std::string_view characters) {
    return trimSet(text, characters, true, true);
}
std::wstring trimLeftCopy(std::wstring_view text, std::wstring_view characters) {
    return trimSet(text, characters, true, false);
}
std::wstring trimRightCopy(std::wstring_view text, std::wstring_view characters) {
    return trimSet(text, characters, false, true);
}
std::wstring trimCopy(std::wstring_view text, std::wstring_view characters) {
    return trimSet(text, characters, true, true);
}

std::vector<std::string> split(std::string_view text, std::string_view separator, SplitMode mode) {
    return splitImpl(text, separator, mode);
}
std::vector<std::wstring> split(std::wstring_view text, std::wstring_view separator, SplitMode mode) {
    return splitImpl(text, separator, mode);
}
std::vector<std::string> splitAny(std::string_view text, std::string_view separators, SplitMode mode) {
    return splitAnyImpl(text, separators, mode);
}
std::vector<std::wstring> splitAny(std::wstring_view text, std::wstring_view separators, SplitMode mode) {
    return splitAnyImpl(text, separators, mode);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    return joinImpl(parts, separator);
}
std::wstring join(const std::vector<std::wstring>& parts, std::wstring_view separator) {
    return joinImpl(parts, separator);
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    return replaceAllImpl(text, from, to);
}
std::wstring replaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to) {
    return replaceAllImpl(text, from, to);
}

std::string toLowerCopy(std::string_view text) { return mapCase<char>(text, asciiLower<char>); }
std::string toUpperCopy(std::string_view text) { return mapCase<char>(text, asciiUpper<char>); }
std::wstring toLowerCopy(std::wstring_view text) { return mapCase<wchar_t>(text, asciiLower<wchar_t>); }
std::wstring toUpperCopy(std::wstring_view text) { return mapCase<wchar_t>(text, asciiUpper<wchar_t>); }

bool equalsIgnoreCase(std::string_view a, std::string_view b) { return equalsFolded(a, b); }
bool equalsIgnoreCase(std::wstring_view a, std::wstring_view b) { return equalsFolded(a, b); }

// An empty needle is found at position 0, so the result is true for any text, as it is in the
// forms that ignore case.
bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}
bool contains(std::wstring_view text, std::wstring_view needle) {
    return text.find(needle) != std::wstring_view::npos;
}
bool startsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool startsWith(std::wstring_view text, std::wstring_view prefix) { return text.starts_with(prefix); }
bool endsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }
bool endsWith(std::wstring_view text, std::wstring_view suffix) { return text.ends_with(suffix); }
bool containsIgnoreCase(std::string_view text, std::string_view needle) { return containsFolded(text, needle); }
bool containsIgnoreCase(std::wstring_view text, std::wstring_view needle) { return containsFolded(text, needle); }
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) { return startsFolded(text, prefix); }
bool startsWithIgnoreCase(std::wstring_view text, std::wstring_view prefix) { return startsFolded(text, prefix); }
bool endsWithIgnoreCase(std::string_view text, std::string_view suffix) { return endsFolded(text, suffix); }
bool endsWithIgnoreCase(std::wstring_view text, std::wstring_view suffix) { return endsFolded(text, suffix); }

std::string urlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the view. In "%41" the escape starts at 0 and 0 + 2 < 3
        // holds; in "x%4" it starts at 1 and 1 + 2 < 3 fails, so the percent sign is copied as it
        // is.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // For "%41" this is 4 * 16 + 1 = 65, the letter 'A'. The byte goes straight to the
                // output and is not decoded again, so "%252B" gives "%2B".
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
            // Only the percent sign is copied, and the two characters after it are read again by
            // the loop. That way "%%41" gives "%A", with the second escape still decoded.
            out.push_back(c);
        } else if (c == '+') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string toHex(const uint8_t* data, size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    if (data == nullptr || length == 0) return out;
    out.resize(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // The high four bits come first: 0xAB gives index 10 and then 11, written as "ab".
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
    return out;
}

std::string toHex(const std::vector<uint8_t>& bytes) { return toHex(bytes.data(), bytes.size()); }

std::string formatByteSize(uint64_t bytes, int32_t precision) {
    // Whole bytes are printed as an integer, so the precision has no effect below 1024.
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    // Stops at the last unit, so larger sizes keep growing in TB: 2048 TB is printed as such. The
    // unit is chosen before rounding, so 1048575 bytes stay in KB and show as "1024.00 KB" at two
    // digits.
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    const int digits = std::clamp(precision, 0, 9);
    // The longest text is 8 digits for the largest 64-bit size in TB, a decimal mark, 9 decimals,
    // a space, the unit and the end mark, 22 bytes in all.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.*f %s", digits, value, kUnits[unit]);
    return buffer;
}

std::string maskSecretForLog(std::string_view secret) {
    if (secret.empty()) return "<empty>";
    std::string out = "len=" + std::to_string(secret.size());
    // Short secrets (PINs, codes, 16-byte keys) are hidden whole: eight
    // shown bytes would give most of them away.
    if (secret.size() > 16) {
        out += ", prefix=";
        out.append(secret.substr(0, 4));
        out += ", suffix=";
        out.append(secret.substr(secret.size() - 4));
    }
    return out;
}

bool naturalLess(std::wstring_view a, std::wstring_view b) {
    // Decides the empty cases first: an empty name comes before any other, and two empty names are
    // equal, so neither is less.
    if (a.empty() || b.empty()) return a.empty() && !b.empty();
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // Numbers are compared only when both sides stand at a digit. Equal numbers such as "1"
        // and "01" do not decide, and the walk goes on behind both runs.
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            size_t ie = i;
            size_t je = j;
            while (ie < a.size() && isAsciiDigit(a[ie])) ++ie;
            while (je < b.size() && isAsciiDigit(b[je])) ++je;
            const int order = compareNumbers(a.substr(i, ie - i), b.substr(j, je - j));
            if (order != 0) return order < 0;
            i = ie;
            j = je;
            continue;
        }
        // At most one side stands at a digit here, and its run is then empty. The other run has at
        // least one character, so each round moves forward. In "1a" against "a" the empty run's
        // key sorts first, which puts the name with the digit ahead.
        size_t ie = i;
        size_t je = j;
        while (ie < a.size() && !isAsciiDigit(a[ie])) ++ie;
        while (je < b.size() && !isAsciiDigit(b[je])) ++je;
        const std::wstring keyA = collationKey(a.substr(i, ie - i));
        const std::wstring keyB = collationKey(b.substr(j, je - j));
        if (keyA != keyB) return keyA < keyB;
        i = ie;
        j = je;
    }
    const bool aDone = i >= a.size();
    const bool bDone = j >= b.size();
    // Everything compared equal, so the shorter name goes first: "a1" before "a01". Names of the
    // same length, such as "File" and "file", are equivalent, and neither is less.
    if (aDone && bDone) return a.size() < b.size();
    // One name ran out first and is the start of the other in this order, so "a" comes before
    // "a1".
    return aDone;
}

void wipeSecret(std::string& secret) {
    // The overwrite must come before clear(), which sets the size to 0 and would leave no range to
    // wipe. explicit_bzero is used because a plain memset on a string about to be emptied may be
    // optimised away.
    if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace utils::string
