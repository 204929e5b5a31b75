// The X11 desktop access: one X connection of its own to the session's
// display, XTest (loaded at run time) for input, XKB key names for the key
// table, RandR monitors as targets, a watch on the connection for vanished
// monitors and a lost server, and an XFixes cursor poll. In bridge mode the
// screens are captured through a Mutter screen cast while input stays here.
//
// Everything below runs on the context's worker thread; the public
// operations carry their work there and wait.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop_access/desktop_access_context.h"
#include "platform/desktop_access/linux_desktop_access.h"
#include "platform/desktop_access/text_to_key_strokes.h"
#include "platform/desktop_access/virtual_key_table.h"
#include "platform/desktop_access/x11_log_facts.h"
#include "platform/trapped_x11_display.h"
#include "utils/log/log.h"

namespace platform {
namespace {

constexpr const char* kTag = "";
constexpr unsigned long kNow = 0;  // XTest delay: CurrentTime
// About 30 polls a second. pollCursorNative compares each image with the last one, so a still
// cursor costs a server round trip per tick but posts nothing to the main runner.
constexpr guint kCursorPollMs = 33;

using XTestQueryExtensionFn = Bool (*)(Display*, int*, int*, int*, int*);
using XTestFakeKeyEventFn = int (*)(Display*, unsigned int, Bool, unsigned long);
using XTestFakeButtonEventFn = int (*)(Display*, unsigned int, Bool, unsigned long);
using XTestFakeMotionEventFn = int (*)(Display*, int, int, int, unsigned long);
using XTestFakeRelativeMotionEventFn = int (*)(Display*, int, int, unsigned long);

std::error_code genericError(int value) { return {value, std::generic_category()}; }

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Makes ":0.0" and ":0" compare equal, because screen 0 is the default when the name gives none.
// Another screen number is kept, so ":0.1" stays different from ":0".
std::string withoutScreenSuffix(std::string name) {
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, ".0") == 0) name.resize(name.size() - 2);
    return name;
}

// Latin-1 keysyms have the same value as their code point, and a Unicode keysym is 0x01000000 plus
// the code point: 0x010020AC gives U+20AC. Other keysyms give nothing, for example XK_Return
// (0xFF0D), so layoutKey never matches a character against them.
std::optional<char32_t> keysymCharacter(KeySym keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return char32_t(keysym);
    if ((keysym & 0xFF000000) == 0x01000000) return char32_t(keysym & 0x00FFFFFF);
    return std::nullopt;
}

// What was true of a monitor when it was opened: its rectangle in root window pixels and its RandR
// name atom. dispatchWatch compares the live monitors with it, and absolute moves are checked
// against the size and shifted by x and y. bridgeTarget is empty unless the screen was opened
// through the bridge.
struct OpenScreen {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t monitorName = 0;
    std::string bridgeTarget;
};

class X11DesktopAccess;

// GLib allocates the whole struct from the size given to g_source_new and hands the callbacks a
// GSource pointer. The source member must stay first, or the casts back to ConnectionWatch in the
// callbacks would be wrong. The owner pointer is not counted, so the source has to be destroyed
// before the access goes away.
struct ConnectionWatch {
    GSource source;
    GPollFD poll;
    X11DesktopAccess* owner;
};

// Nothing connects until the first open or cursor start, which both go through
// ensureControlDisplay. That call opens the display, loads XTest, fills the key table and attaches
// the watch, and closeNative("") undoes all of it. Open monitors are kept in openScreens_ by
// output name, and injection needs at least one of them. Once lost_ is set, nothing here clears
// it, so an access that has lost its server stays lost and a new object is needed.
class X11DesktopAccess final : public ILinuxDesktopAccess {
public:
    X11DesktopAccess(unsigned int desktopUid, SessionProcessCheck sessionProcessCheck,
                     utils::thread_runtime::ITaskRunner& mainRunner, bool useMutterBridge)
        : context_(mainRunner, desktopChanged),
          mainRunner_(mainRunner),
          desktopUid_(desktopUid),
          sessionProcessCheck_(std::move(sessionProcessCheck)),
          useMutterBridge_(useMutterBridge),
          cursorCallbacks_(utils::thread_runtime::makeWeakCallbackSource()) {
        keycodeByVirtualKey_.fill(0);
    }

    // closeNative has to run on the worker thread, where the timer, the watch and the connection
    // are used. Only after that is the worker stopped, so no callback with this pointer can run
    // while the members are destroyed.
    ~X11DesktopAccess() override {
        context_.invokeAndWait([this] { closeNative(""); });
        context_.stop();
        bridge_.reset();
        connection_.reset();
        if (library_) dlclose(library_);
    }

    bool open(LinuxControlScreen& screen, std::error_code& error, std::string_view target) override {
        return context_.invokeAndWait([&] { return openNative(screen, error, target); });
    }
    bool inject(const LinuxControlInput& input, std::string_view target) override {
        // lost_ is tested here and not in injectNative, so a new caller of injectNative has to
        // make the check itself, as injectTextNative does.
        return context_.invokeAndWait([&] { return !lost_ && injectNative(input, target); });
    }
    bool injectText(std::string_view text, std::string_view target) override {
        return context_.invokeAndWait([&] { return injectTextNative(text, target); });
    }
    bool isOpen(std::string_view target) override {
        return context_.invokeAndWait([&] { return isOpenNative(target); });
    }
    void releaseInputs(std::string_view target) override {
        context_.invokeAndWait([&] { releaseInputsNative(target); });
    }
    void close(std::string_view target) override {
        context_.invokeAndWait([&] { closeNative(target); });
    }
    bool startCursorObservation(LinuxCursorCallback callback, std::error_code& error) override {
        return context_.invokeAndWait([&] { return startCursorNative(std::move(callback), error); });
    }
    void stopCursorObservation() override {
        context_.invokeAndWait([this] { stopCursorNative(); });
    }
    void setNotificationsEnabled(bool enabled) override {
        context_.invokeAndWait([&] {
            if (bridge_) bridge_->setNotificationsEnabled(enabled);
            context_.setNotificationsEnabled(enabled);
        });
    }

