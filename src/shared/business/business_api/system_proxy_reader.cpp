#include "shared/business/business_api/system_proxy_reader.h"

#include <gio/gio.h>

#include <cstdlib>

#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/system_proxy_detection.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace shared::business_api {
namespace {

constexpr const char* kTag = "Proxy.System";

std::int32_t proxyTypeForKind(std::uint32_t kind) {
    switch (static_cast<DetectedProxyKind>(kind)) {
        case DetectedProxyKind::Https: return static_cast<std::int32_t>(ProxyType::Https);
        case DetectedProxyKind::Socks: return static_cast<std::int32_t>(ProxyType::Socks5);
        default: return static_cast<std::int32_t>(ProxyType::Http);
    }
}

bool isSendable(const std::string& text) {
    return text.find('\0') == std::string::npos && utils::string::isValidUtf8(text);
}

bool pacRunnerLookup(const std::string& pacUrl, const std::string& target, std::vector<std::string>& uris) {
    uris.clear();
    if (!isSendable(pacUrl) || !isSendable(target)) {
        return false;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.gtk.GLib.PACRunner", "/org/gtk/GLib/PACRunner",
                                                  "org.gtk.GLib.PACRunner", "Lookup",
                                                  g_variant_new("(ss)", pacUrl.c_str(), target.c_str()),
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    bool ok = false;
    GVariant* list = g_variant_get_child_value(reply, 0);
    if (g_variant_is_of_type(list, G_VARIANT_TYPE_STRING_ARRAY)) {
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const gchar* uri = nullptr;
        while (g_variant_iter_next(&iter, "&s", &uri)) {
            uris.emplace_back(uri);
        }
        ok = true;
    }
    g_variant_unref(list);
    g_variant_unref(reply);
    return ok;
}

// An object path property of NetworkManager, empty when missing or "/".
std::string readObjectPathProperty(GDBusConnection* bus, const std::string& object, const char* interface,
                                   const char* property) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.NetworkManager", object.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        g_clear_error(&error);
        return {};
    }
    std::string path;
    GVariant* boxed = g_variant_get_child_value(reply, 0);
    GVariant* value = g_variant_get_variant(boxed);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        path = g_variant_get_string(value, nullptr);
    }
    g_variant_unref(value);
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return path == "/" ? std::string() : path;
}

std::string findWpadAddress() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return {};
    }
    std::string wpad;
    const std::string primary =
        readObjectPathProperty(bus, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                               "PrimaryConnection");
    const std::string dhcp = primary.empty() ? std::string()
                                             : readObjectPathProperty(bus, primary,
                                                                      "org.freedesktop.NetworkManager.Connection.Active",
                                                                      "Dhcp4Config");
    if (!dhcp.empty()) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.NetworkManager", dhcp.c_str(), "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.NetworkManager.DHCP4Config", "Options"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply != nullptr) {
            GVariant* boxed = g_variant_get_child_value(reply, 0);
            GVariant* options = g_variant_get_variant(boxed);
            const gchar* value = nullptr;
            if (g_variant_is_of_type(options, G_VARIANT_TYPE("a{sv}")) &&
                g_variant_lookup(options, "wpad", "&s", &value)) {
                wpad = utils::string::trimCopy(value);
            }
            g_variant_unref(options);
            g_variant_unref(boxed);
            g_variant_unref(reply);
        } else {
            g_clear_error(&error);
        }
    }
    g_object_unref(bus);
    return wpad;
}

}  // namespace

bool firstProxyFromUriList(const std::vector<std::string>& uris, std::string& entry) {
    for (const std::string& uri : uris) {
        if (utils::string::equalsIgnoreCase(uri, "direct://") && uri.size() == 9) {
            continue;
        }
        const size_t colon = uri.find(':');
        if (colon == std::string::npos || uri.compare(colon, 3, "://") != 0) {
            continue;
        }
        const std::string scheme = utils::string::toLowerCopy(uri.substr(0, colon));
        DetectedProxyKind kind;
        const char* keyword;
        if (scheme == "http") {
            kind = DetectedProxyKind::Http;
            keyword = "PROXY";
        } else if (scheme == "https") {
            kind = DetectedProxyKind::Https;
            keyword = "HTTPS";
        } else if (scheme == "socks" || scheme == "socks5") {
            kind = DetectedProxyKind::Socks;
            keyword = "SOCKS5";
        } else {
            continue;
        }
        DetectedProxySettings parsed;
        if (!parseProxyUrl(uri, kind, parsed)) {
            continue;
        }
        const std::string host = parsed.host.find(':') != std::string::npos ? "[" + parsed.host + "]" : parsed.host;
        entry = std::string(keyword) + " " + host + ":" + std::to_string(parsed.port);
        return true;
    }
    return false;
}

