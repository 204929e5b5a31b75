#pragma once

// The machine-wide proxy setting, kept in proxy_config.ini of the machine
// data directory. orvo_server creates the manager Writable and is the only
// writer; other programs create it ReadOnly and reload after the server has
// changed the file. The password is stored encrypted by the machine storage
// service.
//
// Thread-safe: one instance per process, created once (concurrent first
// callers wait); a mutex guards the current record and every file access.
// Log lines show only whether host, user name and bypass list are present.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "shared/business/business_api/proxy_config.h"

namespace shared::business_api {

class NetworkProxyManager {
public:
    // Creates the instance with `mode` and loads the file; later calls and
    // calls after instance() change nothing.
    static void init(ProxyManagerMode mode);
    // The instance; created ReadOnly when init did not come first.
    static NetworkProxyManager& instance();

    ProxyConfig getConfig(bool reload);
    bool updateConfig(const ProxyConfig& config, std::string* error = nullptr);
    // Reads the file into the current record; false when it exists but
    // could not be read (the record is then the default).
    bool loadFromIni();

    ProxyManagerMode mode() const { return mode_; }

    // Exposed for tests.
    static std::map<std::string, std::string> parseProxyIni(const std::string& text);
    static std::int32_t parseIniInt(const std::string& value);
    static std::string formatProxyIni(const ProxyConfig& config, const std::string& encodedPassword);
    static std::filesystem::path proxyConfigFilePath();

private:
    explicit NetworkProxyManager(ProxyManagerMode mode);
    static NetworkProxyManager& create(ProxyManagerMode mode);
    bool loadLocked();
    void applyIniValues(const std::map<std::string, std::string>& values);
    bool persistConfig(const ProxyConfig& config, std::string* error);

    const ProxyManagerMode mode_;
    std::mutex mutex_;
    ProxyConfig current_;
};

// Whether the production base address answers (any HTTP status) through
// these settings; blocks up to 10 s.
bool testProxyConnectivity(const ProxyConfig& config);

}  // namespace shared::business_api