    // Slot on the bridge's desktopChanged (main loop).
    void bridgeChanged(LinuxDesktopChange& change) {
        // The slot runs on the main loop, but lost_ and the notifications belong to the worker, so
        // the change is carried over there. An empty target means the bridge as a whole is gone
        // and marks this access lost too. A change for one target is only passed on: its entry
        // stays in openScreens_, and isOpenNative asks the bridge about it.
        context_.invokeAndWait([&] {
            if (change.target.empty()) lost_ = true;
            context_.notify(change);
        });
    }

    // Xlib calls this after a fatal I/O error on the connection. Its default exit handler would
    // end the process; with this one Xlib returns to the caller, and the flag lets the watch
    // report the loss. It only sets the flag because it can run in the middle of an Xlib call.
    static void markConnectionBroken(Display*, void* self) {
        static_cast<X11DesktopAccess*>(self)->connectionBroken_ = true;
    }

    // Connection watch callbacks (worker thread).
    bool watchReady() const { return display() && (connectionBroken_ || XEventsQueued(display(), QueuedAlready) > 0); }
    gboolean dispatchWatch(GIOCondition condition);
    gboolean cursorTick() {
        // Removing the source here does not free it, because cursorTimer_ still holds a reference.
        // stopCursorNative gives that up later.
        if (lost_ || !cursorTimer_) return G_SOURCE_REMOVE;
        pollCursorNative();
        return G_SOURCE_CONTINUE;
    }

private:
    bool openNative(LinuxControlScreen& screen, std::error_code& error, std::string_view target);
    bool ensureControlDisplay(std::error_code& error);
    bool checkAuthority(const X11AuthorityLogFacts& facts, std::error_code& error);
    bool loadXTest(std::error_code& error);
    bool resolveXTest();
    bool buildKeycodeTable();
    void attachWatch();
    bool openMonitor(XRRMonitorInfo& monitor, int index, const std::string& outputName, LinuxControlScreen& screen,
                     std::error_code& error);
    bool injectNative(const LinuxControlInput& input, std::string_view target);
    bool injectKey(const LinuxControlInput& input, std::string_view target);
    bool injectLockState(std::int32_t code, bool on);
    bool injectButton(const LinuxControlInput& input);
    bool sendWheelClicks(std::int32_t value, unsigned int positiveButton, unsigned int negativeButton);
    bool injectTextNative(std::string_view text, std::string_view target);
    std::optional<detail::LayoutKey> layoutKey(XkbDescPtr keymap, const XkbStateRec& state, char32_t c) const;
    bool isOpenNative(std::string_view target) const;
    void releaseInputsNative(std::string_view target);
    void closeNative(std::string_view target);
    bool startCursorNative(LinuxCursorCallback callback, std::error_code& error);
    void stopCursorNative();
    void pollCursorNative();
    const OpenScreen* findScreen(std::string_view target) const;

    // Declared first and therefore destroyed last, after the members its worker thread uses.
    detail::DesktopAccessContext context_;
    utils::thread_runtime::ITaskRunner& mainRunner_;
    unsigned int desktopUid_;
    SessionProcessCheck sessionProcessCheck_;
    bool useMutterBridge_;
    GSource* eventSource_ = nullptr;
    GSource* cursorTimer_ = nullptr;
    // Source of the guard put on each cursor delivery. It is renewed on start and invalidated on
    // stop, so a delivery still waiting on the main runner from an earlier observation does not
    // reach its callback.
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> cursorCallbacks_;
    LinuxCursorCallback cursorCallback_;
    std::optional<LinuxCursorSnapshot> lastCursor_;
    bool lost_ = false;
    bool connectionBroken_ = false;  // set by Xlib's I/O error exit handler
    platform::TrappedX11Display connection_;
    Display* display() const { return connection_.get(); }
    void* library_ = nullptr;
    XTestQueryExtensionFn xtestQuery_ = nullptr;
    XTestFakeKeyEventFn xtestKey_ = nullptr;
    XTestFakeButtonEventFn xtestButton_ = nullptr;
    XTestFakeMotionEventFn xtestMotion_ = nullptr;
    XTestFakeRelativeMotionEventFn xtestRelativeMotion_ = nullptr;
    // Indexed by virtual key code, holding the X keycode. Zero means the keyboard has no such key,
    // which is unambiguous because X keycodes start at 8.
    std::array<std::int32_t, 256> keycodeByVirtualKey_{};
    // Keycodes, not virtual keys, that were pressed through injectKey and not yet released.
    // Releases are sent only for members of this set, and releaseInputsNative walks it to let go
    // of what is still down.
    std::set<std::uint32_t> pressedKeycodes_;
    std::set<std::uint32_t> pressedButtons_;
    std::int32_t screenNumber_ = -1;
    std::int32_t screenWidth_ = 0;
    std::int32_t screenHeight_ = 0;
    // Keyed by the name of the monitor's first output. std::less<> allows lookups with a
    // string_view without building a string. The order matters as well: an empty target in
    // findScreen means the first name in sort order.
    std::map<std::string, OpenScreen, std::less<>> openScreens_;
    std::unique_ptr<ILinuxDesktopAccess> bridge_;
};

// ---- Connection watch ----

gboolean watchPrepare(GSource* source, gint* timeout) {
    *timeout = -1;
    // Returning true makes GLib dispatch without waiting in poll. With nothing queued, the timeout
    // of -1 lets the loop sleep until the descriptor or another source wakes it.
    return reinterpret_cast<ConnectionWatch*>(source)->owner->watchReady();
}

gboolean watchCheck(GSource* source) {
    auto* watch = reinterpret_cast<ConnectionWatch*>(source);
    return watch->poll.revents != 0 || watch->owner->watchReady();
}

