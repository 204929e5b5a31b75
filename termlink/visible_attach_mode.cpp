/*
 * Runs the tmux client that a visible terminal window shows and reports on that window until the
 * watch ends. The steps build on each other: the marker is written as the window title, the window
 * is found by it, the server has to accept the Hello, and only then is tmux started and the window
 * watched. A Resources object holds what has been set up, so an early return releases it. One
 * frame buffer serves both the wait for Accepted and the watch. Xlib carries the raw input and xcb
 * the window events, on separate connections.
 */
#include "visible_attach_mode.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xcb.h>

#include "platform/process_info.h"
#include "platform/x11_window.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/terminal/terminal_names.h"
#include "shared/terminal/visible_attach_message.h"
#include "termlink_environment.h"

namespace termlink {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using host::business::terminal::VisibleAttachFrameBuffer;
using host::business::terminal::VisibleAttachKind;
using host::business::terminal::VisibleAttachMessage;

constexpr int kFailed = 2;
constexpr int kAttached = 0;
constexpr int kMaxAncestors = 64;
constexpr auto kWindowSearch = 3s;
constexpr auto kSearchPause = 50ms;
constexpr std::uint64_t kConnectMs = 3000;
constexpr std::uint64_t kWriteMs = 1000;
constexpr auto kAcceptWait = 3000ms;
constexpr auto kReadyDelay = 500ms;
constexpr auto kActivityInterval = 1s;
// Also the pace of the watch: with a quiet server, a pass spends up to this long waiting on the
// socket.
constexpr std::uint64_t kPassWaitMs = 50;
// Key press, structure notify and focus change.
constexpr std::uint32_t kWindowEventMask = 0x220001;

// Everything this mode may have set up, torn down in the required order
// whichever step failed.
struct Resources {
    Display* display = nullptr;
    xcb_connection_t* xcb = nullptr;
    std::unique_ptr<utils::LocalSocket> socket;
    // Above 0 only while there is a child to kill and reap; the watch sets it back to -1 once the
    // client has ended on its own.
    pid_t client = -1;

