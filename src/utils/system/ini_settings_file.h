#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace utils {

// One INI file that several processes read and change, some as the desktop
// user and some as root. Nothing is cached: every call locks the file
// (shared to read, exclusive to change), reads all of it, and a change
// writes the whole document next to the file and renames it into place,
// keeping the file's permission bits and POSIX access ACL (not its owner).
//
// Section and key names match without regard to ASCII case. Every text in
// or out must be valid UTF-8 without NUL bytes; names and values that would
// break the line structure of the file (line breaks anywhere, "=" in a key,
// "]" in a section name, a key that starts like a comment or a section
// header) are refused. Failures are results only; nothing is logged.
//
// Any number of threads and processes may use handles on one file at once.
// A thread must not call into a handle while it holds a ScopedFileLock on
// the same file.
class IniSettingsFile {
public:
    explicit IniSettingsFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    // The value with one pair of enclosing quotes removed, at most 65535
    // UTF-16 units long; empty when missing or on any failure.
    std::optional<std::string> getValue(std::string_view section, std::string_view key) const;
    // Empty when getValue is; else the leading decimal number, or 0 when
    // there is none or it does not fit 32 bits.
    std::optional<std::int32_t> getInt(std::string_view section, std::string_view key) const;

    // Sets the value (creating the file, its directories, section and key as
    // needed) and rewrites the file. A value with blanks at either end, or
    // one enclosed in a pair of quotes, is written inside double quotes, so
    // that getValue gives it back unchanged.
    bool setValue(std::string_view section, std::string_view key, std::string_view value);
    bool setInt(std::string_view section, std::string_view key, std::int32_t value);
    // True also when there was nothing to remove (the file is then untouched).
    bool removeKey(std::string_view section, std::string_view key);

    std::vector<std::string> listKeys(std::string_view section) const;
    bool hasKeys(std::string_view section) const;
    std::vector<std::string> listSections() const;

private:
    std::filesystem::path path_;
};

namespace string {
// Valid UTF-8 without a NUL byte (the empty text is clean).
bool isValidUtf8Text(std::string_view text);
}  // namespace string

namespace detail {
// Without one pair of enclosing double or single quotes.
std::string_view stripMatchingQuotes(std::string_view value);
// The text cut to 65535 UTF-16 code units; empty when the cut would split a
// surrogate pair or the text is not valid UTF-8.
std::optional<std::string> limitToUtf16Units(std::string_view value);
}  // namespace detail

}  // namespace utils
