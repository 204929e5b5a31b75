#pragma once

// The only way the server touches the interactive desktop: open capture
// targets (an X server monitor or a Mutter screen-cast stream), inject input
// into them, hear when a target or the whole desktop goes away, and observe
// the mouse cursor.
//
// Threading: every operation may be called from any thread. Each back-end
// runs its work on its own worker thread ("Desktop.Native", a GLib main
// loop) while the caller waits, with no time-out; called from that worker it
// runs inline. `desktopChanged` is emitted on the main runner handed to the
// factory, never on the worker. Failures are std::error_code values of the
// generic category holding errno numbers.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/task_runner.h"

namespace platform {

// One opened target. The record does not close `pipeWireFd`: whoever holds
// the record owns the descriptor.
struct LinuxControlScreen {
    std::int32_t sourceId = -1;  // monitor index (shared memory) or PipeWire node id
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool pipeWireStream = false;
    std::int32_t pipeWireFd = -1;
};

enum class LinuxControlInputType : std::int32_t {
    Key = 0,
    LockState = 1,
    Button = 2,
    MoveAbsolute = 3,
    MoveRelative = 4,
    Scroll = 5,
};

// One input action. `code` is a Windows virtual key (Key, LockState) or an
// X11 button number (1 left, 2 middle, 3 right, 8 back, 9 forward).
struct LinuxControlInput {
    std::int32_t type = 0;  // a LinuxControlInputType value
    std::int32_t code = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool pressed = false;
    std::optional<bool> lockState;  // the lock state a lock key's event must leave behind
};

// Empty target: the whole desktop connection is gone (ECONNRESET); a named
// target vanished or changed geometry (ENODEV).
struct LinuxDesktopChange {
    std::string target;
    std::error_code error;
};

// The cursor as one producer last saw it. Images are BGRA, rows packed.
struct LinuxCursorSnapshot {
    std::string bgra;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t hotspotX = 0;
    std::uint32_t hotspotY = 0;
    std::int64_t x = -1;
    std::int64_t y = -1;
    std::uint64_t serial = 0;
    std::optional<bool> visible;

    bool operator==(const LinuxCursorSnapshot&) const = default;
};

using LinuxCursorCallback = std::function<void(LinuxCursorSnapshot)>;

// `target` names a screen by its output or connector name (UTF-8); empty
// means "no particular target" as each operation says.
class ILinuxDesktopAccess {
public:
    virtual ~ILinuxDesktopAccess() = default;

    // True with the record filled and `error` clear when the target is open
    // for capture and input; a PipeWire descriptor in the record passes to
    // the caller.
    virtual bool open(LinuxControlScreen& screen, std::error_code& error, std::string_view target) = 0;
    // True when delivered, or dropped without effect (release of something
    // never pressed, the press of a lock key that carries a lock state).
    virtual bool inject(const LinuxControlInput& input, std::string_view target) = 0;
    // True when the whole text was delivered.
    virtual bool injectText(std::string_view text, std::string_view target) = 0;
    virtual bool isOpen(std::string_view target) = 0;
    // Empty target: every held key and button is released.
    virtual void releaseInputs(std::string_view target) = 0;
    // Empty target: everything the back-end holds.
    virtual void close(std::string_view target) = 0;
    // The callback runs on the main runner with each changed snapshot.
    virtual bool startCursorObservation(LinuxCursorCallback callback, std::error_code& error) = 0;
    // No callback call happens once this returns.
    virtual void stopCursorObservation() = 0;
    virtual void setNotificationsEnabled(bool enabled) = 0;

    utils::Signal<LinuxDesktopChange> desktopChanged;
};

// Empty when a process of a user belongs to the desktop session served.
using SessionProcessCheck = std::function<std::error_code(int pid, unsigned int uid)>;

// Picks the back-end from XDG_SESSION_TYPE ("x11" or "wayland") and, on X11,
// ZRB_LINUX_X11_CAPTURE_BACKEND ("xshm", the default, or "mutter"). Empty
// when no back-end fits or the check is empty. Throws std::system_error when
// the back-end's worker thread cannot start.
std::unique_ptr<ILinuxDesktopAccess> createLinuxDesktopAccess(unsigned int desktopUid,
                                                              SessionProcessCheck sessionProcessCheck,
                                                              utils::thread_runtime::ITaskRunner& mainRunner);

namespace detail {

std::unique_ptr<ILinuxDesktopAccess> createX11DesktopAccess(unsigned int desktopUid,
                                                            SessionProcessCheck sessionProcessCheck,
                                                            utils::thread_runtime::ITaskRunner& mainRunner,
                                                            bool useMutterBridge);

// The Mutter back-end; `remoteDesktop` false opens screen casts only.
// `x11DisplayName` names the X display whose outputs a bridge opens.
std::unique_ptr<ILinuxDesktopAccess> createMutterDesktopAccess(unsigned int desktopUid,
                                                               SessionProcessCheck sessionProcessCheck,
                                                               utils::thread_runtime::ITaskRunner& mainRunner,
                                                               bool remoteDesktop, std::string x11DisplayName);

}  // namespace detail

}  // namespace platform
