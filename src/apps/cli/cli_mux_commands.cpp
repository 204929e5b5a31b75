#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <ctime>
#include <memory>
#include <thread>
#include <variant>

#include "cli_output.h"
#include "cli_terminal_commands.h"
#include "cli_wait_setting.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/terminal/terminal_names.h"
#include "utils/log/log.h"

extern char** environ;

namespace cli {
namespace {

namespace mux = shared::terminal::mux_control;
using mux::MuxCommand;

constexpr const char* kTag = "RemoteCmd.Core";
constexpr std::uint64_t kConnectMs = 1500;
constexpr std::uint64_t kIoMs = 5000;
constexpr const char* kUnavailable = "Terminal control is unavailable";
// ORVO_CLI_CREATE_WAIT_MS may shorten it.
constexpr std::chrono::milliseconds kCreateWait = std::chrono::seconds(30);
constexpr auto kCreatePoll = std::chrono::milliseconds(100);

bool isAttachable(std::uint8_t state) { return state == 1 || state == 3; }

int reportMuxTransportFailure(int status, bool json) {
    printError(json, status, kUnavailable);
    return status;
}

// The server's own message as received, else our fallback line.
int printServerRefusal(const mux::Response& response, const char* fallback) {
    printErrorLine(response.message.empty() ? std::string(fallback) : response.message);
    return exitCodeForMuxStatus(response.code);
}

mux::Request request(MuxCommand command, std::string name = {}, std::string newName = {}, std::string shell = {}) {
    mux::Request r;
    r.command = command;
    r.name = std::move(name);
    r.newName = std::move(newName);
    r.shell = std::move(shell);
    return r;
}

int attachFromResponse(const mux::Response& response) {
    if (response.muxSession.empty() || response.muxExecutable.empty() || response.muxConfig.empty()) {
        printErrorLine("Error: terminal control is unavailable");
        return 105;
    }
    return attachMuxSession(response.muxExecutable, response.muxConfig, response.muxSession);
}

int runNew(const LocalTerminalOptions& options) {
    std::string name;
    if (!options.name.empty()) {
        const auto normalised = host::business::terminal::normalizeSessionDisplayName(options.name);
        if (!std::holds_alternative<std::string>(normalised)) {
            printErrorLine("Error: invalid session name");
            return 104;
        }
        name = std::get<std::string>(normalised);
    }
    mux::Response response;
    if (const int status = sendMuxControlRequest(request(MuxCommand::New, name, {}, options.shell.value_or("")), response)) {
        return reportMuxTransportFailure(status, false);
    }
    if (response.code == 202) {
        const std::uint32_t pendingId = response.sessionId;
        const auto deadline = std::chrono::steady_clock::now() + waitShortenedBy("ORVO_CLI_CREATE_WAIT_MS", kCreateWait);
        while (response.code != 0 && std::chrono::steady_clock::now() < deadline) {
            mux::Response list;
            if (sendMuxControlRequest(request(MuxCommand::List), list) == 0 && list.code == 0) {
                for (const mux::MuxSessionEntry& entry : list.sessions) {
                    if (!name.empty() && entry.sessionId != pendingId && entry.state != 2 && entry.name == name) {
                        printErrorLine("Error: terminal session name already exists");
                        return 104;
                    }
                }
                for (const mux::MuxSessionEntry& entry : list.sessions) {
                    if (entry.sessionId != pendingId || entry.state == 2) continue;
                    mux::Response attach;
                    if (sendMuxControlRequest(request(MuxCommand::Attach, entry.name), attach) == 0 && attach.code == 0) {
                        response = std::move(attach);
                    }
                    break;
                }
            }
            if (response.code != 0) std::this_thread::sleep_for(kCreatePoll);
        }
        if (response.code != 0) {
            printErrorLine("Error: terminal session creation timed out");
            return 105;
        }
    } else if (response.code != 0) {
        return printServerRefusal(response, "Error: terminal session creation failed");
    }
    return attachFromResponse(response);
}

int runAttach(const LocalTerminalOptions& options) {
    std::string name = options.name;
    mux::Response response;
    if (name.empty()) {
        if (const int status = sendMuxControlRequest(request(MuxCommand::List), response)) {
            return reportMuxTransportFailure(status, false);
        }
        if (response.code != 0) return printServerRefusal(response, "Error: terminal session list is unavailable");
        std::vector<const mux::MuxSessionEntry*> attachable;
        for (const auto& entry : response.sessions) {
            if (isAttachable(entry.state)) attachable.push_back(&entry);
        }
        if (attachable.empty()) {
            printErrorLine("Error: no attachable terminal session");
            return 124;
        }
        if (attachable.size() > 1) {
            printErrorLine("Error: session name is required when multiple sessions exist");
            return 125;
        }
        name = attachable.front()->name;
    }
    if (const int status = sendMuxControlRequest(request(MuxCommand::Attach, name), response)) {
        return reportMuxTransportFailure(status, false);
    }
    if (response.code != 0) return printServerRefusal(response, "Error: terminal operation failed");
    if (response.muxSession.empty()) {
        printErrorLine("Error: terminal session not found");
        return 106;
    }
    return attachFromResponse(response);
}

bool isNotFound(const mux::Response& r) { return r.code == 404 && r.message == "session_not_found"; }

int printManagementText(const LocalTerminalOptions& o, const mux::Response& r) {
    using S = LocalTerminalSubcommand;
    if (o.subcommand == S::Has && (r.code == 0 || r.code == 1 || isNotFound(r))) {
        printLine(r.code == 0 ? "true" : "false");
        return r.code == 0 ? 0 : 1;
    }
    if (o.subcommand == S::Kill && isNotFound(r)) {
        printLine("No changes: session not found");
        return 0;
    }
    if (r.code == 0) {
        if (o.subcommand == S::Kill) printLine("Session terminated: " + o.name);
        if (o.subcommand == S::Rename) printLine("Renamed session: " + o.name + " -> " + o.newName);
        if (o.subcommand == S::List) {
            const auto lines = formatLocalSessionLines(r);
            if (!lines) {
                printErrorLine("Error: Invalid terminal session response");
                return 105;
            }
            for (const std::string& line : *lines) printLine(line);
        }
        return 0;
    }
    printErrorLine("Error: " + (r.message.empty() ? std::string("Terminal operation failed") : r.message));
    return exitCodeForMuxStatus(r.code);
}

int printManagementJson(const LocalTerminalOptions& o, const mux::Response& r) {
    using S = LocalTerminalSubcommand;
    Json data;
    int exitCode = 0;
    if (o.subcommand == S::Has && (r.code == 0 || r.code == 1 || isNotFound(r))) {
        const bool exists = r.code == 0;
        data = Json{{"exists", exists}, {"attachable", exists}};
        exitCode = exists ? 0 : 1;
    } else if (o.subcommand == S::Kill && (r.code == 0 || isNotFound(r))) {
        data = Json{{"name", o.name}, {"state", r.code == 0 ? Json("exited") : Json(nullptr)}, {"changed", r.code == 0}};
    } else if (o.subcommand == S::Rename && r.code == 0) {
        data = Json{{"oldName", o.name}, {"newName", o.newName}};
    } else if (o.subcommand == S::List && r.code == 0) {
        Json items = Json::array();
        for (const mux::MuxSessionEntry& entry : r.sessions) {
            if (entry.state == 2) continue;
            const auto created = formatUtcTimestamp(entry.createdAtMs);
            if (!created) {
                printErrorJson(105, "Invalid terminal session response");
                return 105;
            }
            items.push_back(Json{{"name", entry.name},
                                 {"shell", entry.shell},
                                 {"state", entry.state == 1 ? "running" : "detached"},
                                 {"createdAt", *created}});
        }
        const std::size_t total = items.size();
        data = Json{{"items", std::move(items)}, {"total", total}};
    } else {
        const int code = exitCodeForMuxStatus(r.code);
        printErrorJson(code, code == 104   ? "Invalid or conflicting terminal session name"
                             : code == 106 ? "Terminal session not found"
                                           : "Terminal operation failed");
        return code;
    }
    try {
        printLine(Json{{"success", true}, {"data", data}, {"error", nullptr}, {"timestamp", currentUtcTimestamp()}}.dump(4));
    } catch (const nlohmann::json::type_error&) {
        printErrorJson(105, "Invalid UTF-8 in terminal response");
        return 105;
    }
    return exitCode;
}

int runManagement(const LocalTerminalOptions& o) {
    using S = LocalTerminalSubcommand;
    const MuxCommand command = o.subcommand == S::Has      ? MuxCommand::Has
                               : o.subcommand == S::Kill   ? MuxCommand::Kill
                               : o.subcommand == S::Rename ? MuxCommand::Rename
                                                           : MuxCommand::List;
    mux::Response response;
    const mux::Request r = command == MuxCommand::List ? request(command)
                           : command == MuxCommand::Rename ? request(command, o.name, o.newName)
                                                           : request(command, o.name);
    if (const int status = sendMuxControlRequest(r, response)) {
        return reportMuxTransportFailure(status, o.json);
    }
    return o.json ? printManagementJson(o, response) : printManagementText(o, response);
}

}  // namespace

bool useChineseTexts() {
    static const bool chinese = [] {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && *value != '\0') return std::string_view(value).substr(0, 2) == "zh";
        }
        return false;
    }();
    return chinese;
}

