#include "server_core/business/terminal/terminal_environment_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>

#include "platform/process_launch/spawn_process_linux.h"
#include "platform/user_context.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "shared/terminal/terminal_names.h"

namespace host::business::terminal {
namespace {

using namespace std::chrono_literals;

constexpr auto kProbeDeadline = 3s;
constexpr const char* kBashProgram = "/bin/bash";
constexpr const char* kZshProgram = "/usr/bin/zsh";

bool isExecutable(const char* path) { return ::access(path, X_OK) == 0; }

// The version run of the probe: as the user, nothing inherited but
// /dev/null, killed when it outlives the deadline. Exit status, or none
// when it could not run or ran out of time.
std::optional<int> runVersionQuery(const std::filesystem::path& program, const platform::UserProcessContext& user) {
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) return std::nullopt;
    std::vector<std::string> environment = user.environment;
    environment.push_back("TMUX_TMPDIR=" + muxTmpDirectoryFor(user.uid));
    environment.push_back(std::string("TERMINFO=") + kMuxTerminfoDirectory);
    environment.push_back(std::string("TERMINFO_DIRS=") + kMuxTerminfoDirs);
    const std::array<platform::DescriptorPair, 3> descriptors{{{devNull, 0}, {devNull, 1}, {devNull, 2}}};
    std::error_code error;
    const int pid = platform::spawnProcess(program.string(), {"-V"}, environment, user, "", descriptors, error, true);
    ::close(devNull);
    if (pid < 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + kProbeDeadline;
    int status = 0;
    for (;;) {
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid) break;
        if (reaped < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

std::filesystem::path resolveOrvoMuxExecutable(const std::filesystem::path& configured) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(configured, error);
    if (error) return {};
    struct stat info {};
    if (::stat(canonical.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0 ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || ::access(canonical.c_str(), X_OK) != 0) {
        return {};
    }
    return canonical;
}

int probeTerminalEnvironment(const std::filesystem::path& muxExecutable) {
    if (muxExecutable.empty() || ::access(muxExecutable.c_str(), X_OK) != 0) return 1;
    std::error_code error;
    const std::optional<uid_t> owner = platform::getRuntimeDirectoryOwner(error);
    if (!owner) return 2;
    const std::optional<platform::UserProcessContext> user = platform::makeUserProcessContext(*owner, error);
    if (!user) return 2;
    const std::optional<int> status = runVersionQuery(muxExecutable, *user);
    if (!status) return 2;
    return *status == 0 ? 0 : 1;
}

TerminalEnvironmentStatus terminalEnvironmentStatus(int probeResult, bool loggedIn, bool locked) {
    if (probeResult == 2) return {6, "environment_check_failed"};
    if (probeResult == 1) return {5, "terminal_component_unavailable"};
    if (!loggedIn) return {3, "device_not_logged_in"};
    if (locked) return {2, "device_locked"};
    return {0, "ok"};
}

qz_pb::Message makeCheckEnvResponse(std::int64_t requestId, const TerminalEnvironmentStatus& status) {
    qz_pb::Message message;
    qz_pb::RpcResponse* response = message.mutable_rpc_response();
    response->mutable_response_header()->set_request_id(requestId);
    qz_pb::CheckEnvResp* answer = response->mutable_terminal_check_env_resp();
    answer->set_code(status.code);
    answer->set_message(status.text);
    return message;
}

bool isPtyAvailable() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    const bool ok = ::grantpt(master) == 0 && ::unlockpt(master) == 0;
    ::close(master);
    return ok;
}

bool isShellAllowed(std::string_view shell) { return shell == "bash" || shell == "zsh"; }

std::optional<std::string> chooseShell(const std::optional<std::string>& requested) {
    if (requested) {
        if (*requested == "zsh" && isExecutable(kZshProgram)) return std::string("zsh");
        if (*requested == "bash" && isExecutable(kBashProgram)) return std::string("bash");
        return std::nullopt;
    }
    if (isExecutable(kBashProgram)) return std::string("bash");
    if (isExecutable(kZshProgram)) return std::string("zsh");
    return std::nullopt;
}

}  // namespace host::business::terminal
