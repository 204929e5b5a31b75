#pragma once

// The analytics client's small INI-style data file. Reading takes no lock;
// writing is serialised in the process by one mutex and across processes by
// flock on "<path>.lock", and replaces the file atomically (a temporary file
// "<path>.tmp.<pid>.<token>.<n>", fsync, rename, directory fsync). Lines the
// write does not touch keep their text; CR LF line ends become LF.
//
// Keys and section names compare exactly with the trimmed text of the file;
// the arguments are not trimmed. Failures are results only.

#include <string>

namespace ztally {

// Removes spaces, tabs, CR and LF at both ends, in place.
void Trim(std::string& text);
// True for "[name]" (at least 2 characters); `name` gets the trimmed inside.
bool ParseSectionHeader(const std::string& trimmedLine, std::string& name);
// Without one pair of enclosing single or double quotes.
std::string StripQuotes(const std::string& value);

// The first matching value, else `defaultValue`.
std::string ReadIniValue(const std::string& path, const std::string& section, const std::string& key,
                         const std::string& defaultValue);
// True when the file now holds the value.
bool WriteIniValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value);

}  // namespace ztally