std::string localMuxControlEndpointName() {
    const char* session = std::getenv("XDG_SESSION_ID");
    return host::business::terminal::muxControlEndpointName(session == nullptr ? "" : session);
}

int sendMuxControlRequest(const mux::Request& request, mux::Response& response) {
    const std::string name = localMuxControlEndpointName();
    if (name.empty()) {
        ORVO_LOG_WARN(kTag) << "terminal_mux_control result=failed stage=session_id_unavailable";
        return 102;
    }
    std::unique_ptr<utils::LocalSocket> socket = utils::LocalSocket::create();
    const utils::LocalSocketResult connected = socket->connect(name, kConnectMs);
    if (!connected.ok()) {
        ORVO_LOG_WARN(kTag) << "terminal_mux_control result=failed stage=connect endpoint=" << name
                            << " status=" << utils::localSocketStatusText(connected.status)
                            << " os_code=" << connected.detail.value();
        return 102;
    }
    std::string payload;
    int status = 0;
    if (!mux::encodeRequest(request, payload)) {
        ORVO_LOG_WARN(kTag) << "terminal_mux_control result=failed stage=encode_request endpoint=" << name;
        status = 105;
    } else if (!mux::writeFrame(*socket, payload, kIoMs)) {
        ORVO_LOG_WARN(kTag) << "terminal_mux_control result=failed stage=write_request endpoint=" << name;
        status = 105;
    } else if (!mux::readFrame(*socket, payload, kIoMs)) {
        ORVO_LOG_WARN(kTag) << "terminal_mux_control result=failed stage=read_response endpoint=" << name;
        status = 105;
    } else if (!mux::decodeResponse(payload, response)) {
        ORVO_LOG_WARN(kTag) << "terminal_mux_control result=failed stage=decode_response endpoint=" << name
                            << " bytes=" << payload.size();
        status = 105;
    }
    socket->close();
    return status;
}

