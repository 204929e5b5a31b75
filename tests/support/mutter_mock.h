#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"

namespace orvo_test {

struct MutterMockOptions {
    // Keys of the template's display state to replace, as a JSON object
    // (for example {"layout_mode": 2}); empty: its default (one monitor DP-1
    // at 1920x1080 in logical layout, scales 1, 1.25 and 2).
    std::string stateJson;
    // Initial switches, a JSON object such as {"ignore_apply": true}.
    std::string switchesJson;
    // Listen on a Wayland socket in the user's runtime folder (the
    // compositor the services are pinned to).
    bool waylandSocket = true;
    // Listen on a PipeWire socket there too.
    bool pipewireSocket = false;
    // The user's runtime folder (owned by the user, mode 0700); empty:
    // /run/user/<uid>.
    std::filesystem::path runtimeDirectory;
    // The session bus listens here (e.g. "<runtime>/bus"); empty: in the
    // bus's own folder.
    std::string busSocketPath;
    // Added to the mock's environment (an X11 session's DISPLAY, ...).
    std::map<std::string, std::optional<std::string>> environment;
    // Join the bus as root and only then become the test user, before
    // listening: the bus then names another user than the sockets do.
    bool busAsRoot = false;
};

// A stand-in compositor for the process's test user (ensureTestUser()): a
// private session bus run as that user and one process of that user
// (tests/support/mutter_mock.py)
// owning org.gnome.Mutter.DisplayConfig, RemoteDesktop and ScreenCast and
// listening on a Wayland socket in /run/user/<uid>. Socket names carry the
// test's pid, so parallel test programs do not meet. Root only.
//
//   MutterMock mutter;
//   if (!mutter.ok()) GTEST_SKIP() << mutter.error();
//   mutter.exportSession();  // XDG_SESSION_TYPE=wayland, the bus, the sockets
//   ... mutter.journal() lists every call the services took.
class MutterMock {
public:
    explicit MutterMock(const MutterMockOptions& options = {});
    ~MutterMock();
    MutterMock(const MutterMock&) = delete;
    MutterMock& operator=(const MutterMock&) = delete;

    bool ok() const { return mock_ != nullptr; }
    const std::string& error() const { return error_; }
    uid_t uid() const { return uid_; }
    pid_t pid() const { return mock_ ? mock_->pid() : -1; }
    DbusDaemon& bus() { return *bus_; }
    const std::filesystem::path& runtimeDirectory() const { return runtime_; }
    std::string waylandDisplay() const { return "wayland-orvo-" + std::to_string(::getpid()); }
    std::string pipewireRemote() const { return "pipewire-orvo-" + std::to_string(::getpid()); }

    // XDG_SESSION_TYPE=wayland, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS,
    // WAYLAND_DISPLAY and PIPEWIRE_REMOTE for this process, put back as they
    // were when the mock goes away.
    void exportSession() const;

    // One line per call: the method and its arguments ("RecordMonitor DP-1
    // cursor-mode=2", "NotifyKeyboardKeycode 30 true").
    std::vector<std::string> journal() const;
    void clearJournal() const;
    // `value` in gdbus syntax: "<true>", "<uint32 7>".
    bool setSwitch(const std::string& name, const std::string& value) const;
    bool setState(const std::string& json) const;
    // Ends the session bus (and with it the stand-in).
    void stopBus() {
        bus_.reset();
        mock_.reset();
    }
    // Calls a method of the mock's control interface (org.orvo.MutterMock).
    ProcessResult control(const std::string& method, const std::vector<std::string>& arguments = {}) const;

private:
    uid_t uid_ = 0;
    std::filesystem::path runtime_;
    std::unique_ptr<DbusDaemon> bus_;
    std::unique_ptr<BackgroundProcess> mock_;
    std::string error_;
    mutable std::vector<std::unique_ptr<ScopedEnvironment>> exported_;  // put back last first
};

// Every line of `journal` that starts with `prefix`.
std::vector<std::string> journalLines(const std::vector<std::string>& journal, const std::string& prefix);

}  // namespace orvo_test
