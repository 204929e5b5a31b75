// Local stand-in of the crash-report SDK: it records, it never sends.

#include "shared/crash_reporting/sentry/sentry.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Holds its own copies of the strings, so a caller's buffers may go after each setter returns.
// loggerData is kept as a bare pointer and must stay valid for as long as the logger can be
// called.
struct sentry_options_s {
    std::string dsn;
    std::string handlerPath;
    std::string databasePath;
    std::vector<std::string> attachments;
    std::string release;
    std::string environment;
    bool debug = false;
    sentry_logger_function_t logger = nullptr;
    void* loggerData = nullptr;
};

namespace {

// One value in a reference-counted tree: an object uses members, a string uses text, and the null
// value has no node at all. A new node starts with the creator's single reference, and each entry
// in members owns one reference to its child.
struct Node {
    std::atomic<int> refs{1};
    bool isObject = false;
    std::string text;
    std::map<std::string, Node*> members;
};

Node* node(sentry_value_t value) { return static_cast<Node*>(value._node); }

void release(Node* n) {
    // Decrement and test are one atomic step, so only one thread can see zero and delete the node.
    // Children lose one reference each and survive if someone else holds another.
    if (!n || --n->refs > 0) return;
    for (auto& [key, member] : n->members) release(member);
    delete n;
}

nlohmann::json toJson(const Node* n) {
    if (!n) return nullptr;
    if (!n->isObject) return n->text;
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, member] : n->members) object[key] = toJson(member);
    return object;
}


// Process-wide state guarded by the mutex. Whether options holds a value is what tells started
// from not started.
struct Sdk {
    std::mutex mutex;
    std::optional<sentry_options_s> options;
    std::map<std::string, std::string> tags;
    Node* user = nullptr;
};

Sdk& sdk() {
    static Sdk instance;
    return instance;
}

// Runs with the SDK mutex held, so a logger must not call back into a function that locks it; the
// mutex is not recursive and the call would block on itself.
void say(const sentry_options_s& options, sentry_level_t level, const char* message) {
    if (options.debug && options.logger) options.logger(level, message, options.loggerData);
}

