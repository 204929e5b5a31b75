#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/socket_util.h"
#include "platform/user_context.h"
#include "server_core/foundation/environment/logind_dbus_linux.h"
#include "server_core/foundation/environment/session_launch_context.h"
#include "utils/log/log_line.h"

namespace server {

namespace {

constexpr const char* kTag = "Service.Session";
constexpr std::size_t kManagerEnvironmentLimit = 65536;
constexpr off_t kAuthorityFileLimit = 65536;

constexpr const char* kInheritedSessionVariables[] = {
    "DISPLAY",           "XAUTHORITY",          "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "PIPEWIRE_REMOTE",
    "PIPEWIRE_RUNTIME_DIR", "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS", "LANG", "LC_ALL",
    "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "GDMSESSION", "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",     "XDG_CACHE_HOME",      "LC_MESSAGES",     "TEST_SERVER_IP",  "PULSE_COOKIE",
};
constexpr const char* kUserDirectoryVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};

std::error_code generic(int value) { return std::error_code(value, std::generic_category()); }

bool isInherited(const std::string& name) {
    return std::any_of(std::begin(kInheritedSessionVariables), std::end(kInheritedSessionVariables),
                       [&](const char* known) { return name == known; });
}

std::string runtimeDirectory(uint32_t uid) { return "/run/user/" + std::to_string(uid); }

// lstat with ENOENT as EAGAIN and every other failure as EACCES.
bool lstatForSession(const std::string& path, struct stat& info, std::error_code& error) {
    if (lstat(path.c_str(), &info) == 0) return true;
    error = generic(errno == ENOENT ? EAGAIN : EACCES);
    return false;
}

struct GioQueryFailure {
    const char* reason = nullptr;
    int code = 0;
};

// Runs as the user: the manager's Environment over the user's own bus.
std::optional<std::vector<std::string>> queryManagerEnvironment(const std::string& socketPath, uid_t uid,
                                                                std::error_code& error, GioQueryFailure& failure) {
    GError* gerror = nullptr;
    auto takeCode = [&gerror]() {
        const int code = gerror ? gerror->code : 0;
        if (gerror) g_clear_error(&gerror);
        return code;
    };
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, 1);
    GSocketAddress* address = g_unix_socket_address_new(socketPath.c_str());
    GSocketConnection* stream = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &gerror);
    std::optional<std::vector<std::string>> result;
    GDBusConnection* bus = nullptr;
    if (stream == nullptr) {
        error = generic(EIO);
        failure = {"connect", takeCode()};
    } else {
        GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(stream), nullptr);
        if (credentials == nullptr || g_credentials_get_unix_user(credentials, nullptr) != uid) {
            error = generic(EACCES);
        } else {
            bus = g_dbus_connection_new_sync(
                G_IO_STREAM(stream), nullptr,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &gerror);
        }
        if (credentials) g_object_unref(credentials);
    }
    if (stream != nullptr && !error && bus == nullptr) {
        error = generic(EIO);
        failure = {"authenticate", takeCode()};
    }
    if (bus != nullptr) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.systemd1.Manager", "Environment"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &gerror);
        if (reply == nullptr) {
            error = generic(EIO);
            failure = {"query", takeCode()};
        } else {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            if (!g_variant_is_of_type(value, G_VARIANT_TYPE("as"))) {
                error = generic(EPROTO);
            } else {
                std::vector<std::string> strings;
                GVariantIter iter;
                g_variant_iter_init(&iter, value);
                const gchar* text = nullptr;
                while (g_variant_iter_next(&iter, "&s", &text)) strings.emplace_back(text);
                result = std::move(strings);
            }
            g_variant_unref(value);
            g_variant_unref(reply);
        }
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    if (gerror) g_error_free(gerror);
    if (stream) g_object_unref(stream);
    g_object_unref(address);
    g_object_unref(client);
    return result;
}

void logManagerFailure(const GioQueryFailure& failure, uint32_t uid) {
    // One counter per reason: the 1st, 10th, 20th ... occurrence is written.
    static thread_local uint32_t counters[3] = {0, 0, 0};
    const int index = std::strcmp(failure.reason, "connect") == 0 ? 0 : std::strcmp(failure.reason, "authenticate") == 0 ? 1 : 2;
    const uint32_t occurrence = ++counters[index];
    if (occurrence != 1 && occurrence % 10 != 0) return;
    utils::LogLine(utils::kLogWarn, kTag, __FILE__, __LINE__, occurrence)
        << "session_environment result=failed stage=manager_query reason=" << failure.reason
        << " code_domain=gio code=" << failure.code << " desktop_uid=" << uid;
}