gboolean watchDispatch(GSource* source, GSourceFunc, gpointer) {
    auto* watch = reinterpret_cast<ConnectionWatch*>(source);
    return watch->owner->dispatchWatch(static_cast<GIOCondition>(watch->poll.revents));
}

GSourceFuncs kWatchFuncs = {watchPrepare, watchCheck, watchDispatch, nullptr, nullptr, nullptr};

// One reading of the monitors and the screen resources, both freed together. Either pointer can be
// null after a failure, so callers test resources before they call connectedOutputName, which
// passes it on to XRRGetOutputInfo.
struct MonitorQuery {
    XRRMonitorInfo* monitors = nullptr;
    int count = 0;
    XRRScreenResources* resources = nullptr;

    MonitorQuery(Display* display, Window root) {
        // True asks for active monitors only.
        monitors = XRRGetMonitors(display, root, True, &count);
        // The Current variant returns what the server already knows. The plain call may probe the
        // hardware, which is slow and can itself cause change events, a bad fit for a query made
        // on every watch dispatch.
        resources = XRRGetScreenResourcesCurrent(display, root);
    }
    ~MonitorQuery() {
        if (resources) XRRFreeScreenResources(resources);
        if (monitors) XRRFreeMonitors(monitors);
    }
    MonitorQuery(const MonitorQuery&) = delete;
    MonitorQuery& operator=(const MonitorQuery&) = delete;

    // Name of the monitor's first output when it is connected; empty otherwise.
    std::string connectedOutputName(Display* display, const XRRMonitorInfo& monitor) const {
        if (monitor.noutput < 1 || !monitor.outputs) return {};
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, monitor.outputs[0]);
        if (!info) return {};
        std::string name;
        // The name is copied by its length and before the info is freed, since info->name lies in
        // the same allocation.
        if (info->connection == RR_Connected && info->name && info->nameLen > 0) name.assign(info->name, info->nameLen);
        XRRFreeOutputInfo(info);
        return name;
    }
};

// Handles both a dead connection and a changed monitor setup. The condition can be 0 when the
// source was woken by queued events or by connectionBroken_ rather than by the descriptor, so the
// flag bits alone do not tell why it runs.
gboolean X11DesktopAccess::dispatchWatch(GIOCondition condition) {
    if (lost_) return G_SOURCE_REMOVE;
    if (condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) {
        lost_ = true;
        // An empty target in the notice stands for the whole access, while the monitor notices
        // below carry an output name.
        context_.notify({"", genericError(ECONNRESET)});
        return G_SOURCE_REMOVE;
    }
    // XPending being above zero guarantees that XNextEvent does not block. The flag is tested
    // first on every round because either call can hit the I/O error, after which the connection
    // must not be read again.
    while (!connectionBroken_ && XPending(display()) > 0) {
        XEvent event;
        XNextEvent(display(), &event);
        // Xlib caches the screen size, and DisplayWidth and DisplayHeight below read that cache.
        // Without this call they would keep returning the size from when the connection was
        // opened.
        XRRUpdateConfiguration(&event);
    }
    if (connectionBroken_) {
        lost_ = true;
        context_.notify({"", genericError(ECONNRESET)});
        return G_SOURCE_REMOVE;
    }
    MonitorQuery query(display(), RootWindow(display(), screenNumber_));
    // A null monitor list with a count of zero is an ordinary answer, meaning no active monitors:
    // the loop below then drops every open screen. Only the other null results count as a lost
    // server.
    if (!query.resources || (!query.monitors && query.count != 0)) {
        lost_ = true;
        context_.notify({"", genericError(ECONNRESET)});
        return G_SOURCE_CONTINUE;
    }
    // An open screen survives only if a connected monitor with its output name still has the same
    // rectangle. A 1920x1080 monitor that moves from x 0 to x 1920 is reported with ENODEV and
    // dropped, because clicks would otherwise land at the old offset. The caller has to open it
    // again to get the new geometry.
    for (auto it = openScreens_.begin(); it != openScreens_.end();) {
        const OpenScreen& entry = it->second;
        bool stays = false;
        for (int i = 0; i < query.count && !stays; ++i) {
            const XRRMonitorInfo& monitor = query.monitors[i];
            if (query.connectedOutputName(display(), monitor) != it->first) continue;
            stays = monitor.x == entry.x && monitor.y == entry.y && monitor.width == entry.width &&
                    monitor.height == entry.height &&
                    (!entry.bridgeTarget.empty() || static_cast<std::int64_t>(monitor.name) == entry.monitorName);
        }
        if (stays) {
            ++it;
            continue;
        }
        context_.notify({it->first, genericError(ENODEV)});
        // erase returns the next entry, so the loop does not advance by itself here. The notice
        // above reads it->first and has to come before the erase.
        it = openScreens_.erase(it);
    }
    screenWidth_ = DisplayWidth(display(), screenNumber_);
    screenHeight_ = DisplayHeight(display(), screenNumber_);
    return G_SOURCE_CONTINUE;
}

// ---- open ----

bool X11DesktopAccess::openNative(LinuxControlScreen& screen, std::error_code& error, std::string_view target) {
    // Starts from a clean error so that the end of the function can tell whether a helper has set
    // a reason. Helpers may fail without one, as openMonitor does for bad geometry, and the caller
    // then sees EOPNOTSUPP.
    error = std::error_code(0, std::system_category());
    if (lost_) {
        error = genericError(ECONNRESET);
        return false;
    }
    bool result = false;
    if (ensureControlDisplay(error)) {
        MonitorQuery query(display(), RootWindow(display(), screenNumber_));
        if (query.monitors && query.resources) {
            for (int i = 0; i < query.count; ++i) {
                XRRMonitorInfo& monitor = query.monitors[i];
                const std::string name = query.connectedOutputName(display(), monitor);
                if (name.empty()) continue;
                // An empty target is accepted only when there is exactly one monitor. With two,
                // both are skipped and the open fails instead of picking one.
                if (target.empty() ? query.count != 1 : name != target) continue;
                result = openMonitor(monitor, i, name, screen, error);
                break;
            }
        }
    }
    if (!result && !error) error = genericError(EOPNOTSUPP);
    return result;
}

