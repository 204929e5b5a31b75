/*
 * Keeps the choice to start at login in one desktop entry file and reads the choice back from it.
 * The path is worked out from the environment on each call and nothing is cached, so the file is
 * the only state. A read goes from the path through checks on the file to the parser, and the
 * on/off state is derived from the resulting map. A write first walks the directories, then reads
 * the present entry by that same route, and replaces it only when it is absent or recognised as
 * the client's.
 */
#include "client_core/homepage/settings/general/model/autostart_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace client_core::settings {
namespace {

constexpr const char* kTag = "Client.Settings";
constexpr const char* kEntryName = "autostart/orvo.desktop";
constexpr std::string_view kGroup = "[Desktop Entry]";

void logConfigFailure(const std::string& reason) {
    ORVO_LOG_ERROR(kTag) << "auto_start_config result=failed reason=" << reason;
}

void logSettingFailure(const std::string& reason, int code) {
    ORVO_LOG_ERROR(kTag) << "auto_start_setting result=failed reason=" << reason << " code=" << code;
}

// An environment root usable for the entry: set, UTF-8 and absolute.
enum class Root { kUsable, kUnset, kBadEncoding };
// A relative value counts as unset, so the caller can move on to its next root. The encoding is
// checked first: a relative value with broken bytes is kBadEncoding, not kUnset.
Root inspectRoot(const char* value) {
    if (!value || !*value) return Root::kUnset;
    if (!utils::string::isValidUtf8(value)) return Root::kBadEncoding;
    return std::filesystem::path(value).has_root_directory() ? Root::kUsable : Root::kUnset;
}

// The client's entry text for the given state.
std::string entryContent(bool enabled) {
    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Hollin De Ruzira\n";
    // Type, Exec and Hidden are what readAutoStartState() looks at, and Exec or the marker below
    // is what isManaged() accepts. A change here must keep both in step, or the client disowns its
    // own file.
    text += std::string("Exec=") + kAutoStartCommand + "\n";
    text += "TryExec=/usr/lib/orvo/orvo-gui-session-start\n";
    text += "Terminal=false\n";
    text += "X-ZRB-Autostart=true\n";
    // Switching off keeps the file with Hidden=true. Were it deleted instead, isAutoStartEnabled()
    // would find no entry and write an enabled one.
    text += enabled ? "Hidden=false\n" : "Hidden=true\n";
    return text;
}

// `info` must come from lstat, so that a symbolic link shows up as a link and fails the directory
// test. Owners other than root and the effective user are refused at every level.
bool isComponentSafe(const struct stat& info, bool last, bool insidePrivate) {
    const uid_t self = ::geteuid();
    if (!S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != 0 && info.st_uid != self) return false;
    if (!insidePrivate && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // A root-owned sticky directory such as a 01777 /tmp passes although everyone may write to
        // it, because the sticky bit stops other users from renaming or removing what they do not
        // own.
        const bool rootSticky = (info.st_mode & S_ISVTX) != 0 && info.st_uid == 0;
        if (!rootSticky) return false;
    }
    // Root may own the ancestors, but the directory that holds the entry must belong to the
    // effective user.
    return !last || info.st_uid == self;
}

// Creates the entry's directories from the root down and checks each one.
bool prepareDirectory(const std::filesystem::path& directory) {
    // For /home/u/.config/autostart the walk starts at "/" and visits home, u, .config and
    // autostart, so each parent has been checked before anything is created in it.
    std::filesystem::path current = directory.root_path();
    const std::filesystem::path relative = directory.relative_path();
    std::vector<std::filesystem::path> components(relative.begin(), relative.end());
    while (!components.empty() && components.back().empty()) components.pop_back();
    bool insidePrivate = false;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::filesystem::path& component = components[i];
        // With ".." the walk would leave the directories it has just checked, so `insidePrivate`
        // would no longer describe the current place.
        if (component == "." || component == "..") return false;
        current /= component;
        // Creating first and accepting EEXIST leaves no gap between a test for existence and the
        // creation. The chmod makes the mode exactly 0700 whatever the umask took away.
        if (::mkdir(current.c_str(), 0700) == 0) {
            if (::chmod(current.c_str(), 0700) != 0) {
                logSettingFailure("directory_create_failed", errno);
                return false;
            }
        } else if (errno != EEXIST) {
            logSettingFailure("directory_create_failed", errno);
            return false;
        }
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !isComponentSafe(info, i + 1 == components.size(), insidePrivate)) {
            ORVO_LOG_ERROR(kTag) << "auto_start_setting result=failed reason=unsafe_directory";
            return false;
        }
        // Set after the check, so it relaxes the write-bit rule only for directories further down:
        // others cannot get through a 0700 directory, so a 0777 one below it is out of their
        // reach. A 0755 directory does not count.
        if (info.st_uid == ::geteuid() && (info.st_mode & 077) == 0) insidePrivate = true;
    }
    return true;
}

