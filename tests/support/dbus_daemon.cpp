/*
 * Starts a private dbus-daemon for a test, points clients at it and ends it again. The constructor
 * writes a configuration file, runs the daemon through runProcess and keeps the address and
 * process id it prints; a process id above zero is what marks a started bus. Mocks and gdbus calls
 * are child processes that are handed that address directly, so they work whether or not it has
 * been exported. Calls on the bus need a successful start first.
 */
#include "tests/support/dbus_daemon.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvo_test {

namespace {

// Without the allow rules dbus-daemon would refuse name ownership and messages, and other users
// could not connect. An empty `services` leaves the servicedir element out altogether.
std::string configText(DbusDaemon::Kind kind, const std::filesystem::path& socket, const std::string& services) {
    std::ostringstream text;
    text << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         << "<busconfig>\n"
         << "  <type>" << (kind == DbusDaemon::Kind::System ? "system" : "session") << "</type>\n"
         << "  <listen>unix:path=" << socket.string() << "</listen>\n"
         << "  <auth>EXTERNAL</auth>\n"
         << (services.empty() ? std::string() : "  <servicedir>" + services + "</servicedir>\n")
         << "  <policy context=\"default\">\n"
         << "    <allow user=\"*\"/>\n"
         << "    <allow own=\"*\"/>\n"
         << "    <allow send_destination=\"*\"/>\n"
         << "    <allow receive_sender=\"*\"/>\n"
         << "  </policy>\n"
         << "</busconfig>\n";
    return text.str();
}

// Whether `pid` runs: an ended daemon may stay a zombie until its new
// parent reaps it. Read with read(2): a daemon that ends between the open
// and the read makes the read fail (ESRCH), which a file stream's buffer
// throws from, ending the test program.
bool running(int pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Once a process has been reaped its /proc entry is gone and the open fails.
    if (fd < 0) return false;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return false;
    const std::string text(buffer, static_cast<std::size_t>(n));
    // The command name stands in parentheses and may itself hold ')' or spaces, so the last ')' is
    // sought; the state letter comes two characters later. In "42 (dbus-daemon) S 1" end is 15 and
    // text[17] is 'S', so the process counts as running.
    const auto end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z';
}

}  // namespace

DbusDaemon::DbusDaemon(Kind kind) : DbusDaemon(kind, DbusDaemonOptions{}) {}