bool X11DesktopAccess::openMonitor(XRRMonitorInfo& monitor, int index, const std::string& outputName,
                                   LinuxControlScreen& screen, std::error_code& error) {
    // The atom has to fit the 32-bit monitorName, and the monitor must lie wholly inside the X
    // screen. On a screen 3840 wide, a monitor 1920 wide may start at x 1920 at most. Subtracting
    // the width from the screen size, after the width is known to be positive, avoids overflowing
    // the sum x + width.
    if (monitor.name > 2147483647 || monitor.x < 0 || monitor.y < 0 || monitor.width < 1 || monitor.height < 1 ||
        monitor.x > screenWidth_ - monitor.width || monitor.y > screenHeight_ - monitor.height) {
        return false;
    }
    OpenScreen entry{monitor.x, monitor.y, monitor.width, monitor.height, static_cast<std::int32_t>(monitor.name), {}};
    if (!useMutterBridge_) {
        screen = LinuxControlScreen{index, monitor.width, monitor.height, false, -1};
    } else {
        entry.bridgeTarget = outputName;
        // One bridge serves all monitors of this access. It is made on first use, given the name
        // of the display in use here, and kept until closeNative(""), where the slot connected
        // below is disconnected again.
        if (!bridge_) {
            bridge_ = detail::createMutterDesktopAccess(desktopUid_, sessionProcessCheck_, mainRunner_, false,
                                                        DisplayString(display()));
            if (!bridge_) {
                error = genericError(EAGAIN);
                return false;
            }
            bridge_->desktopChanged.connect(
                utils::makeSignalSlot<LinuxDesktopChange>(this, &X11DesktopAccess::bridgeChanged));
        }
        if (!bridge_->open(screen, error, outputName)) return false;
        // Absolute moves are checked against the monitor's size in X pixels while the viewer works
        // from the captured picture. If the two sizes differed, for instance through scaling,
        // positions would be off, so the open is refused. The descriptor came with the screen and
        // has to be closed here, since the caller gets an empty one.
        if (screen.width != monitor.width || screen.height != monitor.height) {
            if (screen.pipeWireFd >= 0) ::close(screen.pipeWireFd);
            screen = LinuxControlScreen{};
            return false;
        }
    }
    // Recorded last, so a failed open leaves no new entry. Opening the same output again replaces
    // its entry with the current geometry.
    openScreens_[outputName] = std::move(entry);
    return true;
}

// Returns true with a usable connection, either the existing one or a new one. Each failure after
// the display is open goes through closeNative(""), so no half-built state is left and a later
// call starts over. Not every failure sets the error; openNative and startCursorNative fill in
// EOPNOTSUPP when it is still empty.
bool X11DesktopAccess::ensureControlDisplay(std::error_code& error) {
    // A Wayland session can also offer an X display through Xwayland, so the presence of DISPLAY
    // alone would not tell the two apart.
    if (environment("XDG_SESSION_TYPE") != "x11") return false;
    if (display()) {
        // XDisplayName(nullptr) gives the value of DISPLAY. If that now names another server than
        // the open connection, the call fails rather than switching, because open screens and held
        // keys belong to the old one.
        const char* wanted = XDisplayName(nullptr);
        return withoutScreenSuffix(DisplayString(display())) == withoutScreenSuffix(wanted ? wanted : "");
    }
    const X11AuthorityLogFacts authority = x11AuthorityLogFacts();
    if (authority.present && !checkAuthority(authority, error)) return false;
    if (!loadXTest(error)) return false;
    const X11DisplayLogFacts facts = x11DisplayLogFacts();
    platform::TrappedX11Display connection(nullptr);
    connection_ = std::move(connection);
    connectionBroken_ = false;
    if (!display()) {
        error = genericError(EAGAIN);
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "x11_display_open result=failed purpose=input display=" << facts.display
            << " display_length=" << facts.length << " auth_present=" << (authority.present ? 1 : 0)
            << " auth_path_id=" << authority.pathId << " euid=" << geteuid()
            << " reason=display_open_failed native_code_available=0";
        closeNative("");
        return false;
    }
    // Heard at once, so the watch marks the access lost.
    XSetIOErrorExitHandler(display(), markConnectionBroken, this);
    ORVO_LOG_INFO(kTag) << "x11_display_open result=success purpose=input display=" << facts.display
                        << " display_length=" << facts.length << " auth_present=" << (authority.present ? 1 : 0)
                        << " auth_path_id=" << authority.pathId << " euid=" << geteuid();
    if (!resolveXTest()) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "x11_control_open result=failed reason=xtest_unavailable";
        closeNative("");
        return false;
    }
    screenNumber_ = DefaultScreen(display());
    screenWidth_ = DisplayWidth(display(), screenNumber_);
    screenHeight_ = DisplayHeight(display(), screenNumber_);
    if (!buildKeycodeTable()) {
        closeNative("");
        return false;
    }
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(display(), &eventBase, &errorBase)) {
        XRRSelectInput(display(), RootWindow(display(), screenNumber_),
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask |
                           RRResourceChangeNotifyMask);
    }
    // Attached only after all steps that can fail, and after screenNumber_ is set, which
    // dispatchWatch needs to find the root window.
    attachWatch();
    ORVO_LOG_INFO(kTag) << "x11_control_open result=success";
    return true;
}