// Either sign is enough, so an entry with an older command is still recognised by its marker. The
// marker must be exactly "true".
bool isManaged(const AutoStartEntry& entry) {
    const auto marker = entry.find("X-ZRB-Autostart");
    const auto exec = entry.find("Exec");
    return (marker != entry.end() && marker->second == "true") ||
           (exec != entry.end() && exec->second == kAutoStartCommand);
}

bool writeAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t written = ::write(fd, content.data() + done, content.size() - done);
        if (written < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno and would repeat forever, so it ends the loop and is
        // reported as EIO.
        if (written <= 0) {
            logSettingFailure("entry_write_failed", written == 0 ? EIO : errno);
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Writes `content` to a fresh temporary file beside `path` and renames it
// onto `path`; the temporary name never outlives the call.
bool replaceAtomically(const std::filesystem::path& path, const std::string& content) {
    // The temporary file shares the directory with `path` because rename cannot cross file
    // systems. mkstemp overwrites the X's in place, so from then on the string holds the real name
    // that rename and unlink need.
    std::string temporary = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        logSettingFailure("temporary_create_failed", errno);
        return false;
    }
    bool ok = false;
    // The first failing step ends the chain, and writeAll() has logged its own failure. The flush
    // comes before the rename so that a crash cannot leave `path` naming a file whose data never
    // reached the disk.
    if (::fchmod(fd, 0600) != 0) {
        logSettingFailure("entry_permissions_failed", errno);
    } else if (!writeAll(fd, content)) {
    } else if (::fsync(fd) != 0) {
        logSettingFailure("entry_flush_failed", errno);
    } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
        logSettingFailure("entry_replace_failed", errno);
    } else {
        ok = true;
    }
    ::close(fd);
    // After a successful rename the temporary name is already gone, so only a failure has
    // something to remove.
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

std::optional<std::filesystem::path> autoStartEntryPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A root with broken encoding ends the search instead of falling back to HOME, while an unset,
    // empty or relative one does fall back.
    switch (inspectRoot(xdg)) {
        case Root::kUsable:
            return std::filesystem::path(xdg) / kEntryName;
        case Root::kBadEncoding:
            logConfigFailure("invalid_configuration_root_encoding");
            return std::nullopt;
        case Root::kUnset:
            break;
    }
    const char* home = std::getenv("HOME");
    if (inspectRoot(home) == Root::kUsable) return std::filesystem::path(home) / ".config" / kEntryName;
    logConfigFailure("configuration_root_unavailable");
    return std::nullopt;
}

std::optional<AutoStartEntry> parseAutoStartEntryText(const std::string& text) {
    AutoStartEntry entry;
    bool inGroup = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view raw(text.data() + start, end - start);
        start = end + 1;
        // Runs before the group filter, so a bad byte in a comment or a foreign group also rejects
        // the whole text.
        if (raw.find('\0') != std::string_view::npos || !utils::string::isValidUtf8(raw)) {
            logConfigFailure("invalid_entry_text");
            return std::nullopt;
        }
        const std::string line = utils::string::trimCopy(raw, " \t\r");
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // The match is exact: "[Desktop Entry ]" closes the group. A second "[Desktop Entry]"
            // line reopens it, and its keys join the same map, where a repeat is refused.
            inGroup = line == kGroup;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == std::string::npos) continue;
        std::string key = utils::string::trimCopy(std::string_view(line).substr(0, equals), " \t");
        std::string value = utils::string::trimCopy(std::string_view(line).substr(equals + 1), " \t");
        if (!entry.emplace(std::move(key), std::move(value)).second) {
            logConfigFailure("duplicate_entry_key");
            return std::nullopt;
        }
    }
    return entry;
}

