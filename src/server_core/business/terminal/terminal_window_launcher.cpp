#include "server_core/business/terminal/terminal_window_launcher.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process_launch/spawn_process_linux.h"

namespace host::business::terminal {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::array<const char*, 6> kProgramNames = {"x-terminal-emulator", "xdg-terminal", "ptyxis",
                                                      "gnome-terminal",      "konsole",      "deepin-terminal"};
constexpr std::array<const char*, 2> kGnomeTerminalServers = {"/usr/libexec/gnome-terminal-server",
                                                              "/usr/lib/gnome-terminal/gnome-terminal-server"};
constexpr const char* kGdbus = "/usr/bin/gdbus";
constexpr const char* kApplicationIdPrefix = "org.zrb.Terminal.t";
constexpr std::array<std::string_view, 15> kDeepinOptions = {
    "-e", "--execute",    "-h", "--help",        "-v",          "--version", "-w",          "--work-directory",
    "-q", "--quake-mode", "-m", "--window-mode", "--keep-open", "-C",        "--run-script"};
constexpr std::array<std::string_view, 6> kManagedPrefixes = {
    "LD_LIBRARY_PATH=", "PIPEWIRE_MODULE_DIR=", "PIPEWIRE_CONFIG_PREFIX=",
    "SPA_PLUGIN_DIR=",  "GDK_BACKEND=",         "QT_QPA_PLATFORM="};

bool isKnownKind(const std::string& kind) {
    return kind == "ptyxis" || kind == "konsole" || kind == "gnome-terminal" || kind == "deepin-terminal";
}

bool onlyRootMayChange(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_uid == 0 && (st.st_mode & 022) == 0;
}

bool isElfProgram(const fs::path& path) {
    if (::access(path.c_str(), X_OK) != 0) return false;
    std::ifstream in(path, std::ios::binary);
    std::array<char, 4> magic{};
    return in.read(magic.data(), magic.size()) && magic == std::array<char, 4>{'\x7f', 'E', 'L', 'F'};
}

std::vector<std::string> launchEnvironment(const std::vector<std::string>& userEnvironment) {
    std::vector<std::string> environment;
    for (const std::string& entry : userEnvironment) {
        if (!isLauncherManagedVariable(entry)) environment.push_back(entry);
    }
    environment.push_back("GDK_BACKEND=x11");
    environment.push_back("QT_QPA_PLATFORM=xcb");
    return environment;
}

bool stopped(Clock::time_point deadline, const std::function<bool()>& cancelRequested) {
    return Clock::now() >= deadline || (cancelRequested && cancelRequested());
}

pid_t start(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const platform::UserProcessContext& user,
            const std::string& workingDirectory, bool killWithParent, std::error_code& error) {
    return platform::spawnProcess(program, arguments, environment, user, workingDirectory, {}, error, killWithParent);
}

// gnome-terminal's private server owns the windows; gdbus tells when it has
// taken its application id on the session bus.
bool startGnomeTerminalServer(const TerminalEmulatorCandidate& candidate, const std::string& applicationId,
                              const std::vector<std::string>& environment, const platform::UserProcessContext& user,
                              Clock::time_point deadline, const std::function<bool()>& cancelRequested, pid_t& server,
                              std::error_code& error) {
    server = start(candidate.serverExecutable, {"--app-id=" + applicationId}, environment, user, "", false, error);
    if (server < 0) return false;
    pid_t gdbus =
        start(kGdbus, {"wait", "--session", "--timeout", "5", applicationId}, environment, user, "", true, error);
    if (gdbus < 0) {
        reapProcess(server, 0ms);
        return false;
    }
    while (!stopped(deadline, cancelRequested)) {
        int status = 0;
        const pid_t reaped = ::waitpid(gdbus, &status, WNOHANG);
        if (reaped < 0 && errno == EINTR) continue;
        if (reaped == gdbus && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
        if (reaped != 0) {
            gdbus = -1;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    reapProcess(gdbus, 0ms);
    reapProcess(server, 0ms);
    error = std::error_code(ETIMEDOUT, std::generic_category());
    return false;
}

}  // namespace

std::string resolveTrustedSystemExecutable(const std::string& path) {
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    if (error) return {};
    const std::string text = canonical.string();
    if (text.size() < 5 || !(text.starts_with("/usr/") || text.starts_with("/bin/"))) return {};
    for (fs::path current = canonical;; current = current.parent_path()) {
        if (!onlyRootMayChange(current)) return {};
        if (current == current.root_path()) break;
    }
    return isElfProgram(canonical) ? text : std::string();
}

std::vector<TerminalEmulatorCandidate> discoverTerminalEmulators() {
    std::vector<TerminalEmulatorCandidate> candidates;
    for (const char* name : kProgramNames) {
        std::error_code error;
        fs::path path = fs::path("/usr/bin") / name;
        if (!fs::exists(path, error)) path = fs::path("/bin") / name;
        const fs::path canonical = fs::canonical(path, error);
        std::string program = resolveTrustedSystemExecutable(path.string());
        std::string kind = program.empty() ? std::string() : fs::path(program).filename().string();
        if (program.empty() && !error &&
            (canonical == "/usr/bin/gnome-terminal" || canonical == "/usr/bin/gnome-terminal.wrapper")) {
            program = resolveTrustedSystemExecutable("/usr/bin/gnome-terminal.real");
            kind = "gnome-terminal";
        } else if (kind == "gnome-terminal.real") {
            kind = "gnome-terminal";
        }
        if (program.empty() || !isKnownKind(kind)) continue;
        const bool listed = std::any_of(candidates.begin(), candidates.end(),
                                        [&](const TerminalEmulatorCandidate& c) { return c.executable == program; });
        if (listed) continue;
        std::string server = program;
        if (kind == "gnome-terminal") {
            server.clear();
            for (const char* location : kGnomeTerminalServers) {
                if (server.empty()) server = resolveTrustedSystemExecutable(location);
            }
            if (server.empty() || resolveTrustedSystemExecutable(kGdbus).empty()) continue;
        }
        candidates.push_back({program, server, kind});
    }
    return candidates;
}

bool isLauncherManagedVariable(std::string_view entry) {
    return std::any_of(kManagedPrefixes.begin(), kManagedPrefixes.end(),
                       [&](std::string_view prefix) { return entry.starts_with(prefix); });
}

bool collidesWithDeepinTerminalOptions(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return std::find(kDeepinOptions.begin(), kDeepinOptions.end(), argument) != kDeepinOptions.end();
    });
}

TerminalLaunchResult launchTerminalWindow(const TerminalEmulatorCandidate& candidate, const std::string& bridgePath,
                                          const std::vector<std::string>& bridgeArguments, const std::string& marker,
                                          const std::vector<std::string>& privateEnvironment,
                                          const platform::UserProcessContext& userContext,
                                          std::chrono::steady_clock::time_point deadline,
                                          const std::function<bool()>& cancelRequested, std::error_code& error) {
    error.clear();
    const auto fail = [&](int code) {
        error = std::error_code(code, std::generic_category());
        return TerminalLaunchResult{};
    };
    const fs::path bridge(bridgePath);
    if (marker.empty() || !bridge.has_root_directory() || candidate.executable.empty() ||
        candidate.serverExecutable.empty()) {
        return fail(EINVAL);
    }
    if (resolveTrustedSystemExecutable(candidate.executable) != candidate.executable ||
        resolveTrustedSystemExecutable(candidate.serverExecutable) != candidate.serverExecutable) {
        return fail(EINVAL);  // replaced or moved since it was found
    }
    if (stopped(deadline, cancelRequested)) return fail(ECANCELED);
    std::vector<std::string> environment = launchEnvironment(userContext.environment);
    environment.insert(environment.end(), privateEnvironment.begin(), privateEnvironment.end());
    const std::string bridgeDirectory = bridge.parent_path().string();

    std::vector<std::string> arguments;
    pid_t server = -1;
    if (candidate.kind == "ptyxis") {
        arguments = {"--standalone", "--"};
    } else if (candidate.kind == "konsole") {
        arguments = {"--separate", "-p", "tabtitle=%w", "-e"};
    } else if (candidate.kind == "deepin-terminal") {
        if (bridgePath.find_first_of("\"'") != std::string::npos ||
            collidesWithDeepinTerminalOptions(bridgeArguments)) {
            return fail(EINVAL);
        }
        arguments = {"-w", bridgeDirectory, "-e"};
    } else if (candidate.kind == "gnome-terminal") {
        std::string applicationId = kApplicationIdPrefix + marker;
        std::erase(applicationId, '-');
        if (!startGnomeTerminalServer(candidate, applicationId, environment, userContext, deadline, cancelRequested,
                                      server, error)) {
            return {};
        }
        arguments = {"--app-id=" + applicationId, "--window", "--role=" + marker, "--title=" + marker, "--wait", "--"};
    } else {
        return fail(EINVAL);
    }
    if (stopped(deadline, cancelRequested)) {
        reapProcess(server, 0ms);
        return fail(ECANCELED);
    }
    const fs::path root = bridge.parent_path().parent_path();
    arguments.insert(arguments.end(), {"/usr/bin/env", "PIPEWIRE_MODULE_DIR=" + (root / "lib/pipewire-0.3").string(),
                                       "PIPEWIRE_CONFIG_PREFIX=" + (root / "share/pipewire").string(),
                                       "SPA_PLUGIN_DIR=" + (root / "lib/spa-0.2").string(), bridgePath});
    arguments.insert(arguments.end(), bridgeArguments.begin(), bridgeArguments.end());
    const pid_t emulator =
        start(candidate.executable, arguments, environment, userContext, bridgeDirectory, false, error);
    if (emulator < 0) {
        reapProcess(server, 0ms);
        return {};
    }
    return {true, emulator, server};
}

void reapProcess(pid_t& pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    const auto deadline = Clock::now() + grace;
    for (;;) {
        const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno != EINTR)) break;
        if (reaped == 0 && Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (reaped == 0) std::this_thread::sleep_for(10ms);
    }
    pid = -1;
}

}  // namespace host::business::terminal
