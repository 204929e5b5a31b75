#include "shared/business/business_api/system_proxy_detection.h"

#include <gio/gio.h>

#include <cstdlib>
#include <optional>

#include "utils/string/string_utils.h"

namespace shared::business_api {
namespace {

struct KindInfo {
    const char* scheme;
    guint16 defaultPort;
};

KindInfo kindInfo(DetectedProxyKind kind) {
    switch (kind) {
        case DetectedProxyKind::Http: return {"http", 80};
        case DetectedProxyKind::Https: return {"https", 443};
        case DetectedProxyKind::Socks: return {"socks5", 1080};
        default: return {"", 0};
    }
}

std::optional<DetectedProxyKind> kindForScheme(const std::string& scheme) {
    const std::string lower = utils::string::toLowerCopy(scheme);
    if (lower == "http") return DetectedProxyKind::Http;
    if (lower == "https") return DetectedProxyKind::Https;
    if (lower == "socks" || lower == "socks5") return DetectedProxyKind::Socks;
    return std::nullopt;
}

template <typename T>
struct GObjectRef {
    T* object = nullptr;
    ~GObjectRef() {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};

// GLib ends the process when asked for a key or a child its schema lacks,
// and an installed schema may be older or trimmed: look before reading.
struct SchemaRef {
    GSettingsSchema* schema = nullptr;
    explicit SchemaRef(GSettings* settings) { g_object_get(settings, "settings-schema", &schema, nullptr); }
    ~SchemaRef() {
        if (schema != nullptr) {
            g_settings_schema_unref(schema);
        }
    }
    SchemaRef(const SchemaRef&) = delete;
    SchemaRef& operator=(const SchemaRef&) = delete;
};

bool hasKey(GSettings* settings, const char* key, const GVariantType* type) {
    const SchemaRef ref(settings);
    if (ref.schema == nullptr || !g_settings_schema_has_key(ref.schema, key)) {
        return false;
    }
    GSettingsSchemaKey* entry = g_settings_schema_get_key(ref.schema, key);
    const bool matches = g_variant_type_equal(g_settings_schema_key_get_value_type(entry), type);
    g_settings_schema_key_unref(entry);
    return matches;
}

GSettings* childSettings(GSettings* settings, const char* name) {
    const SchemaRef ref(settings);
    if (ref.schema == nullptr) {
        return nullptr;
    }
    gchar** children = g_settings_schema_list_children(ref.schema);
    const bool listed = children != nullptr && g_strv_contains(children, name);
    g_strfreev(children);
    return listed ? g_settings_get_child(settings, name) : nullptr;
}

// Empty when the schema has no such text key.
std::string readString(GSettings* settings, const char* key) {
    if (!hasKey(settings, key, G_VARIANT_TYPE_STRING)) {
        return {};
    }
    gchar* value = g_settings_get_string(settings, key);
    std::string result = value != nullptr ? value : "";
    g_free(value);
    return result;
}

bool readGnomeProxyChild(GSettings* child, DetectedProxyKind kind, DetectedProxySettings& settings) {
    std::string host = readString(child, "host");
    if (host.empty()) {
        return false;
    }
    const gint port = hasKey(child, "port", G_VARIANT_TYPE_INT32) ? g_settings_get_int(child, "port") : 0;
    if (port > 0) {
        host += ":" + std::to_string(port);
    }
    return parseProxyUrl(host, kind, settings);
}

std::string readGnomeIgnoreHosts(GSettings* settings) {
    if (!hasKey(settings, "ignore-hosts", G_VARIANT_TYPE_STRING_ARRAY)) {
        return {};
    }
    gchar** hosts = g_settings_get_strv(settings, "ignore-hosts");
    std::string text;
    for (gchar** entry = hosts; entry != nullptr && *entry != nullptr; ++entry) {
        if (!text.empty()) {
            text += ",";
        }
        text += *entry;
    }
    g_strfreev(hosts);
    return text;
}

bool isGnomeDesktop() {
    if (const char* desktop = std::getenv("XDG_CURRENT_DESKTOP")) {
        for (const std::string& part : utils::string::split(desktop, ":")) {
            if (utils::string::trimCopy(part) == "GNOME") {
                return true;
            }
        }
    }
    const char* session = std::getenv("DESKTOP_SESSION");
    return session != nullptr && std::string(session) == "gnome";
}

// True when GNOME settings decided the result (also "no proxy").
bool detectGnome(DetectedProxySettings& settings) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) {
        return false;
    }
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE);
    if (schema == nullptr) {
        return false;
    }
    // A schema without a path cannot be opened on its own (GLib aborts).
    GObjectRef<GSettings> proxy{g_settings_schema_get_path(schema) != nullptr
                                    ? g_settings_new_full(schema, nullptr, nullptr)
                                    : nullptr};
    g_settings_schema_unref(schema);
    if (proxy.object == nullptr) {
        return false;
    }
    const std::string mode = readString(proxy.object, "mode");
    if (mode == "none") {
        return true;
    }
    if (mode == "auto") {
        std::string url = readString(proxy.object, "autoconfig-url");
        if (url.empty()) {
            settings.autoDetect = true;
        } else {
            settings.pacUrl = url.front() == '/' ? "file://" + url : url;
        }
        return true;
    }
    if (mode != "manual") {
        return false;
    }
    GObjectRef<GSettings> http{childSettings(proxy.object, "http")};
    GObjectRef<GSettings> https{childSettings(proxy.object, "https")};
    GObjectRef<GSettings> socks{childSettings(proxy.object, "socks")};
    if (http.object == nullptr || https.object == nullptr || socks.object == nullptr) {
        return false;
    }
    DetectedProxySettings fromHttp;
    DetectedProxySettings fromHttps;
    DetectedProxySettings fromSocks;
    const bool haveHttp = readGnomeProxyChild(http.object, DetectedProxyKind::Http, fromHttp);
    const bool haveHttps = readGnomeProxyChild(https.object, DetectedProxyKind::Http, fromHttps);
    const bool haveSocks = readGnomeProxyChild(socks.object, DetectedProxyKind::Socks, fromSocks);
    if (haveHttps) {
        settings = fromHttps;
    } else if (haveHttp) {
        settings = fromHttp;
    } else if (haveSocks) {
        settings = fromSocks;
    } else {
        return false;
    }
    settings.bypass = readGnomeIgnoreHosts(proxy.object);
    return true;
}

