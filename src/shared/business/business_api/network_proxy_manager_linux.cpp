#include <unistd.h>

#include <cerrno>

#include "shared/business/business_api/network_proxy_manager.h"
#include "utils/log/log.h"
#include "utils/system/safe_file_access.h"

namespace shared::business_api {
namespace {
constexpr size_t kMaxFileBytes = 131072;
constexpr size_t kChunkBytes = 16384;
}  // namespace

// Caller holds mutex_.
bool NetworkProxyManager::loadLocked() {
    const std::filesystem::path path = proxyConfigFilePath();
    const int fd = path.empty() ? -1 : utils::openLocalFileNoFollow(path);
    if (fd < 0) {
        const int openError = path.empty() ? EINVAL : errno;
        ORVO_LOG_EVERY(utils::kLogWarn, "Proxy.Manager.Linux", 100) << "proxy_config_load result=failed reason=local_io";
        current_ = ProxyConfig{};
        return openError == ENOENT;
    }
    std::string text;
    char buffer[kChunkBytes];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 || text.size() + static_cast<size_t>(count) > kMaxFileBytes) {
            ::close(fd);
            current_ = ProxyConfig{};
            return false;
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    applyIniValues(parseProxyIni(text));
    return true;
}

}  // namespace shared::business_api