std::optional<std::map<std::string, std::string>> readUserManagerEnvironment(uint32_t uid, std::error_code& error) {
    const std::string runtime = runtimeDirectory(uid);
    const std::string socketPath = runtime + "/bus";
    struct stat info {};
    if (!lstatForSession(runtime, info, error)) return std::nullopt;
    if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 077) != 0) {
        error = generic(EACCES);
        return std::nullopt;
    }
    if (!lstatForSession(socketPath, info, error)) return std::nullopt;
    if (!S_ISSOCK(info.st_mode) || info.st_uid != uid) {
        error = generic(EACCES);
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> strings;
    GioQueryFailure failure;
    try {
        platform::runAsUser(uid, [&] { strings = queryManagerEnvironment(socketPath, uid, error, failure); });
    } catch (const std::system_error& failed) {
        error = failed.code();
        return std::nullopt;
    }
    if (failure.reason) logManagerFailure(failure, uid);
    if (!strings) return std::nullopt;
    return filterManagerEnvironment(*strings, error);
}

bool isSingleRelativeComponent(const std::string& value) {
    const std::filesystem::path path(value);
    return !value.empty() && !path.has_root_directory() && value.find('/') == std::string::npos && value != "." &&
           value != "..";
}

bool isUserSocket(const std::string& path, uid_t uid) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == uid;
}

}  // namespace

bool findWaylandDisplay(SessionLaunchDraft& draft, std::map<std::string, std::string>& variables,
                        const std::string& runtime, uid_t uid, std::error_code& error) {
    if (auto it = variables.find("WAYLAND_DISPLAY"); it != variables.end()) {
        const std::string path = runtime + "/" + it->second;
        if (!isSingleRelativeComponent(it->second) || !isUserSocket(path, uid) ||
            !displayServerProcess(path, false, uid)) {
            error = generic(EAGAIN);
            return false;
        }
        draft.waylandDisplay = it->second;
        return true;
    }
    std::error_code iterationError;
    std::string found;
    // The user may make any number of sockets: they share one wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (std::filesystem::directory_iterator it(runtime, iterationError), end; !iterationError && it != end;
         it.increment(iterationError)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 8 || name.rfind("wayland-", 0) != 0) continue;
        if (!isUserSocket(it->path().string(), uid) || !displayServerProcess(it->path().string(), false, uid, deadline)) {
            continue;
        }
        if (!found.empty()) {
            error = generic(EBUSY);
            return false;
        }
        found = name;
    }
    if (iterationError) {
        error = iterationError;
        return false;
    }
    if (found.empty()) {
        error = generic(EAGAIN);
        return false;
    }
    draft.waylandDisplay = found;
    variables["WAYLAND_DISPLAY"] = found;
    return true;
}

namespace {

// The failure line of prepareSessionLaunchContext: 1st, 10th, 20th ... per thread.
void logContextFailure(const std::string& stage, const std::error_code& error, const SessionTarget& target) {
    static thread_local uint32_t failures = 0;
    const uint32_t occurrence = ++failures;
    if (occurrence != 1 && occurrence % 10 != 0) return;
    utils::LogLine(utils::kLogWarn, kTag, __FILE__, __LINE__, occurrence)
        << "session_environment result=failed stage=" << stage
        << " reason=context_unavailable code_domain=" << error.category().name() << " code=" << error.value()
        << " desktop_uid=" << target.uid << " logind_session_id=" << target.sessionId << " seat=" << target.seat
        << " session_type=" << target.sessionType << " target_created_monotonic=" << target.createdMonotonic;
}

SessionTarget targetOfRecord(const support::system::LogindSession& record) {
    return SessionTarget{record.seat ? record.seat->id : std::string(), record.id, record.uid.value_or(0),
                         record.sessionClass, record.type, record.timestampMonotonic.value_or(0)};
}

// Opens a system bus into `bus` and reads the target's logind session.
std::optional<support::system::LogindSession> readTargetSession(support::system::BusHandle& bus,
                                                                const SessionTarget& target, std::error_code& error) {
    bus = support::system::openSystemBus();
    if (!bus) {
        error = generic(EIO);
        return std::nullopt;
    }
    const auto path = support::system::getSessionPath(bus.get(), target.sessionId, error);
    if (!path) return std::nullopt;
    return support::system::readLogindSession(bus.get(), *path, error);
}

// Accepts an authority candidate; false with `error` set ends the search,
// false without it passes to the next source.
bool acceptAuthorityCandidate(const std::string& path, uid_t uid, std::error_code& error) {
    if (path.empty() || path[0] != '/') return false;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) error = generic(EACCES);
        return false;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != uid || (info.st_mode & 022) != 0 || info.st_size > kAuthorityFileLimit) {
        error = generic(EACCES);
        return false;
    }
    return true;
}

