/*
 * Edits an INI-style text file line by line, without building a model of it. A write loads the raw
 * lines, matches on a trimmed copy, changes or inserts one line and puts the whole result in place
 * through a temporary file. A read streams the file and stops at the first match. The sequence
 * counter is plain shared state, touched only while the write mutex is held.
 */
#include "shared/reporting/analytics_client/ztally_data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

#include "utils/system/safe_file_access.h"

namespace ztally {
namespace {

std::mutex& writeMutex() {
    static std::mutex mutex;
    return mutex;
}

std::uint64_t& sequenceNumber() {
    static std::uint64_t sequence = 0;
    return sequence;
}

// Drawn once, on the first call, and then kept. It helps keep temporary names apart when two
// processes see the same pid, as in separate pid namespaces.
const std::string& processToken() {
    static const std::string token = [] {
        std::random_device device;
        std::ostringstream out;
        out << std::hex << device() << device();
        return out.str();
    }();
    return token;
}

bool isComment(const std::string& trimmed) { return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#'); }

// The trimmed text before the first "=" equals the key.
bool entryHasKey(const std::string& trimmed, const std::string& key) {
    const auto eq = trimmed.find('=');
    if (eq == std::string::npos) return false;
    std::string name = trimmed.substr(0, eq);
    Trim(name);
    return name == key;
}

// Holds the exclusive lock for its scope. The lock sits on a file of its own because the rename
// gives the data path a new inode, and a lock on the old inode would no longer hold off later
// writers.
class FlockFile {
public:
    explicit FlockFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666)) {
        if (fd_ < 0) return;
        int rc;
        do {
            rc = ::flock(fd_, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FlockFile() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    bool locked() const { return fd_ >= 0; }

private:
    int fd_;
};

// A missing file counts as an empty one, so a first write can create it. A file that exists but
// cannot be opened gives false, which keeps a write from replacing content it could not read.
bool loadLines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0) return false;  // exists but cannot be read
        return errno == ENOENT;
    }
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return !in.bad();
}

// "data" gives ".", "/data" gives "/" and "/a/b" gives "/a".
std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

void Trim(std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const auto last = text.find_last_not_of(blanks);
    text = text.substr(first, last - first + 1);
}

bool ParseSectionHeader(const std::string& trimmedLine, std::string& name) {
    if (trimmedLine.size() < 2 || trimmedLine.front() != '[' || trimmedLine.back() != ']') return false;
    name = trimmedLine.substr(1, trimmedLine.size() - 2);
    Trim(name);
    return true;
}

std::string StripQuotes(const std::string& value) {
    // The length check keeps a lone quote, which is both first and last character, as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string ReadIniValue(const std::string& path, const std::string& section, const std::string& key,
                         const std::string& defaultValue) {
    if (path.empty() || section.empty() || key.empty()) return defaultValue;
    std::ifstream in(path, std::ios::binary);
    if (!in) return defaultValue;
    std::string current;
    for (std::string line; std::getline(in, line);) {
        Trim(line);
        if (line.empty() || isComment(line)) continue;
        std::string name;
        if (ParseSectionHeader(line, name)) {
            // A section may appear more than once: its later blocks are searched too.
            current = name;
            continue;
        }
        if (current != section) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string entryKey = line.substr(0, eq);
        Trim(entryKey);
        if (entryKey != key) continue;
        std::string value = line.substr(eq + 1);
        Trim(value);
        // Quotes come off after trimming, so blanks inside them survive.
        return StripQuotes(value);
    }
    return defaultValue;
}

bool WriteIniValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value) {
    if (path.empty() || section.empty() || key.empty()) return false;
    std::lock_guard guard(writeMutex());
    FlockFile lock(path + ".lock");
    if (!lock.locked()) return false;

    std::vector<std::string> lines;
    if (!loadLines(path, lines)) return false;
    // Indexes match between the two vectors until a line is inserted, so positions found here
    // apply to the raw lines.
    std::vector<std::string> trimmed = lines;
    for (auto& line : trimmed) Trim(line);

    std::size_t header = lines.size();
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        std::string name;
        if (ParseSectionHeader(trimmed[i], name) && name == section) {
            header = i;
            break;
        }
    }
    const std::string entry = key + "=" + value;
    if (header == lines.size()) {
        if (!lines.empty() && !trimmed.back().empty()) lines.emplace_back();
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    } else {
        std::size_t end = lines.size();
        for (std::size_t i = header + 1; i < trimmed.size(); ++i) {
            std::string name;
            if (ParseSectionHeader(trimmed[i], name)) {
                end = i;
                break;
            }
        }
        bool replaced = false;
        for (std::size_t i = header + 1; i < end; ++i) {
            if (!trimmed[i].empty() && entryHasKey(trimmed[i], key)) {
                lines[i] = entry;
                replaced = true;
                break;
            }
        }
        // With "[s]", "a=1", "", "[t]" end is 3, so the entry lands after the blank line and just
        // before "[t]"; in the last section it is appended.
        if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), entry);
    }

    struct stat old{};
    const bool hadFile = ::stat(path.c_str(), &old) == 0;
    const std::string& token = processToken();
    std::string tempPath;
    int fd = -1;
    for (int attempt = 0; attempt < 10; ++attempt) {
        tempPath = path + ".tmp." + std::to_string(::getpid()) + "." + token + "." + std::to_string(++sequenceNumber());
        // O_EXCL refuses a name already in use; only that error earns another try, with the next
        // number.
        fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) return false;
    // The owner is set before the mode because changing it can clear the set-user-ID and
    // set-group-ID bits, which fchmod then puts back.
    if (hadFile) {
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            [[maybe_unused]] int ignored = ::fchown(fd, old.st_uid, old.st_gid);
        }
        ::fchmod(fd, old.st_mode & 07777);
    }
    bool ok = true;
    for (const auto& line : lines) {
        if (!utils::writeAllToDescriptor(fd, line + "\n")) {
            ok = false;
            break;
        }
    }
    // The data must reach the disk before the rename, or a crash could leave the path naming an
    // incomplete file.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (!ok || ::rename(tempPath.c_str(), path.c_str()) != 0) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // The rename has already happened, so a failure from here on does not change the result.
    const int dirFd = ::open(directoryOf(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace ztally
