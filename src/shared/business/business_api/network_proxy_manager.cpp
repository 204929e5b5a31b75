#include "shared/business/business_api/network_proxy_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/machine_file_rules.h"
#include "shared/business/business_state/machine_storage.h"
#include "utils/http/http_client.h"
#include "utils/log/log.h"
#include "utils/string/encoding.h"
#include "utils/string/string_utils.h"
#include "utils/system/safe_file_access.h"

namespace shared::business_api {
namespace {

constexpr const char* kTag = "Proxy.Manager";

const char* schemeFor(std::int32_t type) {
    switch (type) {
        case 1: return "https";
        case 2: return "socks5h";
        default: return "http";
    }
}

}  // namespace

std::string buildProxyUrl(const ProxyConfig& config) {
    if (!config.isConfigured()) {
        return {};
    }
    return std::string(schemeFor(config.type)) + "://" + config.host + ":" + std::to_string(config.port);
}

NetworkProxyManager::NetworkProxyManager(ProxyManagerMode mode) : mode_(mode) {}

NetworkProxyManager& NetworkProxyManager::create(ProxyManagerMode mode) {
    // A function-local static: created once, concurrent first callers wait,
    // never destroyed before the last user at exit.
    static NetworkProxyManager* manager = [mode] {
        auto* created = new NetworkProxyManager(mode);
        std::lock_guard lock(created->mutex_);
        if (created->loadLocked()) {
            ORVO_LOG_INFO(kTag) << "proxy_manager_init result=success mode=" << static_cast<int>(mode);
        } else {
            ORVO_LOG_WARN(kTag)
                << "proxy_manager_init result=degraded reason=config_path_unavailable fallback=defaults";
        }
        return created;
    }();
    return *manager;
}

void NetworkProxyManager::init(ProxyManagerMode mode) { create(mode); }

NetworkProxyManager& NetworkProxyManager::instance() { return create(ProxyManagerMode::ReadOnly); }

ProxyConfig NetworkProxyManager::getConfig(bool reload) {
    std::lock_guard lock(mutex_);
    if (reload) {
        loadLocked();
    }
    return current_;
}

bool NetworkProxyManager::loadFromIni() {
    std::lock_guard lock(mutex_);
    return loadLocked();
}

std::filesystem::path NetworkProxyManager::proxyConfigFilePath() {
    const auto directory = shared::business_state::getBusinessDataPaths().machineDataDirectory;
    return directory.empty() ? directory : directory / "proxy_config.ini";
}

std::map<std::string, std::string> NetworkProxyManager::parseProxyIni(const std::string& text) {
    std::string normalized = text;
    for (char& c : normalized) {
        if (c == '\r') {
            c = '\n';
        }
    }
    std::map<std::string, std::string> values;
    bool inProxy = false;
    size_t start = 0;
    while (start <= normalized.size()) {
        size_t end = normalized.find('\n', start);
        if (end == std::string::npos) {
            end = normalized.size();
        }
        const std::string line = normalized.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            inProxy = line.substr(1, line.size() - 2) == "Proxy";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inProxy || equals == std::string::npos) {
            continue;
        }
        std::string value = line.substr(equals + 1);
        if (!utils::string::isValidUtf8(value)) {
            value.clear();
        }
        values.emplace(line.substr(0, equals), std::move(value));
    }
    return values;
}

std::int32_t NetworkProxyManager::parseIniInt(const std::string& value) {
    size_t i = 0;
    const bool negative = !value.empty() && value[0] == '-';
    if (negative) {
        i = 1;
    }
    if (i == value.size()) {
        return 0;
    }
    std::int64_t result = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') {
            return 0;
        }
        result = result * 10 + (value[i] - '0');
        if (result > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) {
            return 0;
        }
    }
    result = negative ? -result : result;
    if (result < std::numeric_limits<std::int32_t>::min() || result > std::numeric_limits<std::int32_t>::max()) {
        return 0;
    }
    return static_cast<std::int32_t>(result);
}

std::string NetworkProxyManager::formatProxyIni(const ProxyConfig& config, const std::string& encodedPassword) {
    return "[Proxy]\nsettingType=" + std::to_string(config.settingType) + "\ntype=" + std::to_string(config.type) +
           "\nhost=" + config.host + "\nport=" + std::to_string(config.port) + "\nusername=" + config.username +
           "\nbypass=" + config.bypass + "\npassword=" + encodedPassword + "\n";
}