bool lookupSystemProxyForUrl(const std::string& targetUrl, const std::string& pacUrl, bool autoDetect,
                             std::string& entries) {
    entries.clear();
    if (targetUrl.empty()) {
        return false;
    }
    std::vector<std::string> uris;
    if (!pacUrl.empty()) {
        return pacRunnerLookup(pacUrl, targetUrl, uris) && firstProxyFromUriList(uris, entries);
    }
    if (!autoDetect) {
        return false;
    }
    const std::string wpad = findWpadAddress();
    if (!wpad.empty() && pacRunnerLookup(wpad, targetUrl, uris)) {
        return firstProxyFromUriList(uris, entries);
    }
    return pacRunnerLookup("", targetUrl, uris) && firstProxyFromUriList(uris, entries);
}

ProxyConfig proxyFromPacEntries(const std::string& entries) {
    for (const std::string& raw : utils::string::split(entries, ";")) {
        const std::string entry = utils::string::trimCopy(raw);
        if (entry.empty() || utils::string::toUpperCopy(entry) == "DIRECT") {
            continue;
        }
        std::string keyword = "PROXY";
        std::string address = entry;
        if (const size_t blank = entry.find(' '); blank != std::string::npos) {
            keyword = entry.substr(0, blank);
            address = utils::string::trimCopy(entry.substr(blank + 1));
        }
        const size_t colon = address.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 >= address.size()) {
            continue;
        }
        char* end = nullptr;
        const std::string portText = address.substr(colon + 1);
        const long port = std::strtol(portText.c_str(), &end, 10);
        if (end == portText.c_str() || port < 1 || port > 65535) {
            continue;
        }
        ProxyConfig config;
        config.settingType = static_cast<std::int32_t>(ProxySettingType::System);
        config.host = address.substr(0, colon);
        config.port = static_cast<std::uint16_t>(port);
        const std::string upper = utils::string::toUpperCopy(keyword);
        config.type = upper == "SOCKS5" || upper == "SOCKS" ? static_cast<std::int32_t>(ProxyType::Socks5)
                      : upper == "HTTPS"                     ? static_cast<std::int32_t>(ProxyType::Https)
                                                             : static_cast<std::int32_t>(ProxyType::Http);
        return config;
    }
    return {};
}

ProxyConfig resolveProxyViaPac(bool autoDetect, const std::string& pacUrl) {
    std::string entries;
    if (!lookupSystemProxyForUrl(currentBackendSettings().productionBaseUrl + "/", pacUrl, autoDetect, entries)) {
        ORVO_LOG_WARN(kTag) << "system_proxy_resolve result=fallback reason=resolve_failed fallback=none";
        return {};
    }
    return proxyFromPacEntries(entries);
}

ProxyConfig readSystemProxy() {
    DetectedProxySettings detected;
    detectSystemProxySettings(detected);
    if (detected.hasManualProxy && !detected.host.empty()) {
        ProxyConfig config;
        config.settingType = static_cast<std::int32_t>(ProxySettingType::System);
        config.host = detected.host;
        config.port = detected.port;
        config.type = proxyTypeForKind(detected.kind);
        config.bypass = detected.bypass;
        ORVO_LOG_INFO(kTag) << "system_proxy_read result=success source=manual host_present=" << !config.host.empty()
                            << " port=" << config.port << " type=" << config.type
                            << " bypass_configured=" << !config.bypass.empty();
        return config;
    }
    if (!detected.pacUrl.empty()) {
        return resolveProxyViaPac(false, detected.pacUrl);
    }
    if (detected.autoDetect) {
        return resolveProxyViaPac(true, "");
    }
    return {};
}

}  // namespace shared::business_api
