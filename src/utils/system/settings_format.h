#pragma once

// Text format of the GUI client's preference files: the INI layout that Qt's
// QSettings writes in its IniFormat ("[General]" root section, percent-escaped
// key names, backslash-escaped and quoted values, "@" forms). Pure functions
// over byte strings (UTF-8 by convention); nothing here touches the disk, and
// nothing fails except on memory exhaustion. Safe on any thread.
//
// Key paths are slash-separated; the first component names the section.
// Key paths and section names compare ASCII case-insensitively.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace utils {

// One setting as it stands in the file: its key path and the stored value
// text (the encoded form after "=", trimmed). Values are decoded only when
// read as a type, so an untouched value is written back byte for byte.
struct SettingsEntry {
    std::string keyPath;
    std::string value;

    bool operator==(const SettingsEntry& other) const {
        return keyPath == other.keyPath && value == other.value;
    }
};

using SettingsEntryList = std::vector<SettingsEntry>;

namespace detail {

// Key paths.
std::string normalizeKeyPath(std::string_view path);
std::string joinKeyPath(std::string_view group, std::string_view key);
bool keyPathEquals(std::string_view a, std::string_view b);
// True when the entry is the group itself or below it; for the empty group,
// when the entry belongs to the root section (no slash).
bool entryInGroup(const SettingsEntry& entry, std::string_view normalizedGroup);

// Section and key names.
std::string escapeKey(std::string_view utf8);
std::string unescapeKey(std::string_view fileText);

// String values. `utf8Values` writes non-ASCII characters as UTF-8 instead
// of "\x" escapes. An empty optional stands for "@Invalid()".
std::string encodeStringValue(std::string_view utf8, bool utf8Values);
std::optional<std::string> decodeStringValue(std::string_view stored);

// Typed values: stored as plain text; read from the decoded text. A text
// that is not a number reads as 0 (0.0).
std::string formatDoubleText(double value);
std::int32_t parseInt32Text(std::string_view text);
std::int64_t parseInt64Text(std::string_view text);
double parseDoubleText(std::string_view text);
bool parseBoolText(std::string_view text);
// Takes the stored (undecoded) text: the toolkit's serialized float form
// "@Variant(\0\0\0\x87....)" or any number text.
std::optional<float> readFloatValue(std::string_view stored);

std::string trimSpacesAndTabs(std::string_view text);

// Whole files. `lines` are the file's lines split at LF (a trailing CR on
// each is dropped; a leading UTF-8 byte-order mark is ignored). Comments,
// blank and malformed lines are not kept.
SettingsEntryList parseIniText(const std::vector<std::string>& lines);
// CR LF line ends; sections in order of first appearance.
std::string formatIniText(const SettingsEntryList& entries);

// UTF-8 <-> UTF-16 with the toolkit's replacement rules (U+FFFD for every
// malformed sequence or unpaired surrogate).
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);
void appendUtf8(char32_t codePoint, std::string& text);

}  // namespace detail
}  // namespace utils