// Accepts the authority file only if its path is absolute and it is a regular file owned by the
// desktop user, not writable by group or others, and at most 64 KiB. Mode 0600 or 0644 passes,
// 0620 does not, since 0620 & 022 is 020. The caller skips the check when the facts report no
// authority file.
bool X11DesktopAccess::checkAuthority(const X11AuthorityLogFacts& facts, std::error_code& error) {
    const bool absolute = !facts.path.empty() && facts.path[0] == '/';
    struct stat info {};
    // lstat does not follow links, so a symbolic link is judged as itself and fails the S_ISREG
    // test, whatever it points to.
    const bool exists = absolute && ::lstat(facts.path.c_str(), &info) == 0;
    // errno is saved at once because later calls may overwrite it. The log shows it when lstat
    // failed and EACCES otherwise, while the caller gets EACCES in both cases.
    const int lstatErrno = absolute && !exists ? errno : 0;
    if (exists && S_ISREG(info.st_mode) && info.st_uid == desktopUid_ && (info.st_mode & 022) == 0 &&
        info.st_size <= 65536) {
        return true;
    }
    error = genericError(EACCES);
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", exists ? static_cast<unsigned>(info.st_mode & 07777) : 0U);
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
        << "x11_authority_check result=failed auth_source=environment path_kind=other auth_path_id=" << facts.pathId
        << " exists=" << (exists ? 1 : 0) << " regular=" << (exists && S_ISREG(info.st_mode) ? 1 : 0)
        << " symlink=" << (exists && S_ISLNK(info.st_mode) ? 1 : 0)
        << " owner_uid=" << (exists ? static_cast<long long>(info.st_uid) : -1LL) << " mode=" << mode
        << " metadata_result=failed reason=" << (absolute ? "unsafe_authority_file" : "absolute_path_required")
        << " code_domain=" << error.category().name() << " code=" << (lstatErrno ? lstatErrno : error.value());
    return false;
}

bool X11DesktopAccess::loadXTest(std::error_code& error) {
    void* library = dlopen("libXtst.so.6", RTLD_NOW);
    if (!library) {
        error = genericError(EOPNOTSUPP);
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "x11_control_open result=failed reason=xtest_library_unavailable code_domain="
            << error.category().name() << " code=" << error.value();
        closeNative("");
        return false;
    }
    // dlopen counts references, so opening first and closing the old handle afterwards keeps the
    // library mapped throughout and leaves exactly one reference in library_.
    void* previous = library_;
    library_ = library;
    if (previous) dlclose(previous);
    return true;
}

// Needs all five functions and also the server's own support: the library can be installed while
// the X server lacks the XTEST extension. It sends a request, so the display must already be open.
bool X11DesktopAccess::resolveXTest() {
    xtestQuery_ = reinterpret_cast<XTestQueryExtensionFn>(dlsym(library_, "XTestQueryExtension"));
    xtestKey_ = reinterpret_cast<XTestFakeKeyEventFn>(dlsym(library_, "XTestFakeKeyEvent"));
    xtestButton_ = reinterpret_cast<XTestFakeButtonEventFn>(dlsym(library_, "XTestFakeButtonEvent"));
    xtestMotion_ = reinterpret_cast<XTestFakeMotionEventFn>(dlsym(library_, "XTestFakeMotionEvent"));
    xtestRelativeMotion_ =
        reinterpret_cast<XTestFakeRelativeMotionEventFn>(dlsym(library_, "XTestFakeRelativeMotionEvent"));
    if (!xtestQuery_ || !xtestKey_ || !xtestButton_ || !xtestMotion_ || !xtestRelativeMotion_) return false;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    return xtestQuery_(display(), &eventBase, &errorBase, &major, &minor);
}

// Maps virtual keys to keycodes by the physical position names of XKB, so the table does not
// depend on the active layout. Which character a key types is worked out separately in layoutKey.
bool X11DesktopAccess::buildKeycodeTable() {
    XkbDescPtr keyboard = XkbGetKeyboard(display(), XkbGBN_ClientSymbolsMask | XkbGBN_KeyNamesMask, XkbUseCoreKbd);
    if (!keyboard || !keyboard->names || !keyboard->names->keys) {
        if (keyboard) XkbFreeKeyboard(keyboard, XkbAllComponentsMask, True);
        return false;
    }
    for (const VirtualKeyRow& row : kVirtualKeyTable) {
        // XKB key names are four bytes, padded and without a terminating zero when full, so string
        // functions cannot be used on them. For a row named "UP" two bytes are compared, and the
        // check on the third byte then rejects a longer name that merely begins with UP. The first
        // matching keycode wins.
        const std::size_t compared = std::min<std::size_t>(4, row.xkbName.size());
        for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code; ++keycode) {
            const char* name = keyboard->names->keys[keycode].name;
            if (std::memcmp(name, row.xkbName.data(), compared) != 0) continue;
            if (compared < 4 && name[compared] != '\0' && name[compared] != ' ') continue;
            keycodeByVirtualKey_[row.virtualKey] = keycode;
            break;
        }
    }
    XkbFreeKeyboard(keyboard, XkbAllComponentsMask, True);
    return true;
}

void X11DesktopAccess::attachWatch() {
    GSource* source = g_source_new(&kWatchFuncs, sizeof(ConnectionWatch));
    auto* watch = reinterpret_cast<ConnectionWatch*>(source);
    watch->owner = this;
    watch->poll.fd = ConnectionNumber(display());
    watch->poll.events = G_IO_IN | G_IO_ERR | G_IO_HUP | G_IO_NVAL;
    watch->poll.revents = 0;
    g_source_add_poll(source, &watch->poll);
    g_source_attach(source, context_.mainContext());
    // Keeps the reference from g_source_new; g_source_attach takes its own. The pointer therefore
    // stays valid even after dispatchWatch has removed the source, until closeNative drops it.
    eventSource_ = source;
}

// ---- input ----

const OpenScreen* X11DesktopAccess::findScreen(std::string_view target) const {
    if (openScreens_.empty()) return nullptr;
    if (target.empty()) return &openScreens_.begin()->second;
    const auto it = openScreens_.find(target);
    return it == openScreens_.end() ? nullptr : &it->second;
}

