#include "utils/system/cache_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

namespace utils {
namespace {

struct CacheFile {
    std::filesystem::path path;
    std::uint64_t bytes = 0;
    struct timespec lastUse {};
};

bool usedBefore(const CacheFile& a, const CacheFile& b) {
    if (a.lastUse.tv_sec != b.lastUse.tv_sec) return a.lastUse.tv_sec < b.lastUse.tv_sec;
    return a.lastUse.tv_nsec < b.lastUse.tv_nsec;
}

std::vector<CacheFile> listCacheFiles(const std::filesystem::path& directory,
                                      const std::function<bool(const std::string&)>& isCacheFile) {
    std::vector<CacheFile> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!isCacheFile(name)) continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        files.push_back({it->path(), static_cast<std::uint64_t>(info.st_size), info.st_atim});
    }
    return files;
}

}  // namespace

void markCacheFileUsed(const std::filesystem::path& file) {
    // Set explicitly: mounts with noatime or relatime would not record a
    // read, or only one a day.
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    (void)::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::uint64_t trimCacheDirectory(const std::filesystem::path& directory, std::uint64_t maxBytes,
                                 const std::function<bool(const std::string& name)>& isCacheFile) {
    std::vector<CacheFile> files = listCacheFiles(directory, isCacheFile);
    std::uint64_t total = 0;
    for (const CacheFile& file : files) total += file.bytes;
    std::sort(files.begin(), files.end(), usedBefore);
    for (const CacheFile& file : files) {
        if (total <= maxBytes) break;
        std::error_code error;
        if (std::filesystem::remove(file.path, error) || !std::filesystem::exists(file.path, error)) {
            total -= file.bytes;
        }
    }
    return total;
}

}  // namespace utils