void NetworkProxyManager::applyIniValues(const std::map<std::string, std::string>& values) {
    const auto value = [&values](const char* key) {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    ProxyConfig config;
    const std::int32_t settingType = parseIniInt(value("settingType"));
    config.settingType = settingType >= 0 && settingType <= 2 ? settingType : 0;
    const std::int32_t type = parseIniInt(value("type"));
    config.type = type >= 0 && type <= 2 ? type : 0;
    config.host = value("host");
    const std::int32_t port = parseIniInt(value("port"));
    config.port = port >= 1 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
    config.username = value("username");
    config.bypass = value("bypass");
    const std::string storedPassword = value("password");
    if (!storedPassword.empty()) {
        std::string encrypted;
        if (!utils::string::base64Decode(storedPassword, encrypted) ||
            !shared::business_state::decryptWithMachineStorage(shared::service_control::kStorageScopeNamed, encrypted,
                                                               shared::service_control::kProxyPasswordStorageName,
                                                               config.password)) {
            ORVO_LOG_WARN("Proxy.Manager.Linux") << "proxy_password_decode result=failed reason=invalid_encoding";
            config.password.clear();
        }
    }
    if (config.settingType == static_cast<std::int32_t>(ProxySettingType::System) && config.host.empty()) {
        ORVO_LOG_WARN(kTag) << "proxy_config_load result=fallback reason=missing_system_proxy fallback=none";
        config.settingType = 0;
    }
    ORVO_LOG_INFO(kTag) << "proxy_config_load result=success setting=" << config.settingType
                        << " type=" << config.type << " host_present=" << !config.host.empty()
                        << " port=" << config.port << " auth_configured=" << !config.username.empty()
                        << " bypass_configured=" << !config.bypass.empty();
    current_ = std::move(config);
}

bool NetworkProxyManager::updateConfig(const ProxyConfig& config, std::string* error) {
    if (mode_ != ProxyManagerMode::Writable) {
        if (error != nullptr) {
            *error = "permission denied: read-only mode";
        }
        ORVO_LOG_WARN(kTag) << "proxy_config_update result=rejected reason=read_only";
        return false;
    }
    std::lock_guard lock(mutex_);
    if (!persistConfig(config, error)) {
        ORVO_LOG_ERROR(kTag) << "proxy_config_update result=failed stage=persist";
        return false;
    }
    current_ = config;
    ORVO_LOG_INFO(kTag) << "proxy_config_update result=success setting=" << config.settingType
                        << " type=" << config.type << " host_present=" << !config.host.empty()
                        << " port=" << config.port << " auth_configured=" << !config.username.empty()
                        << " bypass_configured=" << !config.bypass.empty();
    return true;
}

bool NetworkProxyManager::persistConfig(const ProxyConfig& config, std::string* error) {
    std::string encrypted;
    if (!config.password.empty() &&
        !shared::business_state::encryptWithMachineStorage(shared::service_control::kStorageScopeNamed,
                                                           config.password,
                                                           shared::service_control::kProxyPasswordStorageName,
                                                           encrypted)) {
        if (error != nullptr) {
            *error = "failed to protect machine proxy password";
        }
        return false;
    }
    const std::string encoded = encrypted.empty() ? std::string() : utils::string::base64Encode(encrypted, true);
    const std::string text = formatProxyIni(config, encoded);
    const std::filesystem::path path = proxyConfigFilePath();
    // The file holds the sealed password: the owner and the group the
    // storage service gave it (the desktop user's) read it, nobody else.
    struct stat previous {};
    const bool existed = lstat(path.c_str(), &previous) == 0 && S_ISREG(previous.st_mode);
    if (!shared::business_state::isValidMachineProxyConfigText(text) || path.empty() ||
        !utils::writeLocalFileAtomically(path, text, existed ? 0640 : 0600) ||
        (existed && lchown(path.c_str(), static_cast<uid_t>(-1), previous.st_gid) != 0)) {
        if (error != nullptr) {
            *error = "failed to save machine proxy config";
        }
        return false;
    }
    return true;
}

bool testProxyConnectivity(const ProxyConfig& config) {
    const BackendSettings settings = currentBackendSettings();
    utils::HttpRequest request;
    request.url = settings.productionBaseUrl + "/";
    request.method = "HEAD";
    request.timeoutMs = 10000;
    request.followRedirects = false;
    request.verifyTls = true;
    request.caBundle = settings.caBundle;
    request.proxy = buildProxyUrl(config);
    if (!request.proxy.empty()) {
        request.proxyTunnel = config.type == static_cast<std::int32_t>(ProxyType::Http) ||
                              config.type == static_cast<std::int32_t>(ProxyType::Https);
        request.proxyUser = config.username;
        request.proxyPassword = config.password;
    }
    utils::HttpClient client;
    const utils::HttpResponse response = client.send(request);
    if (response.curlCode == 0 && response.statusCode > 0) {
        ORVO_LOG_INFO(kTag) << "proxy_connectivity_test result=success http_code=" << response.statusCode;
        return true;
    }
    ORVO_LOG_WARN(kTag) << "proxy_connectivity_test result=failed code=" << response.curlCode
                        << " http_code=" << (response.curlCode == 0 ? response.statusCode : -1);
    return false;
}

}  // namespace shared::business_api
