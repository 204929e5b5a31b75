#pragma once

// A folder of cache files kept to a byte budget, least recently used first
// out. Downloaded pictures are cached one file per address: without a
// budget every wallpaper and icon ever seen stays on disk for good.
//
// A file's last use is its access time, set when it is used: the
// modification time stays the time it was fetched, which some caches read
// as its age. Stateless and safe on any thread; two trims of one folder at
// once may each remove files the other already removed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace utils {

// Marks `file` as used now (its access time; the modification time stays).
void markCacheFileUsed(const std::filesystem::path& file);

// Removes the least recently used regular files of `directory` whose names
// `isCacheFile` accepts until those left take at most `maxBytes` together;
// other files, folders and links stay. Returns the bytes left.
std::uint64_t trimCacheDirectory(const std::filesystem::path& directory, std::uint64_t maxBytes,
                                 const std::function<bool(const std::string& name)>& isCacheFile);

}  // namespace utils