    ~Resources() {
        if (xcb != nullptr) xcb_disconnect(xcb);
        if (client > 0) {
            ::kill(client, SIGKILL);
            // Waits again when a signal interrupts the wait, so the killed client does not stay
            // behind as a zombie. The socket is closed after this, so the server sees the
            // connection end when the client is already gone.
            while (::waitpid(client, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        if (socket) socket->close();
        if (display != nullptr) XCloseDisplay(display);
    }
};

bool writeTitle(const std::string& marker) {
    const std::string title = "\x1b]0;" + marker + "\x07";
    return ::write(1, title.data(), title.size()) == static_cast<ssize_t>(title.size());
}

// Walks from this process up through its ancestors until one owns the
// window that carries the marker.
std::uint32_t findOwnWindow(Display* display, const std::string& marker) {
    const uid_t uid = ::geteuid();
    const auto deadline = Clock::now() + kWindowSearch;
    // The search repeats because the terminal may take a while to show the new title. Each round
    // starts again from this process, and at least one round runs before the deadline counts.
    for (;;) {
        std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        // Stops before pid 1 and after 64 steps, which also ends a walk that would go in circles.
        for (int step = 0; step < kMaxAncestors && pid >= 2; ++step) {
            const std::optional<platform::ProcessStat> stat = platform::readProcessStat(pid, uid);
            // An ancestor whose stat cannot be read ends this round, not the search.
            if (!stat) break;
            if (const std::uint32_t window =
                    platform::findProcessWindowByMarker(display, pid, stat->startTime, marker, uid)) {
                return window;
            }
            pid = stat->parentPid;
        }
        if (Clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(kSearchPause);
    }
}

bool sendMessage(utils::LocalSocket& socket, const VisibleAttachMessage& message) {
    const std::optional<std::string> frame = host::business::terminal::frameVisibleAttachMessage(message);
    return frame && socket.write(*frame, kWriteMs).ok();
}

// Reads until one frame is buffered; true only for Accepted.
bool awaitAccepted(utils::LocalSocket& socket, VisibleAttachFrameBuffer& buffer) {
    const auto deadline = Clock::now() + kAcceptWait;
    for (;;) {
        // Looks in the buffer before reading, since one read can bring part of a frame or several.
        // What follows the Accepted frame stays in the buffer, which the watch goes on with.
        if (std::optional<std::string> payload = buffer.takeFrame()) {
            const auto message = host::business::terminal::decodeVisibleAttachMessage(*payload);
            return message && message->kind == static_cast<std::uint8_t>(VisibleAttachKind::Accepted);
        }
        if (buffer.protocolError()) return false;
        // The deadline covers the whole wait, so a frame that trickles in does not stretch it:
        // each wait gets only the time left.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        if (!socket.waitForReadyRead(static_cast<std::uint64_t>(std::max<long long>(left, 1))).ok()) return false;
        const utils::LocalSocketReadResult read = socket.readAll();
        // Bytes that came with an error are still used; only an empty failed read ends the wait.
        if (read.bytes.empty() && !read.ok()) return false;
        buffer.append(read.bytes);
    }
}

pid_t startTmuxClient(const VisibleAttachOptions& options) {
    std::vector<std::string> arguments{options.muxExecutable};
    for (std::string& base : host::business::terminal::tmuxBaseArguments(options.muxConfig, options.muxSession)) {
        arguments.push_back(std::move(base));
    }
    arguments.insert(arguments.end(), {"attach", "-t", options.muxSession});
    namespace names = host::business::terminal;
    // Asked before the fork as well as in prepareMuxEnvironment, so that a bad folder gives -1
    // here and not a child that merely exits with 127.
    if (!names::isPrivateRuntimeFolder(names::muxTmpDirectory(), static_cast<unsigned>(::geteuid()))) return -1;
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, which must not change from here until
    // execv.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Runs in the child only, so this process keeps its own environment. When exec fails,
        // _exit leaves without running exit handlers or flushing buffers copied from the parent.
        if (prepareMuxEnvironment(/*inSession=*/false)) ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

bool selectWindowEvents(xcb_connection_t* xcb, std::uint32_t window) {
    const std::uint32_t mask = kWindowEventMask;
    xcb_generic_error_t* error =
        xcb_request_check(xcb, xcb_change_window_attributes_checked(xcb, window, XCB_CW_EVENT_MASK, &mask));
    free(error);
    return error == nullptr;
}

bool selectRawInput(Display* display, int& xiOpcode) {
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &error)) return false;
    int major = 2;
    int minor = 1;
    // major and minor go in as the version wanted and come back as the one to use: 2.0 is refused,
    // 2.1 passes.
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
    // Raw events are delivered on the root window, whichever window has the focus, so
    // drainRawInput has to find out itself whether they concern ours.
    if (XISelectEvents(display, DefaultRootWindow(display), &mask, 1) != Success) return false;
    XSync(display, False);
    return true;
}

// The watch over the attached window: readiness, size and activity out,
// Close in.
class Watch {
public:
    Watch(Resources& r, std::uint32_t window, int xiOpcode, VisibleAttachFrameBuffer& buffer)
        : r_(r), window_(window), xiOpcode_(xiOpcode), buffer_(buffer) {
        // 18 is the length of the name. If the atom cannot be had, activeAtom_ stays XCB_NONE,
        // isActive answers no and no Activity is sent.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(r.xcb, xcb_intern_atom(r.xcb, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
        if (atom != nullptr) activeAtom_ = atom->atom;
        free(atom);
        // The root of the display's own screen, which need not be the first.
        root_ = static_cast<xcb_window_t>(DefaultRootWindow(r.display));
    }

    void run() {
        const auto started = Clock::now();
        for (;;) {
            changed_ = false;
            if (::waitpid(r_.client, nullptr, WNOHANG) == r_.client) {
                // waitpid has reaped the client, so its pid may be given to another process; -1
                // keeps the destructor from killing that one.
                r_.client = -1;
                return;
            }
            if (!drainWindowEvents()) return;
            drainRawInput();
            if (!readySent_) {
                // A tmux client that fails at once ends within this delay, and the check at the
                // top of the pass then returns before Ready is sent.
                if (Clock::now() - started >= kReadyDelay) {
                    if (!sendMessage(*r_.socket, VisibleAttachMessage::of(VisibleAttachKind::Ready))) return;
                    readySent_ = true;
                    // Changes noted before Ready are dropped at the start of each pass. Setting
                    // the flag here lets the first size go out in the same pass as Ready if the
                    // window is active.
                    changed_ = true;
                }
            }
            if (readySent_ && !reportSize()) return;
            if (!serverKeepsUs()) return;
        }
    }

private:
    // False once the window is gone.
    bool drainWindowEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(r_.xcb)) {
            const std::uint8_t type = event->response_type & 0x7F;
            free(event);
            if (type == XCB_DESTROY_NOTIFY) return false;
            if (type == XCB_FOCUS_IN || type == XCB_CONFIGURE_NOTIFY) changed_ = true;
        }
        return true;
    }

    // Raw events come from every device of the desktop at its own rate, and
    // each window test is a round trip: they are asked once for all the
    // events of a pass, and not at all while a report would come too soon.
    void drainRawInput() {
        bool key = false;
        bool pointer = false;
        while (XPending(r_.display) > 0) {
            XEvent event;
            XNextEvent(r_.display, &event);
            const XGenericEventCookie& cookie = event.xcookie;
            if (cookie.type != GenericEvent || cookie.extension != xiOpcode_) continue;
            key = key || cookie.evtype == XI_RawKeyPress;
            pointer = pointer || cookie.evtype == XI_RawButtonPress || cookie.evtype == XI_RawMotion;
        }
        if (!key && !pointer) return;
        // The events are already off the queue, so input within a second of the last counted
        // activity is dropped, not held back.
        if (lastActivity_ && Clock::now() - *lastActivity_ < kActivityInterval) return;
        // A key counts when the window is active; pointer input also has to happen inside it.
        if (!isActive() || (!key && !pointerInside())) return;
        changed_ = true;
        lastActivity_ = Clock::now();
    }

    bool isActive() {
        if (activeAtom_ == XCB_NONE) return false;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            r_.xcb, xcb_get_property(r_.xcb, 0, root_, activeAtom_, XCB_ATOM_WINDOW, 0, 1), nullptr);
        bool active = false;
        if (reply != nullptr && xcb_get_property_value_length(reply) >= 4) {
            active = *static_cast<std::uint32_t*>(xcb_get_property_value(reply)) == window_;
        }
        free(reply);
        return active;
    }