bool X11DesktopAccess::injectNative(const LinuxControlInput& input, std::string_view target) {
    if (!display()) return false;
    // Input is refused unless the target is open, for keys and buttons too, although these act on
    // the whole session and not on one monitor.
    const OpenScreen* screen = findScreen(target);
    if (!screen) return false;
    switch (static_cast<LinuxControlInputType>(input.type)) {
        case LinuxControlInputType::Key:
            return injectKey(input, target);
        case LinuxControlInputType::LockState:
            return injectLockState(input.code, input.pressed);
        case LinuxControlInputType::Button:
            return injectButton(input);
        case LinuxControlInputType::MoveAbsolute: {
            // Input coordinates are relative to the target and must lie inside it. On a monitor at
            // x 1920, an input x of 100 becomes 2020 on the root window. The flush matters because
            // Xlib only buffers requests, and the pointer would otherwise move at some later call.
            if (input.x < 0 || input.x >= screen->width || input.y < 0 || input.y >= screen->height) return false;
            const bool sent =
                xtestMotion_(display(), screenNumber_, screen->x + input.x, screen->y + input.y, kNow) != 0;
            XFlush(display());
            return sent;
        }
        case LinuxControlInputType::MoveRelative: {
            const bool sent = xtestRelativeMotion_(display(), input.x, input.y, kNow) != 0;
            XFlush(display());
            return sent;
        }
        case LinuxControlInputType::Scroll: {
            // Limits one event to ten clicks per axis, as 1200 / 120 is 10. By X convention
            // buttons 4 and 5 scroll up and down, 6 and 7 left and right. A failure on the
            // horizontal axis skips the vertical one.
            if (input.x < -1200 || input.x > 1200 || input.y < -1200 || input.y > 1200) return false;
            if (!sendWheelClicks(input.x, 7, 6)) {
                XFlush(display());
                return false;
            }
            const bool sent = sendWheelClicks(input.y, 4, 5);
            XFlush(display());
            return sent;
        }
    }
    XFlush(display());
    return false;
}

bool X11DesktopAccess::injectKey(const LinuxControlInput& input, std::string_view) {
    const bool lockKey = input.code == 20 || input.code == 144 || input.code == 145;
    // When the sender states the wanted lock state, the key itself is not replayed, since a toggle
    // would go wrong if both sides started out different. The press is accepted without effect and
    // the release sets the state.
    if (input.lockState && lockKey) return input.pressed || injectLockState(input.code, *input.lockState);
    if (input.code < 1 || input.code > 255) return false;
    const std::int32_t keycode = keycodeByVirtualKey_[input.code];
    if (keycode == 0) return false;
    const auto key = static_cast<std::uint32_t>(keycode);
    // Releasing a key that was not pressed through here succeeds without sending anything, so a
    // key held on the real keyboard is not let go. A repeated press is sent again, but the set
    // holds the key once.
    if (!input.pressed && !pressedKeycodes_.contains(key)) return true;
    const bool sent = xtestKey_(display(), key, input.pressed ? True : False, kNow) != 0;
    if (sent) {
        if (input.pressed) {
            pressedKeycodes_.insert(key);
        } else {
            pressedKeycodes_.erase(key);
        }
    }
    XFlush(display());
    return sent;
}

// Sets the lock to a given state instead of toggling it, so calling it twice with the same value
// changes nothing the second time.
bool X11DesktopAccess::injectLockState(std::int32_t code, bool on) {
    KeySym keysym = 0;
    const char* indicator = nullptr;
    switch (code) {
        case 20:
            keysym = XK_Caps_Lock;
            indicator = "Caps Lock";
            break;
        case 144:
            keysym = XK_Num_Lock;
            indicator = "Num Lock";
            break;
        case 145:
            keysym = XK_Scroll_Lock;
            indicator = "Scroll Lock";
            break;
        default:
            return false;
    }
    // The modifier bound to a lock key depends on the keymap: Num Lock is often Mod2, and Scroll
    // Lock often has none, which gives 0. In that case the named indicator is set instead.
    const unsigned int mask = XkbKeysymToModifiers(display(), keysym);
    bool sent = false;
    if (mask != 0) {
        sent = XkbLockModifiers(display(), XkbUseCoreKbd, mask, on ? mask : 0);
    } else {
        // True means the atom is only looked up. If no client or keymap has ever used the name,
        // there is no such indicator and the call fails.
        const Atom atom = XInternAtom(display(), indicator, True);
        if (atom == 0) return false;
        sent = XkbSetNamedIndicator(display(), atom, True, on ? True : False, False, nullptr);
    }
    XSync(display(), False);
    XFlush(display());
    return sent;
}

bool X11DesktopAccess::injectButton(const LinuxControlInput& input) {
    const auto button = static_cast<std::uint32_t>(input.code);
    // Left, middle, right, back and forward. Buttons 4 to 7 are the wheel and are sent only by
    // sendWheelClicks. The unsigned cast turns a negative code into a large number, which is
    // refused here as well.
    if (button != 1 && button != 2 && button != 3 && button != 8 && button != 9) return false;
    if (!input.pressed && !pressedButtons_.contains(button)) return true;
    if (xtestButton_(display(), button, input.pressed ? True : False, kNow) == 0) {
        XFlush(display());
        return false;
    }
    if (input.pressed) {
        pressedButtons_.insert(button);
    } else {
        pressedButtons_.erase(button);
    }
    XFlush(display());
    return true;
}

bool X11DesktopAccess::sendWheelClicks(std::int32_t value, unsigned int positiveButton, unsigned int negativeButton) {
    if (value == 0) return true;
    const unsigned int button = value > 0 ? positiveButton : negativeButton;
    // Rounds up to whole wheel clicks of 120 units: 1 and 120 give one click, 121 gives two. Small
    // movements from a fine wheel therefore still scroll. The caller's range check bounds the
    // count.
    const int clicks = (std::abs(value) + 119) / 120;
    for (int i = 0; i < clicks; ++i) {
        if (xtestButton_(display(), button, True, kNow) == 0 || xtestButton_(display(), button, False, kNow) == 0) {
            return false;
        }
    }
    return true;
}

