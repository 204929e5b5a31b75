#pragma once

#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orvo_test {

struct DbusDaemonOptions {
    // Run the daemon as this user (setpriv), e.g. a user's session bus.
    std::optional<uid_t> user;
    // Listen here instead of a socket in the daemon's own directory.
    std::string socketPath;
    // A folder of activation (.service) files, so that StartServiceByName
    // knows the names in it.
    std::string serviceDirectory;
};

// A private dbus-daemon (system or session type) on a socket in its own
// temporary directory, with a policy that lets everyone own and call
// everything. Killed when the object goes away. Not thread-safe.
//
//   DbusDaemon bus(DbusDaemon::Kind::System);
//   if (!bus.ok()) GTEST_SKIP() << bus.error();
//   bus.exportAddress();  // DBUS_SYSTEM_BUS_ADDRESS for this process, until bus goes away
//   auto logind = bus.startMock({"--template", "logind"}, "org.freedesktop.login1");
//   bus.call("org.freedesktop.login1", "/org/freedesktop/login1",
//            "org.freedesktop.DBus.Mock.AddSession", {"c1", "seat0", "1000", "alice", "true"});
class DbusDaemon {
public:
    enum class Kind { System, Session };

    explicit DbusDaemon(Kind kind);
    DbusDaemon(Kind kind, const DbusDaemonOptions& options);
    ~DbusDaemon();
    DbusDaemon(const DbusDaemon&) = delete;
    DbusDaemon& operator=(const DbusDaemon&) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    const std::string& address() const { return address_; }
    // The daemon's process (a test may stop it to make the bus fall silent).
    pid_t pid() const { return pid_; }
    // The variable a client of this kind of bus reads.
    const char* addressVariable() const;
    // Sets that variable in this process; put back as it was when the object
    // goes away.
    void exportAddress() const;

    // Starts python3-dbusmock (the system interpreter, which has it) with
    // `arguments` on this bus and waits until `busName` has an owner. Empty
    // when it did not come up. `options` may run it as another user and add
    // to its environment.
    std::unique_ptr<BackgroundProcess> startMock(const std::vector<std::string>& arguments,
                                                 const std::string& busName, const DbusDaemonOptions& options = {},
                                                 const ProcessOptions& process = {});

    // `gdbus call` on this bus; the arguments are in gdbus's text syntax.
    ProcessResult call(const std::string& destination, const std::string& objectPath,
                       const std::string& method, const std::vector<std::string>& arguments = {}) const;

    // org.freedesktop.DBus.Mock.UpdateProperties on a mock object; `properties`
    // is a dictionary in gdbus syntax, e.g. "{'Type': <'x11'>}".
    ProcessResult updateProperties(const std::string& busName, const std::string& objectPath,
                                   const std::string& interface, const std::string& properties) const;
    // A logind mock session of the given type with the properties a desktop
    // session has (Display, Leader, TimestampMonotonic, ...). Returns its path.
    std::string addLogindSession(const std::string& id, const std::string& seat, uid_t uid, const std::string& user,
                                 bool active, const std::string& extraProperties) const;
    bool waitForName(const std::string& busName,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const;

private:
    Kind kind_;
    TempDir dir_{"orvo-dbus-"};
    std::string address_;
    std::string error_;
    int pid_ = -1;
    mutable std::optional<ScopedEnvironment> exported_;
};

// A private session bus for this process when it has none
// (DBUS_SESSION_BUS_ADDRESS unset), its address exported until it goes away;
// null when it has one. A Qt or GLib program on an X display without a session bus
// autolaunches one through dbus-launch, which outlives the program until it
// notices the display gone. The caller checks ok().
std::unique_ptr<DbusDaemon> sessionBusUnlessSet();

}  // namespace orvo_test
