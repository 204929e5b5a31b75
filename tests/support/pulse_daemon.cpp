/*
 * Starts a PulseAudio daemon that detaches itself, then polls its pid file and asks it for `info`
 * until it answers. pid_ is set only at that point, so ok(), which tests it, and stopDaemon(),
 * which signals it, both depend on startup having got that far; the failure exits leave it at -1
 * and put the reason in error_. Destruction stops the daemon first, then restores the environment,
 * and the temporary folder goes last as a member.
 */
#include "tests/support/pulse_daemon.h"

#include "tests/support/process_runtime_folder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace orvo_test {

PulseDaemon::PulseDaemon() : PulseDaemon(Options{}) {}

PulseDaemon::PulseDaemon(const Options& options) {
    // pactl, and the clients of the code under test once this daemon is
    // gone, find their own runtime folder instead of making one in /tmp.
    keepProcessRuntimeFolder();
    home_ = dir_.path() / "home";
    runtimeDir_ = options.runtimeDir.empty() ? dir_.path() / "runtime" : options.runtimeDir;
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(runtimeDir_);
    // create_directories leaves the mode to the umask, and a folder passed in the options may
    // exist already, so the mode is set explicitly.
    chmod(runtimeDir_.c_str(), 0700);

    std::vector<std::string> argv;
    if (options.user) {
        const passwd* entry = getpwuid(*options.user);
        if (entry == nullptr) {
            error_ = "unknown user for pulseaudio";
            return;
        }
        // The user must reach its home and runtime folders below ours.
        chmod(dir_.path().c_str(), 0755);
        chown(home_.c_str(), *options.user, entry->pw_gid);
        chown(runtimeDir_.c_str(), *options.user, entry->pw_gid);
        // This only starts the command line: the loop below appends the pulseaudio words, so
        // without a user argv begins with pulseaudio itself.
        argv = {"setpriv", "--reuid=" + std::to_string(*options.user),
                "--regid=" + std::to_string(entry->pw_gid), "--clear-groups"};
    }
    // -n skips the default startup script, leaving just the two modules loaded here. The null
    // sink's module name and argument form one word because PulseAudio splits them itself.
    for (const char* word : {"pulseaudio", "--daemonize=yes", "--system=false", "--exit-idle-time=-1",
                             "--disallow-exit", "-n", "--load=module-null-sink sink_name=test_sink",
                             "--load=module-native-protocol-unix", "--use-pid-file=yes", "--log-target=stderr"})
        argv.emplace_back(word);

    ProcessOptions process;
    process.environment["HOME"] = home_.string();
    process.environment["XDG_RUNTIME_DIR"] = runtimeDir_.string();
    process.environment["XDG_CONFIG_HOME"] = configHome().string();
    process.environment["PULSE_SERVER"] = std::nullopt;
    process.environment["PULSE_COOKIE"] = std::nullopt;
    process.timeout = std::chrono::milliseconds(15000);
    ProcessResult result = runProcess(argv, process);
    if (result.exitCode != 0) {
        error_ = "pulseaudio did not start: " + result.err;
        return;
    }
    const auto pidFile = runtimeDir_ / "pulse" / "pid";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The pid file alone does not prove that the socket answers, hence the pactl call, which is
    // skipped while the file is missing or empty. The deadline is checked between rounds only: a
    // pactl started at 9.9 s may still use its own 10 s timeout.
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = std::filesystem::exists(pidFile) ? readFile(pidFile) : "";
        if (!text.empty() && pactl({"info"}).exitCode == 0) {
            pid_ = std::atoi(text.c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "pulseaudio did not answer";
}

// The scopes are popped from the back by hand because a vector does not promise the order in which
// it destroys its elements.
PulseDaemon::~PulseDaemon() {
    stopDaemon();
    while (!exported_.empty()) exported_.pop_back();
}

void PulseDaemon::stopDaemon() {
    // The daemon forked away from us: signal it and wait until it is gone so
    // that the runtime folder can be removed.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Signal 0 delivers nothing and only tests whether the process exists; waitpid would not work,
    // as the detached daemon is not our child.
    while (kill(pid_, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (kill(pid_, 0) == 0) kill(pid_, SIGKILL);
}

void PulseDaemon::exportEnvironment() {
    const std::pair<const char*, std::string> values[] = {{"XDG_RUNTIME_DIR", runtimeDir_.string()},
                                                          {"HOME", home_.string()},
                                                          {"PULSE_SERVER", server()},
                                                          {"PULSE_COOKIE", cookiePath().string()}};
    for (const auto& [name, value] : values) exported_.push_back(std::make_unique<ScopedEnvironment>(name, value));
}

ProcessResult PulseDaemon::pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"pactl", "--server=" + server()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.environment["PULSE_COOKIE"] = cookiePath().string();
    options.environment["HOME"] = home_.string();
    options.timeout = std::chrono::milliseconds(10000);
    return runProcess(argv, options);
}

}  // namespace orvo_test