DbusDaemon::DbusDaemon(Kind kind, const DbusDaemonOptions& daemonOptions) : kind_(kind) {
    // Tests connect as other users too (threads that took a user's identity).
    chmod(dir_.path().c_str(), 0755);
    const std::filesystem::path socket =
        daemonOptions.socketPath.empty() ? dir_.path() / "bus" : std::filesystem::path(daemonOptions.socketPath);
    const auto config = dir_.writeFile("bus.conf", configText(kind, socket, daemonOptions.serviceDirectory));
    // A daemon started through setpriv reads this file as the other user, so others need read
    // permission.
    chmod(config.c_str(), 0644);
    // A daemon run as another user binds its socket in this directory.
    if (daemonOptions.user && daemonOptions.socketPath.empty()) {
        // A group of -1 leaves the directory's group as it is.
        [[maybe_unused]] const int owned = chown(dir_.path().c_str(), *daemonOptions.user, static_cast<gid_t>(-1));
    }
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(10000);
    std::vector<std::string> argv;
    // setpriv changes identity and then executes the rest of argv, so its words must come first.
    // The user's number serves as the group id too: 1000 gives --reuid=1000 --regid=1000.
    if (daemonOptions.user) {
        const std::string id = std::to_string(*daemonOptions.user);
        argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    // With --fork the started process exits once the daemon is in the background, which lets
    // runProcess return while the bus lives on. The address and process id go to descriptor 1,
    // where runProcess collects them.
    for (const std::string& argument : {std::string("dbus-daemon"), "--config-file=" + config.string(),
                                        std::string("--fork"), std::string("--print-address=1"),
                                        std::string("--print-pid=1")}) {
        argv.push_back(argument);
    }
    ProcessResult result = runProcess(argv, options);
    std::istringstream lines(result.out);
    std::string address, pid;
    std::getline(lines, address);
    std::getline(lines, pid);
    // A time-out lands here too, as its exit code is -1. Returning early leaves pid_ at -1, so
    // ok() is false and the destructor has nothing to end.
    if (result.exitCode != 0 || address.empty() || pid.empty()) {
        error_ = "dbus-daemon did not start: " + result.err;
        return;
    }
    address_ = address;
    pid_ = std::atoi(pid.c_str());
}

DbusDaemon::~DbusDaemon() {
    // This guard matters beyond skipping work: kill() with -1 signals every process the caller may
    // signal, and with 0 its whole process group.
    if (pid_ <= 0) return;
    // The daemon forked away from us, so it is not our child: no waitpid,
    // but it must be gone before its folder is removed (it unlinks its
    // socket there as it ends).
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms, so a daemon that ends promptly costs little; one that ignores SIGTERM for
    // 10 seconds gets SIGKILL below.
    while (running(pid_) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (running(pid_)) kill(pid_, SIGKILL);
}

const char* DbusDaemon::addressVariable() const {
    return kind_ == Kind::System ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
}

// The first call creates the ScopedEnvironment that holds the earlier value. Later calls only set
// the variable again, so that earlier value is still the one put back. This happens after the
// destructor's body, when the daemon has been told to end.
void DbusDaemon::exportAddress() const {
    if (exported_) {
        setenv(addressVariable(), address_.c_str(), 1);
    } else {
        exported_.emplace(addressVariable(), address_);
    }
}

std::unique_ptr<DbusDaemon> sessionBusUnlessSet() {
    const char* current = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A variable set to an empty string counts as unset.
    if (current != nullptr && *current != '\0') return nullptr;
    auto bus = std::make_unique<DbusDaemon>(DbusDaemon::Kind::Session);
    // A bus that failed to start is still returned, unexported, so that the caller can read its
    // error().
    if (bus->ok()) bus->exportAddress();
    return bus;
}

// Of `mockOptions` only `user` is used here; the environment and other process settings come from
// `process`.
std::unique_ptr<BackgroundProcess> DbusDaemon::startMock(const std::vector<std::string>& arguments,
                                                         const std::string& busName,
                                                         const DbusDaemonOptions& mockOptions,
                                                         const ProcessOptions& process) {
    std::vector<std::string> argv;
    if (mockOptions.user) {
        const std::string id = std::to_string(*mockOptions.user);
        argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    for (const char* word : {"/usr/bin/python3", "-m", "dbusmock"}) argv.push_back(word);
    argv.push_back(kind_ == Kind::System ? "--system" : "--session");
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options = process;
    // Set after copying the caller's options, so this bus's address replaces any entry they had
    // for the variable.
    options.environment[addressVariable()] = address_;
    auto mock = std::make_unique<BackgroundProcess>(argv, options);
    // On failure the unique_ptr goes out of scope, which also kills the mock process.
    if (!waitForName(busName)) return nullptr;
    return mock;
}

// Each call is a new gdbus process with its own connection, run as the test's user. A refused call
// shows as a non-zero exitCode with the message in err.
ProcessResult DbusDaemon::call(const std::string& destination, const std::string& objectPath,
                               const std::string& method, const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"gdbus", "call", "--address", address_, "--dest", destination,
                                     "--object-path", objectPath, "--method", method};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(10000);
    return runProcess(argv, options);
}

ProcessResult DbusDaemon::updateProperties(const std::string& busName, const std::string& objectPath,
                                           const std::string& interface, const std::string& properties) const {
    return call(busName, objectPath, "org.freedesktop.DBus.Mock.UpdateProperties", {interface, properties});
}

// Needs a mock that owns org.freedesktop.login1 and offers AddSession, such as the logind
// template. An id of "c1" yields /org/freedesktop/login1/session/c1; an empty result means
// AddSession failed.
std::string DbusDaemon::addLogindSession(const std::string& id, const std::string& seat, uid_t uid,
                                         const std::string& user, bool active,
                                         const std::string& extraProperties) const {
    const ProcessResult added = call("org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.DBus.Mock.AddSession",
                                     {id, seat, std::to_string(uid), user, active ? "true" : "false"});
    if (added.exitCode != 0) return {};
    const std::string path = "/org/freedesktop/login1/session/" + id;
    if (!extraProperties.empty()) updateProperties("org.freedesktop.login1", path, "org.freedesktop.login1.Session",
                                                   extraProperties);
    return path;
}

// The deadline is checked between calls, so a slow call can carry the wait past `timeout`, and a
// zero timeout returns false without asking.
bool DbusDaemon::waitForName(const std::string& busName, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        ProcessResult result = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus.NameHasOwner", {busName});
        // gdbus prints the reply as "(true,)" or "(false,)", so a search for the word is enough. A
        // failed call has no such output and is retried.
        if (result.out.find("true") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
}

}  // namespace orvo_test