sentry_uuid_t newUuid() {
    std::random_device device;
    sentry_uuid_t uuid{};
    for (std::size_t i = 0; i < sizeof uuid.bytes; i += 4) {
        const std::uint32_t word = device();
        std::memcpy(uuid.bytes + i, &word, 4);
    }
    // Sets the version and variant bits: 0xAB becomes 0x4B here, and 0xFF in byte 8 becomes 0xBF.
    // These fixed bits also mean a real id is never all zero, which leaves the nil id free to
    // signal failure.
    uuid.bytes[6] = static_cast<char>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<char>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

bool appendLine(const std::string& path, const std::string& line) {
    // O_NOFOLLOW refuses a symbolic link in place of the file, and O_APPEND puts each write at the
    // current end.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string data = line + "\n";
    std::size_t done = 0;
    // write may accept only part of the data, so the loop goes on from where it stopped.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

}  // namespace

extern "C" {

sentry_options_t* sentry_options_new(void) { return new sentry_options_s(); }
void sentry_options_free(sentry_options_t* options) { delete options; }
void sentry_options_set_dsn(sentry_options_t* o, const char* v) { o->dsn = v ? v : ""; }
void sentry_options_set_handler_path(sentry_options_t* o, const char* v) { o->handlerPath = v ? v : ""; }
void sentry_options_set_database_path(sentry_options_t* o, const char* v) { o->databasePath = v ? v : ""; }
void sentry_options_add_attachment(sentry_options_t* o, const char* v) {
    if (v) o->attachments.emplace_back(v);
}
void sentry_options_set_release(sentry_options_t* o, const char* v) { o->release = v ? v : ""; }
void sentry_options_set_environment(sentry_options_t* o, const char* v) { o->environment = v ? v : ""; }
void sentry_options_set_debug(sentry_options_t* o, int debug) { o->debug = debug != 0; }
void sentry_options_set_logger(sentry_options_t* o, sentry_logger_function_t function, void* userdata) {
    o->logger = function;
    o->loggerData = userdata;
}

// Owns the options from here on, whether it succeeds or not, so the caller must not free them
// afterwards. A second call replaces the options but keeps the tags and user, which only
// sentry_close clears.
int sentry_init(sentry_options_t* options) {
    if (!options) return 1;
    Sdk& s = sdk();
    std::lock_guard lock(s.mutex);
    if (options->databasePath.empty()) {
        say(*options, SENTRY_LEVEL_ERROR, "no database path");
        delete options;
        return 1;
    }
    s.options = std::move(*options);
    delete options;
    say(*s.options, SENTRY_LEVEL_DEBUG, "initialized; events are recorded locally");
    return 0;
}

int sentry_close(void) {
    Sdk& s = sdk();
    std::lock_guard lock(s.mutex);
    s.options.reset();
    s.tags.clear();
    release(s.user);
    // Without this the next release of the user would touch a freed node.
    s.user = nullptr;
    return 0;
}

// There is nothing to wait for, as each capture writes its line before returning; the result only
// tells whether the SDK is started.
int sentry_flush(uint64_t) {
    Sdk& s = sdk();
    std::lock_guard lock(s.mutex);
    return s.options ? 0 : 1;
}

void sentry_set_tag(const char* key, const char* value) {
    if (!key) return;
    Sdk& s = sdk();
    std::lock_guard lock(s.mutex);
    s.tags[key] = value ? value : "";
}

void sentry_set_user(sentry_value_t user) {
    Sdk& s = sdk();
    std::lock_guard lock(s.mutex);
    // The old user goes first, so a caller passing the handle already stored must hold a second
    // reference to it.
    release(s.user);
    s.user = node(user);
}

void sentry_remove_user(void) {
    Sdk& s = sdk();
    std::lock_guard lock(s.mutex);
    release(s.user);
    s.user = nullptr;
}

sentry_value_t sentry_value_new_null(void) { return sentry_value_t{nullptr}; }

sentry_value_t sentry_value_new_object(void) {
    Node* n = new Node();
    n->isObject = true;
    return sentry_value_t{n};
}

sentry_value_t sentry_value_new_string(const char* value) {
    Node* n = new Node();
    n->text = value ? value : "";
    return sentry_value_t{n};
}

int sentry_value_set_by_key(sentry_value_t object, const char* key, sentry_value_t value) {
    Node* target = node(object);
    if (!target || !target->isObject || !key) {
        // The value is consumed on failure too, so callers never have to release it themselves.
        release(node(value));
        return 1;
    }
    // A new key starts as a null pointer, which release accepts; an existing key gives up its old
    // value.
    Node*& slot = target->members[key];
    release(slot);
    slot = node(value);
    return 0;
}

void sentry_value_incref(sentry_value_t value) {
    if (Node* n = node(value)) ++n->refs;
}

void sentry_value_decref(sentry_value_t value) { release(node(value)); }

int sentry_value_is_null(sentry_value_t value) { return node(value) == nullptr; }

sentry_value_t sentry_value_new_message_event(sentry_level_t level, const char* logger, const char* text) {
    sentry_value_t event = sentry_value_new_object();
    static const char* const kNames[] = {"debug", "info", "warning", "error", "fatal"};
    // Shifts the levels to array positions: debug -1 becomes 0 and fatal 3 becomes 4. Level 7
    // becomes 8, is out of range and is recorded as info.
    const int index = static_cast<int>(level) + 1;
    sentry_value_set_by_key(event, "level", sentry_value_new_string(index >= 0 && index <= 4 ? kNames[index] : "info"));
    if (logger) sentry_value_set_by_key(event, "logger", sentry_value_new_string(logger));
    sentry_value_t message = sentry_value_new_object();
    sentry_value_set_by_key(message, "formatted", sentry_value_new_string(text ? text : ""));
    sentry_value_set_by_key(event, "message", message);
    return event;
}

sentry_uuid_t sentry_capture_event(sentry_value_t event) {
    Sdk& s = sdk();
    std::lock_guard lock(s.mutex);
    sentry_uuid_t nil{};
    if (!s.options) {
        release(node(event));
        return nil;
    }
    const sentry_uuid_t id = newUuid();
    char idText[37];
    sentry_uuid_as_string(&id, idText);
    nlohmann::json record = toJson(node(event));
    // The record is a full copy by now, so the caller's reference can be dropped before the
    // remaining checks can return.
    release(node(event));
    if (!record.is_object()) return nil;
    record["event_id"] = idText;
    record["release"] = s.options->release;
    record["environment"] = s.options->environment;
    record["timestamp"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // Starts from the global tags and lays the event's own over them, so the event wins where both
    // have a key.
    nlohmann::json tags = s.tags;
    if (record.contains("tags") && record["tags"].is_object()) tags.update(record["tags"]);
    if (!tags.empty()) record["tags"] = tags;
    if (s.user) record["user"] = toJson(s.user);
    const std::string path = s.options->databasePath + "/captured-events.jsonl";
    // Indent -1 and JSON escaping keep a record on one line even if its text has line breaks. The
    // replace handler substitutes invalid UTF-8, where the default would throw.
    if (!appendLine(path, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
        say(*s.options, SENTRY_LEVEL_WARNING, "could not record the event");
        return nil;
    }
    return id;
}

void sentry_uuid_as_string(const sentry_uuid_t* uuid, char str[37]) {
    static const char kHex[] = "0123456789abcdef";
    std::size_t out = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) str[out++] = '-';
        // Plain char may be signed; without the cast a byte such as 0xAB could shift to a negative
        // index. The output is 32 digits, 4 hyphens and the NUL, exactly 37 characters.
        const auto byte = static_cast<unsigned char>(uuid->bytes[i]);
        str[out++] = kHex[byte >> 4];
        str[out++] = kHex[byte & 0x0F];
    }
    str[out] = '\0';
}

}  // extern "C"
