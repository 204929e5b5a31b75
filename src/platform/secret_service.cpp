#include "platform/secret_service.h"

#include "platform/dbus_bus_connection.h"
#include "utils/string/string_utils.h"

#include <gio/gio.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

namespace platform {

namespace {

using Status = SecretServiceStatus;

constexpr const char* kBusName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr int kCallTimeoutMs = 15000;
constexpr int kDismissTimeoutMs = 1000;
constexpr auto kPromptTimeout = std::chrono::seconds(15);

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;

// One call on the service; `parameters` is consumed (floating reference).
Variant callSecretService(GDBusConnection* bus, const char* path, const char* interface, const char* method,
                          GVariant* parameters, const char* replyType, Status& status,
                          int timeoutMs = kCallTimeoutMs) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kBusName, path, interface, method, parameters,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
    if (reply == nullptr) {
        // A bus with no keyring on it answers at once that nobody owns the
        // name: that is a missing keyring, not one that failed.
        const bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                            g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        status = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ? Status::Timeout
                 : absent                                                 ? Status::ServiceUnavailable
                                                                          : Status::ServiceError;
        if (error) g_error_free(error);
        return nullptr;
    }
    status = Status::Success;
    return Variant(reply);
}

// After a session bus restart this reaches the new bus even while another
// part of the program still holds GLib's closed shared connection.
Connection sessionBus() { return Connection(openBusConnection(G_BUS_TYPE_SESSION, nullptr)); }

// D-Bus strings are UTF-8 without NUL. GLib drops a string that is not one
// from the message with a warning, so an attribute set holding one would
// reach the service shorter, naming another item.
bool isBusText(const std::string& text) {
    return text.find('\0') == std::string::npos && utils::string::isValidUtf8(text);
}

bool areBusTexts(const std::vector<std::pair<std::string, std::string>>& attributes) {
    for (const auto& [name, value] : attributes)
        if (!isBusText(name) || !isBusText(value)) return false;
    return true;
}

std::vector<std::string> objectPathList(GVariant* array) {
    std::vector<std::string> paths;
    GVariantIter iterator;
    g_variant_iter_init(&iterator, array);
    while (GVariant* child = g_variant_iter_next_value(&iterator)) {
        if (g_variant_is_of_type(child, G_VARIANT_TYPE_OBJECT_PATH)) paths.emplace_back(g_variant_get_string(child, nullptr));
        g_variant_unref(child);
    }
    return paths;
}

GVariant* attributesVariant(const std::vector<std::pair<std::string, std::string>>& attributes) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [name, value] : attributes) g_variant_builder_add(&builder, "{ss}", name.c_str(), value.c_str());
    return g_variant_builder_end(&builder);
}

GVariant* makeSecretStruct(const std::string& sessionPath, const std::string& secret) {
    GVariant* parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
    GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1);
    return g_variant_new("(o@ay@ays)", sessionPath.c_str(), parameters, value, "application/octet-stream");
}