// Where the keyboard types `c` in its present state (group, locks and the
// modifiers the controller holds), without or with Shift added.
std::optional<detail::LayoutKey> X11DesktopAccess::layoutKey(XkbDescPtr keymap, const XkbStateRec& state,
                                                             char32_t c) const {
    // All keys are tried without Shift before any with it, so a character that needs no Shift gets
    // the plain key. Held modifiers stay in mods. With Caps Lock on, an ordinary letter key gives
    // "A" in the first pass, so "a" is found in the second and typed with Shift.
    for (unsigned int level = 0; level < 2; ++level) {
        const unsigned int mods = state.mods | (level == 1 ? ShiftMask : 0U);
        for (const VirtualKeyRow& row : kVirtualKeyTable) {
            // Keypad keys change with Num Lock, modifiers type nothing.
            if (row.virtualKey >= 0x60 && row.virtualKey <= 0x6F) continue;
            const std::int32_t keycode = keycodeByVirtualKey_[row.virtualKey];
            if (keycode == 0) continue;
            unsigned int consumed = 0;
            KeySym keysym = NoSymbol;
            if (!XkbTranslateKeyCode(keymap, static_cast<KeyCode>(keycode), XkbBuildCoreState(mods, state.group),
                                     &consumed, &keysym)) {
                continue;
            }
            // Caps Lock the key type leaves alone still turns letters upper case.
            if ((mods & LockMask) && !(consumed & LockMask)) {
                KeySym lower = NoSymbol;
                XConvertCase(keysym, &lower, &keysym);
            }
            if (keysymCharacter(keysym) == c) return detail::LayoutKey{row.virtualKey, level == 1};
        }
    }
    return std::nullopt;
}

