#pragma once

// The INI document under IniSettingsFile, and the two steps that move it
// between the locked file and memory. Internal to the utility library: the
// INI library's header is heavy and only its sources include this.

#include <SimpleIni.h>

#include <string_view>

namespace utils {

// Narrow UTF-8 text, case-insensitive names, one value per key, no
// multi-line values, " = " between key and value.
using IniDocument = CSimpleIniTempl<char, SI_GenericNoCase<char>, SI_ConvertA<char>>;

inline constexpr std::size_t kMaxIniFileBytes = 64ull * 1024 * 1024;

// Reads the whole file through `fd` (positional reads from offset 0) and
// parses it. False for a read error, more than 64 MiB, a NUL byte, invalid
// UTF-8 or a parse error. An empty file is an empty document.
bool loadIniFromDescriptor(int fd, IniDocument& document);

// Replaces the file named `fileName` in `directoryFd`, which must still be
// the inode locked through `lockedFd`, with the document: written in a
// private staging directory, given the locked file's permission bits and
// POSIX access ACL, synced and renamed into place.
bool writeIniAtomically(int lockedFd, int directoryFd, std::string_view fileName, const IniDocument& document);

}  // namespace utils