// gnome-keyring registers a caller from its first message in a way that can,
// under load, lose the race against that message's own handler, and a session
// opened by an unregistered caller aborts the daemon. A first call that needs
// no registration (reading the collection list) makes every later call safe.
void introduceCaller(GDBusConnection* bus) {
    Status ignored;
    callSecretService(bus, kServicePath, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", kServiceInterface, "Collections"), "(v)", ignored);
}

Status openSecretSession(GDBusConnection* bus, std::string& sessionPath) {
    introduceCaller(bus);
    Status status;
    Variant reply = callSecretService(bus, kServicePath, kServiceInterface, "OpenSession",
                                      g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)", status);
    if (!reply) return status;
    Variant path(g_variant_get_child_value(reply.get(), 1));
    if (!g_variant_is_of_type(path.get(), G_VARIANT_TYPE_OBJECT_PATH)) return Status::InvalidData;
    sessionPath = g_variant_get_string(path.get(), nullptr);
    return Status::Success;
}

struct PromptState {
    bool completed = false;
    bool dismissed = false;
};

void onPromptCompleted(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer data) {
    auto* state = static_cast<PromptState*>(data);
    state->completed = true;
    if (g_variant_n_children(parameters) > 0) {
        Variant first(g_variant_get_child_value(parameters, 0));
        if (g_variant_is_of_type(first.get(), G_VARIANT_TYPE_BOOLEAN))
            state->dismissed = g_variant_get_boolean(first.get()) != FALSE;
    }
}

Status runSecretPrompt(GDBusConnection* bus, const std::string& promptPath) {
    // The completion signal goes to a context of our own, so that waiting
    // for it dispatches nothing else of the program.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    PromptState state;
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus, kBusName, kPromptInterface, "Completed", promptPath.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        onPromptCompleted, &state, nullptr);
    g_main_context_pop_thread_default(context);

    Status status;
    Variant reply = callSecretService(bus, promptPath.c_str(), kPromptInterface, "Prompt", g_variant_new("(s)", ""),
                                      "()", status);
    if (reply) {
        const auto deadline = std::chrono::steady_clock::now() + kPromptTimeout;
        while (!state.completed && std::chrono::steady_clock::now() < deadline) {
            while (g_main_context_iteration(context, FALSE)) {
            }
            if (!state.completed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_unref(context);
    if (!reply) return status;
    if (state.completed) return state.dismissed ? Status::Cancelled : Status::Success;
    Status ignored;
    callSecretService(bus, promptPath.c_str(), kPromptInterface, "Dismiss", nullptr, "()", ignored, kDismissTimeoutMs);
    return Status::Timeout;
}

Status completePrompt(GDBusConnection* bus, const std::string& promptPath, bool allowInteraction) {
    if (promptPath == "/") return Status::Success;
    return allowInteraction ? runSecretPrompt(bus, promptPath) : Status::InteractionRequired;
}

Status findSecretItem(GDBusConnection* bus, const std::vector<std::pair<std::string, std::string>>& attributes,
                      bool allowInteraction, std::string& itemPath) {
    Status status;
    Variant reply = callSecretService(bus, kServicePath, kServiceInterface, "SearchItems",
                                      g_variant_new("(@a{ss})", attributesVariant(attributes)), "(aoao)", status);
    if (!reply) return status;
    Variant unlockedList(g_variant_get_child_value(reply.get(), 0));
    Variant lockedList(g_variant_get_child_value(reply.get(), 1));
    std::vector<std::string> unlocked = objectPathList(unlockedList.get());
    std::vector<std::string> locked = objectPathList(lockedList.get());
    if (!unlocked.empty()) {
        itemPath = unlocked.front();
        return Status::Success;
    }
    if (locked.empty()) return Status::NotFound;
    if (!allowInteraction) return Status::InteractionRequired;

    const char* paths[] = {locked.front().c_str()};
    Variant unlock = callSecretService(bus, kServicePath, kServiceInterface, "Unlock",
                                       g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), "(aoo)", status);
    if (!unlock) return status;
    Variant nowUnlocked(g_variant_get_child_value(unlock.get(), 0));
    for (const std::string& path : objectPathList(nowUnlocked.get())) {
        if (path == locked.front()) {
            itemPath = path;
            return Status::Success;
        }
    }
    const gchar* prompt = nullptr;
    g_variant_get_child(unlock.get(), 1, "&o", &prompt);
    if (prompt == nullptr || std::strcmp(prompt, "/") == 0) return Status::InteractionRequired;
    status = runSecretPrompt(bus, prompt);
    if (status != Status::Success) return status;
    return findSecretItem(bus, attributes, false, itemPath);
}

Status readCollectionLocked(GDBusConnection* bus, const std::string& collection, bool& locked) {
    Status status;
    Variant reply = callSecretService(bus, collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                      g_variant_new("(ss)", kCollectionInterface, "Locked"), "(v)", status);
    if (!reply) return status;
    Variant boxed(g_variant_get_child_value(reply.get(), 0));
    Variant value(g_variant_get_variant(boxed.get()));
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return Status::InvalidData;
    locked = g_variant_get_boolean(value.get()) != FALSE;
    return Status::Success;
}

}  // namespace

const char* secretServiceStatusName(int status) {
    switch (status) {
    case 0: return "success";
    case 1: return "not_found";
    case 2: return "service_unavailable";
    case 3: return "interaction_required";
    case 4: return "cancelled";
    case 5: return "timeout";
    case 6: return "invalid_data";
    case 7: return "service_error";
    default: return "unknown";
    }
}

SecretServiceReadResult SecretServiceItem::load(bool allowInteraction) const {
    SecretServiceReadResult result;
    if (!areBusTexts(attributes)) {
        result.status = Status::InvalidData;
        return result;
    }
    Connection bus = sessionBus();
    if (!bus) {
        result.status = Status::ServiceUnavailable;
        return result;
    }
    std::string session, item;
    result.status = openSecretSession(bus.get(), session);
    if (result.status == Status::Success) result.status = findSecretItem(bus.get(), attributes, allowInteraction, item);
    if (result.status != Status::Success) return result;

    const char* items[] = {item.c_str()};
    Variant reply = callSecretService(bus.get(), kServicePath, kServiceInterface, "GetSecrets",
                                      g_variant_new("(@aoo)", g_variant_new_objv(items, 1), session.c_str()),
                                      "(a{o(oayays)})", result.status);
    if (!reply) return result;
    Variant secrets(g_variant_get_child_value(reply.get(), 0));
    Variant secret(g_variant_lookup_value(secrets.get(), item.c_str(), G_VARIANT_TYPE("(oayays)")));
    if (!secret) {
        result.status = Status::InvalidData;
        return result;
    }
    Variant bytes(g_variant_get_child_value(secret.get(), 2));
    gsize length = 0;
    const void* data = g_variant_get_fixed_array(bytes.get(), &length, 1);
    if (data == nullptr && length != 0) {
        result.status = Status::InvalidData;
        return result;
    }
    result.secret.assign(static_cast<const char*>(data), length);
    result.status = Status::Success;
    return result;
}

SecretServiceStatus SecretServiceItem::store(const std::string& label, const std::string& secret, bool replace,
                                             bool allowInteraction) const {
    if (!isBusText(label) || !areBusTexts(attributes)) return Status::InvalidData;
    Connection bus = sessionBus();
    if (!bus) return Status::ServiceUnavailable;
    std::string session;
    Status status = openSecretSession(bus.get(), session);
    if (status != Status::Success) return status;

    Variant alias = callSecretService(bus.get(), kServicePath, kServiceInterface, "ReadAlias",
                                      g_variant_new("(s)", "default"), "(o)", status);
    if (!alias) return status;
    const gchar* aliasPath = nullptr;
    g_variant_get(alias.get(), "(&o)", &aliasPath);
    const std::string collection = aliasPath ? aliasPath : "/";
    if (collection == "/") return Status::ServiceError;

    bool locked = false;
    status = readCollectionLocked(bus.get(), collection, locked);
    if (status != Status::Success) return status;
    if (locked) {
        if (!allowInteraction) return Status::InteractionRequired;
        const char* paths[] = {collection.c_str()};
        Variant unlock = callSecretService(bus.get(), kServicePath, kServiceInterface, "Unlock",
                                           g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), "(aoo)", status);
        if (!unlock) return status;
        const gchar* prompt = nullptr;
        g_variant_get_child(unlock.get(), 1, "&o", &prompt);
        status = completePrompt(bus.get(), prompt ? prompt : "/", true);
        if (status != Status::Success) return status;
        status = readCollectionLocked(bus.get(), collection, locked);
        if (status != Status::Success) return status;
        if (locked) return Status::InteractionRequired;
    }

    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string(label.c_str()));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes", attributesVariant(attributes));
    Variant created = callSecretService(
        bus.get(), collection.c_str(), kCollectionInterface, "CreateItem",
        g_variant_new("(@a{sv}@(oayays)b)", g_variant_builder_end(&properties), makeSecretStruct(session, secret),
                      replace ? TRUE : FALSE),
        "(oo)", status);
    if (!created) return status;
    const gchar* prompt = nullptr;
    g_variant_get_child(created.get(), 1, "&o", &prompt);
    return completePrompt(bus.get(), prompt ? prompt : "/", allowInteraction);
}

}  // namespace platform
