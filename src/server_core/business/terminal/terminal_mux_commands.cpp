#include "server_core/business/terminal/terminal_mux_commands.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/process_info.h"
#include "platform/process_launch/spawn_process_linux.h"
#include "shared/terminal/terminal_names.h"
#include "utils/log/log.h"
#include "utils/system/unique_fd.h"

namespace host::business::terminal {
namespace {

constexpr std::array<std::string_view, 5> kDroppedVariables = {"TMUX=", "TMUX_PANE=", "TMUX_TMPDIR=", "TERMINFO=",
                                                               "TERMINFO_DIRS="};

constexpr const char* kTag = "Server.Terminal";

void trimLineEnd(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

int statusCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void readAvailable(int fd, std::string& output) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

}  // namespace

std::optional<std::string> environmentValue(const std::vector<std::string>& environment, std::string_view name) {
    for (const std::string& entry : environment) {
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

std::vector<std::string> muxEnvironment(const platform::UserProcessContext& user,
                                        const std::string& terminfoDirectory) {
    std::vector<std::string> environment;
    for (const std::string& entry : user.environment) {
        bool dropped = false;
        for (std::string_view prefix : kDroppedVariables) dropped = dropped || entry.starts_with(prefix);
        if (!dropped) environment.push_back(entry);
    }
    environment.push_back("TMUX_TMPDIR=" + muxTmpDirectoryFor(user.uid));
    environment.push_back("TERMINFO=" + terminfoDirectory);
    environment.push_back("TERMINFO_DIRS=" + terminfoDirectory + ":/etc/terminfo:/lib/terminfo:/usr/share/terminfo");
    return environment;
}

TerminalProcessResult runMuxCommand(const MuxTarget& target, const std::vector<std::string>& arguments,
                                    const platform::UserProcessContext& user, const std::string& terminfoDirectory,
                                    std::chrono::steady_clock::time_point deadline,
                                    const utils::thread_runtime::TaskHandle& cancel) {
    TerminalProcessResult result;
    if (!isPrivateRuntimeFolder(muxTmpDirectoryFor(user.uid), user.uid)) {
        ORVO_LOG_WARN(kTag) << "terminal orvo_mux command result=failed reason=runtime_folder_not_private uid="
                            << user.uid;
        result.error = EACCES;
        return result;
    }
    std::vector<std::string> argv = tmuxBaseArguments(target.config.string(), target.session);
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        result.error = errno;
        return result;
    }
    utils::detail::UniqueFd readEnd(pipeFds[0]);
    utils::detail::UniqueFd writeEnd(pipeFds[1]);
    utils::detail::UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    const platform::DescriptorPair descriptors[] = {{devNull.get(), 0}, {writeEnd.get(), 1}, {devNull.get(), 2}};
    std::error_code error;
    const std::string home = environmentValue(user.environment, "HOME").value_or("/");
    const int pid = platform::spawnProcess(target.program.string(), argv, muxEnvironment(user, terminfoDirectory), user,
                                           home, descriptors, error, false);
    writeEnd.reset();
    if (pid < 0) {
        result.error = error ? error.value() : EINVAL;
        return result;
    }
    for (;;) {
        readAvailable(readEnd.get(), result.output);
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            readAvailable(readEnd.get(), result.output);
            result.exitCode = statusCode(status);
            return result;
        }
        const bool cancelled = !cancel.empty() && cancel.isCancelled();
        if (cancelled || std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.error = cancelled ? 125 : 110;
            return result;
        }
        pollfd readable{readEnd.get(), POLLIN, 0};
        ::poll(&readable, 1, 10);
    }
}

std::optional<uint32_t> parseMuxServerPid(std::string_view output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.remove_suffix(1);
    if (output.empty() || output.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : output) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<MuxServerIdentity> readMuxServerIdentity(const MuxTarget& target,
                                                       const platform::UserProcessContext& user,
                                                       const std::string& terminfoDirectory,
                                                       std::chrono::steady_clock::time_point deadline,
                                                       const utils::thread_runtime::TaskHandle& cancel) {
    const TerminalProcessResult result = runMuxCommand(
        target, {"display-message", "-p", "-t", target.session, "#{pid}"}, user, terminfoDirectory, deadline, cancel);
    if (!result.succeeded()) return std::nullopt;
    const std::optional<uint32_t> pid = parseMuxServerPid(result.output);
    if (!pid) return std::nullopt;
    const std::optional<platform::ProcessStat> stat = platform::readProcessStat(*pid, user.uid);
    struct stat entry {};
    if (!stat || ::stat(("/proc/" + std::to_string(*pid)).c_str(), &entry) != 0 || entry.st_uid != user.uid) {
        return std::nullopt;
    }
    return MuxServerIdentity{*pid, stat->startTime};
}

std::vector<std::string> guardedKillArguments(const std::string& session, uint32_t serverPid) {
    return {"if-shell",
            "-F",
            "-t",
            session,
            "#{==:#{pid}," + std::to_string(serverPid) + "}",
            "kill-session -t " + session};
}

bool runMuxRenameSequence(const std::string& newName, const MuxRenameStep& step, std::string& error) {
    std::string oldName;
    if (!step("read_window_name", {}, &oldName, error)) return false;
    trimLineEnd(oldName);
    if (oldName.empty()) {
        error = "orvo_mux_rename_read_window_name_empty";
        return false;
    }
    if (!step("set_titles_string", {}, nullptr, error) || !step("set_titles", {}, nullptr, error) ||
        !step("rename_window", newName, nullptr, error)) {
        return false;
    }
    std::string readBack;
    std::string verifyError;
    const bool verified = step("verify_window_name", {}, &readBack, verifyError);
    trimLineEnd(readBack);
    if (verified && readBack == newName) return true;
    std::string rollbackError;
    step("rollback_window_name", oldName, nullptr, rollbackError);
    error = "orvo_mux_rename_verify_window_name_mismatch";
    ORVO_LOG_ERROR(kTag) << "terminal orvo_mux rename result=failed operation=rename_window_title "
                            "stage=verify_window_name category=output_mismatch";
    return false;
}

std::filesystem::path writeMuxConfig(const platform::UserProcessContext& user, bool clipboard) {
    const std::optional<std::string> home = environmentValue(user.environment, "HOME");
    if (!home || home->empty() || (*home)[0] != '/') return {};
    std::filesystem::path written;
    try {
        platform::runUserThread(user, [&] {
            const std::filesystem::path directory = std::filesystem::path(*home) / ".config" / "orvo" / "orvo-mux";
            std::error_code error;
            std::filesystem::create_directories(directory, error);
            if (error) return;
            std::string temporary = (directory / ".orvo-mux-XXXXXX").string();
            utils::detail::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
            if (!fd.valid()) return;
            const std::string text = std::string("set -g history-limit 50000\nset -g status off\n") +
                                     "set -g window-size latest\nset -s set-clipboard " +
                                     (clipboard ? "on" : "off") + "\n";
            size_t offset = 0;
            while (offset < text.size()) {
                const ssize_t n = ::write(fd.get(), text.data() + offset, text.size() - offset);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                offset += static_cast<size_t>(n);
            }
            const std::filesystem::path target = directory / "orvo-mux.conf";
            if (offset == text.size() && ::fchmod(fd.get(), 0600) == 0 &&
                ::rename(temporary.c_str(), target.c_str()) == 0) {
                written = target;
                return;
            }
            ::unlink(temporary.c_str());
        });
    } catch (const std::exception&) {
        return {};
    }
    return written;
}

}  // namespace host::business::terminal