    bool pointerInside() {
        xcb_query_pointer_reply_t* pointer =
            xcb_query_pointer_reply(r_.xcb, xcb_query_pointer(r_.xcb, window_), nullptr);
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(r_.xcb, xcb_get_geometry(r_.xcb, window_), nullptr);
        // win_x and win_y are relative to our window and signed: in a window 800 wide, 0 to 799 is
        // inside and -1 is left of it.
        const bool inside = pointer != nullptr && geometry != nullptr && pointer->same_screen && pointer->win_x >= 0 &&
                            pointer->win_y >= 0 && pointer->win_x < geometry->width && pointer->win_y < geometry->height;
        free(pointer);
        free(geometry);
        return inside;
    }

    // False when the Activity message could not be sent.
    bool reportSize() {
        winsize size{};
        if (::ioctl(0, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return true;
        // lastCols_ and lastRows_ are set together, so testing one is enough. Until the first
        // report goes out, the size counts as different.
        const bool differs = !lastCols_ || *lastCols_ != size.ws_col || *lastRows_ != size.ws_row;
        // An inactive window reports nothing. A size that differs is still sent once the window is
        // active again, since the last values are updated only after sending.
        if (!(changed_ || differs) || !isActive()) return true;
        VisibleAttachMessage activity = VisibleAttachMessage::of(VisibleAttachKind::Activity);
        activity.columns = size.ws_col;
        activity.rows = size.ws_row;
        if (!sendMessage(*r_.socket, activity)) return false;
        lastCols_ = size.ws_col;
        lastRows_ = size.ws_row;
        return true;
    }

    // False when the server closed us, sent garbage or went away.
    bool serverKeepsUs() {
        // Frames left from an earlier read come first, also those that arrived with Accepted.
        // Kinds other than Close are ignored, while a frame that does not decode ends the watch.
        while (std::optional<std::string> payload = buffer_.takeFrame()) {
            const auto message = host::business::terminal::decodeVisibleAttachMessage(*payload);
            if (!message || message->kind == static_cast<std::uint8_t>(VisibleAttachKind::Close)) return false;
        }
        if (buffer_.protocolError()) return false;
        const utils::LocalSocketResult waited = r_.socket->waitForReadyRead(kPassWaitMs);
        if (waited.status == utils::LocalSocketStatus::timeout) return true;
        if (!waited.ok()) return false;
        const utils::LocalSocketReadResult read = r_.socket->readAll();
        if (read.bytes.empty() && !read.ok()) return false;
        buffer_.append(read.bytes);
        return true;
    }

    Resources& r_;
    std::uint32_t window_;
    int xiOpcode_;
    VisibleAttachFrameBuffer& buffer_;
    xcb_atom_t activeAtom_ = XCB_NONE;
    xcb_window_t root_ = 0;
    bool readySent_ = false;
    bool changed_ = false;
    std::optional<Clock::time_point> lastActivity_;
    std::optional<std::uint16_t> lastCols_;
    std::optional<std::uint16_t> lastRows_;
};

// The token, taken out of the environment so that no child inherits it.
std::string takeAttemptToken() {
    const char* value = ::getenv(host::business::terminal::kAttemptTokenVariable);
    // Copied before unsetenv, which may invalidate the pointer from getenv.
    std::string token = value != nullptr ? value : "";
    ::unsetenv(host::business::terminal::kAttemptTokenVariable);
    return token;
}

}  // namespace

int runVisibleAttachMode(const std::vector<std::string>& arguments) {
    // Has to come before any other Xlib call.
    if (XInitThreads() == 0) return kFailed;
    const std::optional<VisibleAttachOptions> options = parseVisibleAttachOptions(arguments, takeAttemptToken());
    if (!options || !platform::hasTerminalStdio(static_cast<std::uint32_t>(::getpid())) ||
        !writeTitle(options->windowMarker)) {
        return kFailed;
    }
    Resources r;
    r.display = XOpenDisplay(nullptr);
    if (r.display == nullptr) return kFailed;
    const std::uint32_t window = findOwnWindow(r.display, options->windowMarker);
    if (window == 0) return kFailed;

    r.socket = utils::LocalSocket::create();
    if (!r.socket->connect(options->ipcServer, kConnectMs).ok()) return kFailed;
    VisibleAttachMessage hello = VisibleAttachMessage::of(VisibleAttachKind::Hello);
    hello.sessionId = options->sessionId;
    hello.token = options->attemptToken;
    hello.candidateType = static_cast<std::uint8_t>(host::business::terminal::VisibleAttachCandidateType::LinuxTerminal);
    VisibleAttachFrameBuffer buffer;
    if (!sendMessage(*r.socket, hello) || !awaitAccepted(*r.socket, buffer)) return kFailed;

    r.client = startTmuxClient(*options);
    if (r.client < 0) return kFailed;
    // xcb_connect gives a connection object even when it fails, so the error is asked for
    // separately and the destructor disconnects it in both cases.
    r.xcb = xcb_connect(nullptr, nullptr);
    int xiOpcode = 0;
    if (xcb_connection_has_error(r.xcb) != 0 || !selectWindowEvents(r.xcb, window) ||
        !selectRawInput(r.display, xiOpcode)) {
        return kFailed;
    }
    Watch(r, window, xiOpcode, buffer).run();
    // The result is 0 for each way the watch can end: tmux done, window gone, or the connection
    // lost or closed by the server.
    return kAttached;
}

}  // namespace termlink