int exitCodeForMuxStatus(std::uint32_t code) {
    if (code == 400 || code == 409) return 104;
    if (code == 404) return 106;
    return 105;
}

std::optional<std::vector<std::string>> formatLocalSessionLines(const mux::Response& response) {
    std::vector<std::string> lines;
    for (const mux::MuxSessionEntry& entry : response.sessions) {
        if (entry.state == 2) continue;
        if (!isAttachable(entry.state)) return std::nullopt;
        const std::time_t seconds = static_cast<std::time_t>(entry.createdAtMs / 1000);
        std::tm local{};
        char time[32];
        if (::localtime_r(&seconds, &local) == nullptr || std::strftime(time, sizeof(time), "%Y-%m-%d %H:%M", &local) == 0) {
            return std::nullopt;
        }
        lines.push_back(entry.name + ": " + entry.shell + " (created " + time + ") (" +
                        (entry.state == 1 ? "running" : "detached") + ")");
    }
    if (lines.empty()) lines.push_back("No terminal sessions");
    return lines;
}

int attachMuxSession(const std::string& muxExecutable, const std::string& muxConfig, const std::string& muxSession) {
    for (const std::string* s : {&muxExecutable, &muxConfig, &muxSession}) {
        if (s->find('\0') != std::string::npos) return 108;
    }
    std::vector<std::string> arguments{muxExecutable};
    for (std::string& base : host::business::terminal::tmuxBaseArguments(muxConfig, muxSession)) {
        arguments.push_back(std::move(base));
    }
    arguments.insert(arguments.end(), {"attach", "-t", muxSession});
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view e(*entry);
        if (e.rfind("TMUX_TMPDIR=", 0) == 0 || e.rfind("TERMINFO=", 0) == 0 || e.rfind("TERMINFO_DIRS=", 0) == 0) continue;
        environment.emplace_back(e);
    }
    namespace names = host::business::terminal;
    environment.push_back("TMUX_TMPDIR=" + names::muxTmpDirectory());
    environment.push_back(std::string("TERMINFO=") + names::kMuxTerminfoDirectory);
    environment.push_back(std::string("TERMINFO_DIRS=") + names::kMuxTerminfoDirs);
    std::vector<char*> argv, envp;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::cout.flush();
    // posix_spawn reports a program that cannot be executed as its own
    // failure, which a forked child could only pass on as an exit status.
    pid_t child = -1;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return 108;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 108;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status) && WTERMSIG(status) >= 1 && WTERMSIG(status) <= 126) return 128 + WTERMSIG(status);
    return 108;
}

int runLocalTerminalCommand(const LocalTerminalOptions& options) {
    using S = LocalTerminalSubcommand;
    if (options.subcommand == S::New || options.subcommand == S::Attach) {
        const char* inMux = std::getenv("ORVO_IN_MUX");
        if (inMux != nullptr && std::string_view(inMux) == "1") {
            printErrorLine(useChineseTexts()
                               ? "当前终端环境无法执行此命令，请在本机独立终端执行"
                               : "This command cannot be run in the current terminal environment. Run it in a "
                                 "separate local terminal.");
            return 122;
        }
        if (!::isatty(0) || !::isatty(1)) {
            printErrorLine("Error: lterm new and attach require an interactive terminal");
            return 108;
        }
        return options.subcommand == S::New ? runNew(options) : runAttach(options);
    }
    return runManagement(options);
}

}  // namespace cli