std::optional<AutoStartEntry> readAutoStartEntry(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // Only ENOENT means "no file". Other errors, such as a plain file in place of a directory,
        // must not pass for a missing entry.
        if (errno == ENOENT) return AutoStartEntry{};
        ORVO_LOG_ERROR(kTag) << "auto_start_config result=failed reason=invalid_entry_type code=" << errno;
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        ORVO_LOG_ERROR(kTag) << "auto_start_config result=failed reason=invalid_entry_type code=0";
        return std::nullopt;
    }
    // A link count above 1 means the same file is reachable under another name, so it is refused
    // like a foreign owner.
    if (info.st_uid != ::geteuid() || info.st_nlink != 1) {
        logConfigFailure("invalid_entry_owner");
        return std::nullopt;
    }
    if (static_cast<std::size_t>(info.st_size) > kMaxAutoStartEntryBytes) {
        ORVO_LOG_ERROR(kTag) << "auto_start_config result=failed reason=invalid_entry_size code=0";
        return std::nullopt;
    }
    // O_NOFOLLOW and the identity check keep a file swapped in after the
    // checks above from being read instead.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat opened {};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        if (fd >= 0) ::close(fd);
        logConfigFailure("entry_read_failed");
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    bool failed = false;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // The file may have grown since its size was checked, so the limit is applied again here.
        // At most one buffer beyond it is held in memory.
        if (text.size() > kMaxAutoStartEntryBytes) break;
    }
    ::close(fd);
    if (failed) {
        logConfigFailure("entry_read_failed");
        return std::nullopt;
    }
    if (text.size() > kMaxAutoStartEntryBytes) {
        ORVO_LOG_ERROR(kTag) << "auto_start_config result=failed reason=invalid_entry_size code=0";
        return std::nullopt;
    }
    return parseAutoStartEntryText(text);
}

std::optional<bool> readAutoStartState() {
    const auto path = autoStartEntryPath();
    if (!path) return std::nullopt;
    const auto entry = readAutoStartEntry(*path);
    if (!entry) return std::nullopt;
    const auto valueOf = [&](const char* key) -> std::optional<std::string> {
        const auto found = entry->find(key);
        if (found == entry->end()) return std::nullopt;
        return found->second;
    };
    const auto hidden = valueOf("Hidden");
    const auto gnomeEnabled = valueOf("X-GNOME-Autostart-enabled");
    // An absent key compares unequal to any text, so the empty map of a missing file gives false.
    // Hidden is off only when absent, empty or exactly "false"; "False" disables the entry.
    return valueOf("Type") == "Application" && valueOf("Exec") == kAutoStartCommand &&
           (!hidden || hidden->empty() || *hidden == "false") &&
           (!gnomeEnabled || gnomeEnabled->empty() || *gnomeEnabled == "true");
}

bool writeAutoStartEntry(bool enabled) {
    const auto path = autoStartEntryPath();
    if (!path || !prepareDirectory(path->parent_path())) return false;
    const auto existing = readAutoStartEntry(*path);
    if (!existing) return false;
    // An empty map stands both for no file and for a file without keys. This second look tells
    // them apart: the first may be created, the second is not the client's and stays.
    struct stat info {};
    if (::lstat(path->c_str(), &info) != 0) {
        if (errno != ENOENT) {
            logSettingFailure("unmanaged_entry", errno);
            return false;
        }
    } else if (!isManaged(*existing)) {
        logSettingFailure("unmanaged_entry", 0);
        return false;
    }
    return replaceAtomically(*path, entryContent(enabled));
}

bool setAutoStartEnabled(bool enabled) {
    if (!writeAutoStartEntry(enabled)) return false;
    // An unreadable entry gives no value, which equals neither true nor false, so it cannot pass
    // for a successful switch off.
    return readAutoStartState() == enabled;
}

bool isAutoStartEnabled() {
    const auto path = autoStartEntryPath();
    if (!path) return false;
    struct stat info {};
    // Only a missing file triggers the write. For other errors the read below decides, and its
    // missing value becomes false.
    if (::lstat(path->c_str(), &info) != 0 && errno == ENOENT && !writeAutoStartEntry(true)) return false;
    return readAutoStartState() == true;
}

}  // namespace client_core::settings