std::string readWholeFile(const std::string& path, bool& ok) {
    std::ifstream file(path, std::ios::binary);
    ok = static_cast<bool>(file);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

std::optional<std::map<std::string, std::string>> filterManagerEnvironment(const std::vector<std::string>& strings,
                                                                           std::error_code& error) {
    std::map<std::string, std::string> variables;
    std::size_t total = 0;
    for (const std::string& entry : strings) {
        total += entry.size() + 1;
        if (total > kManagerEnvironmentLimit) {
            error = generic(EOVERFLOW);
            return std::nullopt;
        }
        const auto equals = entry.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = entry.substr(0, equals);
        if (isInherited(name)) variables[name] = entry.substr(equals + 1);
    }
    return variables;
}

bool SessionLaunchDraft::loadUserManagerEnvironment(std::string& stage, std::error_code& error) {
    stage = "manager_query";
    auto variables = readUserManagerEnvironment(target->uid, error);
    if (!variables) return false;
    stage = "target_validate";
    const std::string runtime = runtimeDirectory(target->uid);
    auto differs = [&](const char* name, const std::string& expected) {
        auto it = variables->find(name);
        return it != variables->end() && it->second != expected;
    };
    if (differs("XDG_RUNTIME_DIR", runtime) || differs("XDG_SESSION_TYPE", target->sessionType)) {
        error = generic(EAGAIN);
        return false;
    }
    (*variables)["XDG_RUNTIME_DIR"] = runtime;
    (*variables)["XDG_SESSION_TYPE"] = target->sessionType;
    (*variables)["XDG_SEAT"] = target->seat;
    (*variables)["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + runtime + "/bus";
    if (target->sessionType != "x11") {
        if (!findWaylandDisplay(*this, *variables, runtime, target->uid, error)) return false;
    } else {
        auto it = variables->find("DISPLAY");
        if (it == variables->end() || it->second.empty() || (!display.empty() && display != it->second)) {
            error = generic(EAGAIN);
            return false;
        }
        display = it->second;
        variables->erase("WAYLAND_DISPLAY");
    }
    for (const char* name : kUserDirectoryVariables) {
        auto it = variables->find(name);
        if (it != variables->end() && !std::filesystem::path(it->second).has_root_directory()) variables->erase(it);
    }
    for (const auto& [name, value] : *variables) {
        if (!value.empty()) environment.push_back(name + "=" + value);
        else if (name == "TEST_SERVER_IP") environment.push_back(name + "=");
    }
    return true;
}

std::optional<SocketPeer> displayServerProcess(const std::string& path, bool abstractAndRoot, uid_t uid) {
    return displayServerProcess(path, abstractAndRoot, uid, std::chrono::steady_clock::now() + std::chrono::seconds(1));
}

std::optional<SocketPeer> displayServerProcess(const std::string& path, bool abstractAndRoot, uid_t uid,
                                               std::chrono::steady_clock::time_point deadline) {
    if (path.size() > 107) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstractAndRoot ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const socklen_t length = static_cast<socklen_t>(sizeof(sa_family_t) + path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<SocketPeer> result;
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    // A display server busy with other clients may hold its backlog full
    // for a moment: its peer is still asked for.
    if (platform::startLocalConnect(fd, address, length, deadline) == 0 &&
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) == 0 && peer.pid > 0 &&
        (peer.uid == uid || (abstractAndRoot && peer.uid == 0))) {
        result = SocketPeer{peer.pid, peer.uid};
    }
    close(fd);
    return result;
}

bool isReservedLaunchVariable(const std::string& entry) {
    for (const char* prefix : {"LD_LIBRARY_PATH=", "PIPEWIRE_MODULE_DIR=", "PIPEWIRE_CONFIG_PREFIX=",
                               "PIPEWIRE_CONFIG_DIR=", "SPA_PLUGIN_DIR="}) {
        if (entry.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

std::optional<SessionLaunchContext> composeSessionLaunchContext(SessionLaunchDraft&& draft, std::error_code& error) {
    std::error_code pathError;
    const std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", pathError);
    if (pathError) {
        error = pathError;
        return std::nullopt;
    }
    SessionLaunchContext context;
    context.executableDirectory = executable.parent_path();
    const std::filesystem::path prefix = context.executableDirectory.parent_path();
    std::vector<std::string> environment = std::move(draft.environment);
    const SessionTarget& target = *draft.target;
    environment.push_back("XDG_SESSION_ID=" + target.sessionId);
    environment.push_back("XDG_SESSION_CLASS=" + target.sessionClass);
    environment.push_back("ORVO_LOGIND_CREATED_MONOTONIC=" + std::to_string(target.createdMonotonic));
    environment.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    std::erase_if(environment, isReservedLaunchVariable);
    environment.push_back("PIPEWIRE_MODULE_DIR=" + (prefix / "lib/pipewire-0.3").string());
    environment.push_back("PIPEWIRE_CONFIG_PREFIX=" + (prefix / "share/pipewire").string());
    environment.push_back("SPA_PLUGIN_DIR=" + (prefix / "lib/spa-0.2").string());
    environment.push_back("ORVO_SERVICE_STOP_FD=3");
    if (const char* backend = std::getenv("ZRB_LINUX_X11_CAPTURE_BACKEND"); backend && *backend) {
        environment.push_back(std::string("ZRB_LINUX_X11_CAPTURE_BACKEND=") + backend);
    }
    context.environment = std::move(environment);
    return context;
}

uint64_t parseProcessStartTime(const std::string& statLine) {
    const auto close = statLine.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(statLine.substr(close + 1));
    std::string word;
    for (int i = 0; i < 19; ++i) {
        if (!(fields >> word)) return 0;
    }
    if (!(fields >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return 0;
    try {
        return std::stoull(word);
    } catch (const std::exception&) {
        return 0;
    }
}

uint64_t processStartTime(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    return parseProcessStartTime(line);
}

std::string x11DisplaySocketPath(const std::string& display) {
    std::size_t colon;
    if (display.size() >= 5 && display.rfind("unix:", 0) == 0) colon = 4;
    else if (!display.empty() && display[0] == ':') colon = 0;
    else return {};
    const std::string rest = display.substr(colon + 1);
    const auto dot = rest.find('.');
    const std::string number = rest.substr(0, dot);
    auto digitsOnly = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digitsOnly(number)) return {};
    if (dot != std::string::npos && !digitsOnly(rest.substr(dot + 1))) return {};
    return "/tmp/.X11-unix/X" + number;
}

std::optional<std::string> authArgumentOfCommandLine(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < commandLine.size()) {
        const auto end = commandLine.find('\0', start);
        arguments.push_back(commandLine.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "-auth") {
            if (i + 1 < arguments.size()) return arguments[i + 1];
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string setXAuthority(SessionLaunchDraft& draft, const std::string& path, const std::string& source) {
    std::erase_if(draft.environment, [](const std::string& entry) { return entry.rfind("XAUTHORITY=", 0) == 0; });
    draft.environment.push_back("XAUTHORITY=" + path);
    return source;
}

std::optional<std::string> resolveXAuthority(SessionLaunchDraft& draft, int serverPid, std::error_code& error) {
    const uid_t uid = draft.target->uid;
    auto tryCandidate = [&](const std::string& path, const char* source) -> std::optional<std::string> {
        if (!acceptAuthorityCandidate(path, uid, error)) return std::nullopt;
        return setXAuthority(draft, path, source);
    };
    bool readable = false;
    const std::string commandLine = readWholeFile("/proc/" + std::to_string(serverPid) + "/cmdline", readable);
    if (readable) {
        if (const auto argument = authArgumentOfCommandLine(commandLine)) {
            if (auto source = tryCandidate(*argument, "xserver_arg")) return source;
            if (error) return std::nullopt;
        }
    }
    for (const std::string& entry : draft.environment) {
        if (entry.rfind("XAUTHORITY=", 0) != 0) continue;
        if (auto source = tryCandidate(entry.substr(11), "environment")) return source;
        if (error) return std::nullopt;
        break;
    }
    if (auto source = tryCandidate(runtimeDirectory(uid) + "/gdm/Xauthority", "gdm_runtime")) return source;
    if (error) return std::nullopt;
    std::error_code lookupError;
    const auto account = platform::makeUserProcessContext(uid, lookupError);
    if (!account) {
        error = lookupError;
        return std::nullopt;
    }
    std::string home;
    for (const std::string& entry : account->environment) {
        if (entry.rfind("HOME=", 0) == 0) {
            home = entry.substr(5);
            break;
        }
    }
    if (home.empty() || home[0] != '/') {
        error = generic(EACCES);
        return std::nullopt;
    }
    if (auto source = tryCandidate((std::filesystem::path(home) / ".Xauthority").string(), "user_home")) return source;
    if (!error) error = generic(EACCES);
    return std::nullopt;
}

std::optional<SessionLaunchContext> prepareSessionLaunchContext(const SessionTarget& target, std::error_code& error) {
    error.assign(0, std::system_category());
    std::string stage = "target_validate";
    auto result = [&]() -> std::optional<SessionLaunchContext> {
        support::system::BusHandle bus;
        const auto record = readTargetSession(bus, target, error);
        if (!record) return std::nullopt;
        if (!record->seat || !record->uid || !record->timestampMonotonic || !record->active || !record->display ||
            !record->leader) {
            error = generic(EPROTO);
            return std::nullopt;
        }
        if (targetOfRecord(*record) != target || !*record->active || !support::system::isLocalGraphicalSession(*record) ||
            (target.sessionClass != "user" && target.sessionClass != "greeter")) {
            error = generic(EAGAIN);
            return std::nullopt;
        }
        SessionLaunchDraft draft{&target, *record->display, {}, {}};
        const uint64_t leaderStart = processStartTime(static_cast<int>(*record->leader));
        if (!draft.loadUserManagerEnvironment(stage, error)) return std::nullopt;
        stage = "target_validate";
        const bool x11 = target.sessionType == "x11";
        std::optional<SocketPeer> server;
        if (x11) {
            const std::string socketPath = x11DisplaySocketPath(draft.display);
            if (!socketPath.empty()) server = displayServerProcess(socketPath, true, target.uid);
        } else {
            server = displayServerProcess(runtimeDirectory(target.uid) + "/" + draft.waylandDisplay, false, target.uid);
        }
        if (leaderStart == 0 || !server || processStartTime(server->pid) == 0 ||
            processStartTime(static_cast<int>(*record->leader)) != leaderStart) {
            error = generic(EAGAIN);
            return std::nullopt;
        }
        if (!x11 || record->display->empty()) {
            if (server->uid == 0) {
                error = generic(EACCES);
                return std::nullopt;
            }
            if (const auto verified = support::system::verifyProcessInSession(bus.get(), *record, server->pid, server->uid);
                verified.value() != 0) {
                error = verified;
                return std::nullopt;
            }
        }
        std::string source;
        if (x11) {
            stage = "authority_resolve";
            const auto resolved = resolveXAuthority(draft, server->pid, error);
            if (!resolved) return std::nullopt;
            source = *resolved;
        }
        auto context = composeSessionLaunchContext(std::move(draft), error);
        if (context) context->xauthoritySource = source;
        return context;
    }();
    if (error.value() != 0) logContextFailure(stage, error, target);
    return result;
}

std::optional<SessionLaunchContext> prepareUserSessionLaunchContext(const SessionTarget& target,
                                                                   std::error_code& error) {
    error.assign(0, std::system_category());
    support::system::BusHandle bus;
    const auto record = readTargetSession(bus, target, error);
    if (!record) return std::nullopt;
    if (!record->seat || !record->uid || !record->timestampMonotonic || !record->state || !record->display ||
        !record->leader) {
        error = generic(EPROTO);
        return std::nullopt;
    }
    if (targetOfRecord(*record) != target || target.sessionClass != "user" || target.uid == 0 ||
        *record->state == "closing" || !support::system::isLocalGraphicalSession(*record)) {
        error = generic(EACCES);
        return std::nullopt;
    }
    SessionLaunchDraft draft{&target, *record->display, {}, {}};
    std::string stage;
    if (!draft.loadUserManagerEnvironment(stage, error)) return std::nullopt;
    return composeSessionLaunchContext(std::move(draft), error);
}

}  // namespace server