// Converts the whole text first, so text with a character that cannot be converted types nothing
// at all. The strokes then go through injectNative one by one, and if one fails, the keys this
// text pressed are released again.
bool X11DesktopAccess::injectTextNative(std::string_view text, std::string_view target) {
    if (lost_) return false;
    std::vector<detail::KeyStroke> strokes;
    XkbStateRec state{};
    XkbDescPtr keymap = nullptr;
    // The keyboard state is read once, so all characters are looked up against the same group and
    // locks.
    if (display() && XkbGetState(display(), XkbUseCoreKbd, &state) == Success) {
        keymap = XkbGetMap(display(), XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    }
    const detail::KeyLayoutLookup layout = [&](char32_t c) {
        return keymap ? layoutKey(keymap, state, c) : std::nullopt;
    };
    const bool converted = detail::textToKeyStrokes(text, strokes, layout);
    if (keymap) XkbFreeKeyboard(keymap, 0, True);
    if (!converted) return false;
    std::vector<std::uint32_t> pressedByText;
    // Keys the controller was already holding when the text pressed them. Their release is left
    // out, so a Shift held by the user is still down after the text.
    std::set<std::uint32_t> heldBefore;
    const auto rollBack = [&] {
        // Released in reverse order of pressing. Going through injectNative also keeps
        // pressedKeycodes_ in step with what the server sees.
        for (auto it = pressedByText.rbegin(); it != pressedByText.rend(); ++it) {
            injectNative(LinuxControlInput{0, static_cast<std::int32_t>(*it), 0, 0, false, {}}, target);
        }
        return false;
    };
    for (const detail::KeyStroke& stroke : strokes) {
        if (stroke.virtualKey < 1 || stroke.virtualKey > 255 || keycodeByVirtualKey_[stroke.virtualKey] == 0) {
            return rollBack();
        }
        if (!stroke.pressed && heldBefore.erase(stroke.virtualKey) > 0) continue;
        // Must be read before the press below is injected, because that press adds the keycode to
        // the set.
        const bool wasHeld =
            pressedKeycodes_.contains(static_cast<std::uint32_t>(keycodeByVirtualKey_[stroke.virtualKey]));
        const LinuxControlInput key{0, static_cast<std::int32_t>(stroke.virtualKey), 0, 0, stroke.pressed, {}};
        if (!injectNative(key, target)) return rollBack();
        if (stroke.pressed) {
            if (wasHeld) {
                heldBefore.insert(stroke.virtualKey);
            } else {
                pressedByText.push_back(stroke.virtualKey);
            }
        } else {
            for (auto it = pressedByText.rbegin(); it != pressedByText.rend(); ++it) {
                if (*it != stroke.virtualKey) continue;
                // A reverse iterator refers to the element before its base, so
                // std::next(it).base() is the forward iterator to the element just compared. The
                // erase invalidates the loop's iterators, hence the break.
                pressedByText.erase(std::next(it).base());
                break;
            }
        }
    }
    return true;
}

// ---- targets ----

bool X11DesktopAccess::isOpenNative(std::string_view target) const {
    // An empty target is not open here, unlike in findScreen, where it means the first screen.
    if (lost_ || !display() || target.empty()) return false;
    const auto it = openScreens_.find(target);
    if (it == openScreens_.end()) return false;
    if (it->second.bridgeTarget.empty()) return true;
    return bridge_ && bridge_->isOpen(it->second.bridgeTarget);
}

void X11DesktopAccess::releaseInputsNative(std::string_view target) {
    // Held keys and buttons belong to the session, not to a monitor, so a request for a single
    // target does nothing. After a loss there is no server left to send the releases to.
    if (!target.empty() || !display() || lost_) return;
    for (const std::uint32_t keycode : pressedKeycodes_) xtestKey_(display(), keycode, False, kNow);
    for (const std::uint32_t button : pressedButtons_) xtestButton_(display(), button, False, kNow);
    // Waits until the server has processed the releases, since closeNative may drop the connection
    // right afterwards.
    XSync(display(), False);
    pressedKeycodes_.clear();
    pressedButtons_.clear();
}

// Closing even one target first stops the cursor observation and releases all held input. An empty
// target then tears everything down. The order matters: releases need the connection and XTest,
// the watch polls the connection's descriptor and has to go before it, and the library is unloaded
// last. The XTest pointers keep their old values, so any use of them must stay behind a display()
// check. Calling it again is harmless.
void X11DesktopAccess::closeNative(std::string_view target) {
    stopCursorNative();
    releaseInputsNative("");
    if (!target.empty()) {
        const auto it = openScreens_.find(target);
        if (it == openScreens_.end()) return;
        if (bridge_ && !it->second.bridgeTarget.empty()) bridge_->close(it->second.bridgeTarget);
        openScreens_.erase(it);
        return;
    }
    if (bridge_) bridge_->close("");
    openScreens_.clear();
    if (eventSource_) {
        g_source_destroy(eventSource_);
        g_source_unref(eventSource_);
        eventSource_ = nullptr;
    }
    // Disconnected before the reset, so the bridge cannot call back into this object while it is
    // being destroyed.
    if (bridge_) {
        bridge_->desktopChanged.disconnect(
            utils::makeSignalSlot<LinuxDesktopChange>(this, &X11DesktopAccess::bridgeChanged));
        bridge_.reset();
    }
    connection_.reset();
    if (library_) dlclose(library_);
    library_ = nullptr;
    keycodeByVirtualKey_.fill(0);
    pressedKeycodes_.clear();
    pressedButtons_.clear();
    screenNumber_ = -1;
    screenWidth_ = 0;
    screenHeight_ = 0;
}

// ---- cursor ----

gboolean cursorTickThunk(gpointer data) { return static_cast<X11DesktopAccess*>(data)->cursorTick(); }

// Needs no open screen, only the connection. Starting again replaces the callback and keeps the
// running timer. The first poll is made at once, so the callback need not wait for the first tick.
bool X11DesktopAccess::startCursorNative(LinuxCursorCallback callback, std::error_code& error) {
    error = std::error_code(0, std::system_category());
    if (!callback) {
        error = genericError(EINVAL);
        return false;
    }
    if (!ensureControlDisplay(error)) {
        if (!error) error = genericError(EOPNOTSUPP);
        return false;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XFixesQueryExtension(display(), &eventBase, &errorBase) || !XFixesQueryVersion(display(), &major, &minor)) {
        error = genericError(EOPNOTSUPP);
        ORVO_LOG_WARN(kTag) << "x11_cursor_open result=failed reason=xfixes_unavailable";
        return false;
    }
    cursorCallback_ = std::move(callback);
    cursorCallbacks_->renew();
    if (!cursorTimer_) {
        cursorTimer_ = g_timeout_source_new(kCursorPollMs);
        g_source_set_callback(cursorTimer_, cursorTickThunk, this, nullptr);
        g_source_attach(cursorTimer_, context_.mainContext());
    }
    pollCursorNative();
    return true;
}

void X11DesktopAccess::stopCursorNative() {
    cursorCallbacks_->invalidate();
    cursorCallback_ = nullptr;
    // Forgetting the last snapshot makes the next observation deliver the cursor even if it has
    // not changed since.
    lastCursor_.reset();
    if (cursorTimer_) {
        g_source_destroy(cursorTimer_);
        g_source_unref(cursorTimer_);
        cursorTimer_ = nullptr;
    }
}

void X11DesktopAccess::pollCursorNative() {
    if (!display() || !cursorCallback_ || lost_) return;
    XFixesCursorImage* image = XFixesGetCursorImage(display());
    if (!image) return;
    if (image->width == 0 || image->height == 0) {
        XFree(image);
        return;
    }
    LinuxCursorSnapshot snapshot;
    const std::size_t pixels = std::size_t(image->width) * image->height;
    snapshot.bgra.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        // XFixes stores each pixel in an unsigned long, 8 bytes on 64-bit Linux with the value in
        // the low 32 bits, so the array cannot be copied as it is. Taking bytes from the low end
        // gives BGRA: 0xFF102030 becomes 30 20 10 FF.
        const auto argb = static_cast<std::uint32_t>(image->pixels[i]);
        for (int b = 0; b < 4; ++b) snapshot.bgra[i * 4 + b] = static_cast<char>((argb >> (8 * b)) & 0xFF);
    }
    snapshot.width = image->width;
    snapshot.height = image->height;
    snapshot.hotspotX = image->xhot;
    snapshot.hotspotY = image->yhot;
    snapshot.x = image->x;
    snapshot.y = image->y;
    snapshot.serial = image->cursor_serial;
    snapshot.visible = true;
    XFree(image);
    // The comparison is against the snapshot last posted. The copy into lastCursor_ has to come
    // before the snapshot is moved into the delivery.
    if (lastCursor_ == snapshot) return;
    lastCursor_ = snapshot;
    auto deliver = [callback = cursorCallback_, snapshot = std::move(snapshot)]() mutable {
        callback(std::move(snapshot));
    };
    if (!context_.mainRunner().postTask(
            utils::thread_runtime::makeGuardedTask(cursorCallbacks_->makeGuard(), std::move(deliver)))) {
        ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 5)
            << "x11_cursor_observation result=discarded reason=main_thread_unavailable";
    }
}

}  // namespace

namespace detail {

std::unique_ptr<ILinuxDesktopAccess> createX11DesktopAccess(unsigned int desktopUid,
                                                            SessionProcessCheck sessionProcessCheck,
                                                            utils::thread_runtime::ITaskRunner& mainRunner,
                                                            bool useMutterBridge) {
    return std::make_unique<X11DesktopAccess>(desktopUid, std::move(sessionProcessCheck), mainRunner,
                                              useMutterBridge);
}

}  // namespace detail
}  // namespace platform
