/*
 * Applies access rights to machine files and judges file names and proxy configuration text. The
 * restriction opens the file once and does its checks and changes on that descriptor, so the file
 * that was checked is the one that is changed even if the path is replaced meanwhile. The two text
 * checks read their input through views and answer yes or no without touching the disk.
 */
#include "shared/business/business_state/machine_file_rules.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <system_error>

#include "platform/user_context.h"
#include "utils/string/string_utils.h"
#include "utils/system/safe_file_access.h"

namespace shared::business_state {
namespace {

void appendLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// Linux POSIX ACL xattr, version 2: owner rw, the desktop user r, group
// none, mask r, others none.
std::string desktopUserReadAcl(uid_t desktopUid) {
    constexpr std::uint32_t kNoId = 0xffffffffu;
    std::string value;
    appendLe(value, 2, 4);
    // Each row is tag, permissions and id. The kernel wants the tags in this order and a mask
    // whenever a named user is present. The value comes to 4 + 5 * 8 = 44 bytes.
    const std::array<std::array<std::uint32_t, 3>, 5> entries{{
        {0x01, 6, kNoId},
        {0x02, 4, static_cast<std::uint32_t>(desktopUid)},
        {0x04, 0, kNoId},
        {0x10, 4, kNoId},
        {0x20, 0, kNoId},
    }};
    for (const auto& entry : entries) {
        appendLe(value, entry[0], 2);
        appendLe(value, entry[1], 2);
        appendLe(value, entry[2], 4);
    }
    return value;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isReportedName(std::string_view name, std::string_view prefix) {
    // The exact length, 16 + 8 + 4 = 28 for "client_reported_", also keeps the digit loop below
    // inside the name.
    if (name.size() != prefix.size() + 8 + 4 || !startsWith(name, prefix) || !endsWith(name, ".ini")) {
        return false;
    }
    for (size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    return true;
}

bool wraps(std::string_view name, std::string_view prefix, std::string_view suffix) {
    // Strictly longer, so at least one character stands between the two and they cannot overlap:
    // "config_.json" has 12 = 7 + 5 and fails, "config_a.json" has 13 and passes.
    return name.size() > prefix.size() + suffix.size() && startsWith(name, prefix) && endsWith(name, suffix);
}

}  // namespace

bool restrictMachineFileAccess(const std::filesystem::path& path, bool withAcl, bool missingAllowed) {
    if (::geteuid() != 0 || path.empty()) {
        return false;
    }
    const int fd = utils::openLocalFileNoFollow(path);
    if (fd < 0) {
        return missingAllowed && errno == ENOENT;
    }
    bool ok = false;
    struct stat info {};
    // fchmod stands last in the chain, so a file that fails a check keeps its mode. It also has to
    // precede the access list: on a file with such a list, mode 0600 would set the mask to none
    // and shut the desktop user out.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 && info.st_nlink == 1 &&
        ::fchmod(fd, 0600) == 0) {
        ok = true;
        if (withAcl) {
            std::error_code error;
            const std::optional<uid_t> desktopUid = platform::getRuntimeDirectoryOwner(error);
            // Without a known desktop user the call fails, but mode 0600 has already been applied.
            if (!desktopUid) {
                ok = false;
            } else {
                const std::string acl = desktopUserReadAcl(*desktopUid);
                ok = ::fsetxattr(fd, "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
            }
        }
    }
    ::close(fd);
    return ok;
}

bool isAllowedStorageFileName(std::int32_t kind, std::string_view name) {
    if (name.empty() || name.size() > 255 || !utils::string::isValidUtf8(name) || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters, refusing valid UTF-8 names.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) {
            return false;
        }
    }
    switch (kind) {
        case 8: return isReportedName(name, "client_reported_");
        case 9: return isReportedName(name, "server_reported_");
        case 10: return wraps(name, "svr_", ".metadata") || wraps(name, "task_", ".metadata") || wraps(name, "", ".list");
        case 11: return wraps(name, "config_", ".json");
        default: return false;
    }
}

bool isValidMachineProxyConfigText(std::string_view text) {
    static constexpr std::string_view kHeader = "[Proxy]\n";
    if (text.size() <= 8 || !startsWith(text, kHeader) || !utils::string::isValidUtf8(text) ||
        text.find('\0') != std::string_view::npos || text.find('\r') != std::string_view::npos ||
        text.back() != '\n') {
        return false;
    }
    static const std::set<std::string_view> kKeys{"settingType", "type", "host", "port", "username", "bypass",
                                                  "password"};
    std::set<std::string_view> seen;
    std::string_view rest = text.substr(kHeader.size());
    while (!rest.empty()) {
        // The final line feed checked above means this search succeeds on each pass. Without it,
        // end + 1 would wrap to 0 and the loop would never advance.
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        // Only the first equals sign splits the line, so "username=a=b" has the key "username".
        const size_t equals = line.find('=');
        if (line.empty() || equals == std::string_view::npos) {
            return false;
        }
        const std::string_view key = line.substr(0, equals);
        if (kKeys.count(key) == 0 || !seen.insert(key).second) {
            return false;
        }
    }
    // Each key seen is known and distinct, so an equal count means that none is missing, in
    // whatever order they came.
    return seen.size() == kKeys.size();
}

}  // namespace shared::business_state