void detectFromEnvironment(DetectedProxySettings& settings) {
    settings = DetectedProxySettings{};
    if (const char* autoProxy = std::getenv("auto_proxy")) {
        if (*autoProxy != '\0') {
            settings.pacUrl = autoProxy;
        } else {
            settings.autoDetect = true;
        }
    }
    for (const char* name : {"https_proxy", "http_proxy", "all_proxy"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && parseProxyUrl(value, DetectedProxyKind::Http, settings)) {
            break;
        }
    }
    const char* noProxy = std::getenv("no_proxy");
    settings.bypass = noProxy != nullptr ? noProxy : "";
}

}  // namespace

bool parseProxyUrl(const std::string& text, DetectedProxyKind defaultKind, DetectedProxySettings& settings) {
    std::string rest = utils::string::trimCopy(text);
    if (defaultKind == DetectedProxyKind::None || rest.empty()) {
        return false;
    }
    DetectedProxyKind kind = defaultKind;
    if (rest.size() > 2) {
        const size_t colon = rest.find(':');
        if (colon != std::string::npos && rest.compare(colon, 3, "://") == 0) {
            const auto schemeKind = kindForScheme(rest.substr(0, colon));
            if (!schemeKind) {
                return false;
            }
            kind = *schemeKind;
            rest = rest.substr(colon + 3);
        }
    }
    if (const size_t at = rest.find('@'); at != std::string::npos) {
        rest = rest.substr(at + 1);
        if (rest.empty()) {
            return false;
        }
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    if (rest.empty() || rest.find_first_of("/?#@") != std::string::npos) {
        return false;
    }
    const KindInfo info = kindInfo(kind);
    const std::string uri = std::string(info.scheme) + "://" + rest;
    GError* error = nullptr;
    GSocketConnectable* address = g_network_address_parse_uri(uri.c_str(), info.defaultPort, &error);
    if (address == nullptr) {
        g_clear_error(&error);
        return false;
    }
    bool ok = false;
    if (G_IS_NETWORK_ADDRESS(address)) {
        GNetworkAddress* network = G_NETWORK_ADDRESS(address);
        const gchar* hostname = g_network_address_get_hostname(network);
        const guint16 port = g_network_address_get_port(network);
        if (hostname != nullptr && *hostname != '\0' && port != 0) {
            settings.kind = static_cast<std::uint32_t>(kind);
            settings.host = hostname;
            settings.port = port;
            settings.hasManualProxy = true;
            ok = true;
        }
    }
    g_object_unref(address);
    return ok;
}

bool detectSystemProxySettings(DetectedProxySettings& settings) {
    settings = DetectedProxySettings{};
    if (isGnomeDesktop() && detectGnome(settings)) {
        return true;
    }
    detectFromEnvironment(settings);
    return true;
}

}  // namespace shared::business_api
