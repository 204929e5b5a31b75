// The registry with a display: the host's window is a window of this test
// process (the host's parent), managed by openbox on a private Xvfb.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTemporaryDir>
#include <memory>

#include "client_ui/shell/features/terminal/device_terminal_launcher.h"
#include "client_ui/shell/features/terminal/terminal_host_registry.h"
#include "client_ui/shell/features/terminal/terminal_ipc_bridge.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/pty_program.h"
#include "tests/support/xvfb_display.h"
// After gtest and Qt: Xlib defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace client_ui::terminal {
namespace {

constexpr const char* kSocat = "/usr/bin/socat";
constexpr const char* kMarker = "orvo-terminal-w";

class TerminalHostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo::exists(kSocat)) GTEST_SKIP() << "socat is not installed";
        if (!x_.ok()) GTEST_SKIP() << x_.error();
        if (!x_.startWindowManager()) GTEST_SKIP() << "openbox did not start";
        display_ = XOpenDisplay(x_.name().c_str());
        ASSERT_NE(display_, nullptr);
        registry_ = std::make_unique<TerminalHostRegistry>(QString::fromLatin1(kSocat));
        registry_->setDisplayForTesting(display_, true);
        ASSERT_TRUE(server_.listen(dir_.filePath("endpoint")));
    }
    void TearDown() override {
        delete bridge_.data();
        // Shells between the host and this process share the terminal's
        // process group; only the first is this process's child to reap.
        if (pty_ && pty_->pid() > 0) ::kill(-pty_->pid(), SIGKILL);
        pty_.reset();
        registry_.reset();
        if (display_) XCloseDisplay(display_);
    }

    // A managed top-level window of this process, titled `title`.
    Window createWindow(const char* title) {
        const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
        XStoreName(display_, window, title);
        long pid = ::getpid();
        XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
        Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window, &deleteWindow, 1);
        XMapWindow(display_, window);
        XSync(display_, False);
        // A map request that reaches openbox while it still starts can be
        // lost; asking again is harmless.
        const bool managed = kit_test::waitUntil(
            [&] {
                if (listed(window)) return true;
                XMapWindow(display_, window);
                XSync(display_, False);
                return false;
            },
            10000);
        EXPECT_TRUE(managed) << "openbox never managed it";
        return window;
    }
    bool listed(Window window) {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_CLIENT_LIST", False), 0,
                           4096, False, XA_WINDOW, &type, &format, &count, &after, &data);
        bool found = false;
        for (unsigned long i = 0; i < count; ++i) found = found || reinterpret_cast<unsigned long*>(data)[i] == window;
        if (data) XFree(data);
        return found;
    }
    Window activeWindow() {
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False),
                           0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
        const Window active = count == 1 ? reinterpret_cast<unsigned long*>(data)[0] : 0;
        if (data) XFree(data);
        return active;
    }
    // Whether the window manager asked `window` to close (WM_DELETE_WINDOW).
    bool askedToClose(Window window) {
        const Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        bool asked = false;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            asked = asked || (event.type == ClientMessage && event.xclient.window == window &&
                              static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow);
        }
        return asked;
    }

    // socat on a terminal as the host, with shellsAbove_ shells between it
    // and this process; the bridge (not started) holds the server's side of
    // its connection.
    bool connectHost(bool withMetadata = false, bool x11Available = true) {
        std::vector<std::string> argv{kSocat, "-,raw,echo=0", "UNIX-CONNECT:" + dir_.filePath("endpoint").toStdString()};
        if (shellsAbove_ > 0) {
            // Each shell waits for the next one; the last one becomes socat.
            const std::string script =
                "n=$1; shift; if [ \"$n\" -gt 0 ]; then /bin/sh -c \"$0\" \"$0\" $((n - 1)) \"$@\"; exit $?; fi; "
                "exec \"$@\"";
            const std::vector<std::string> chain{"/bin/sh", "-c", script, script, std::to_string(shellsAbove_)};
            argv.insert(argv.begin(), chain.begin(), chain.end());
        }
        pty_ = std::make_unique<orvo_test::PtyProgram>(argv, std::vector<std::string>{"PATH=/usr/bin:/bin"});
        if (!kit_test::waitUntil([&] { return server_.hasPendingConnections(); }, 10000)) return false;
        QLocalSocket* socket = server_.nextPendingConnection();
        struct ucred peer {};
        socklen_t length = sizeof(peer);
        if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
            return false;
        hostPid_ = static_cast<uint32_t>(peer.pid);
        TerminalIpcBridge::Services services;
        services.hosts = registry_.get();
        services.x11Available = x11Available;
        const std::optional<TerminalHostMetadata> metadata =
            withMetadata ? std::optional<TerminalHostMetadata>(host()) : std::nullopt;
        bridge_ = new TerminalIpcBridge(socket, {"dev"}, metadata, services, nullptr);
        return true;
    }
    TerminalHostMetadata host() const {
        TerminalHostMetadata metadata;
        metadata.token = QStringLiteral("tok-1");
        metadata.deviceId = QStringLiteral("dev");
        metadata.kind = kTerminalHostLinux;
        metadata.windowName = QString::fromLatin1(kMarker);
        metadata.sessionName = QStringLiteral("s");
        metadata.processId = hostPid_;
        return metadata;
    }
    bool registerHost(bool allowWithoutWindow) {
        return registry_->expectHost(host()) && connectHost() &&
               registry_->registerHost(host(), bridge_, allowWithoutWindow) &&
               registry_->bindSession(bridge_, 5, QStringLiteral("s"));
    }

    orvo_test::XvfbDisplay x_;
    Display* display_ = nullptr;
    QTemporaryDir dir_;
    QLocalServer server_;
    std::unique_ptr<TerminalHostRegistry> registry_;
    std::unique_ptr<orvo_test::PtyProgram> pty_;
    QPointer<TerminalIpcBridge> bridge_;
    int shellsAbove_ = 0;
    uint32_t hostPid_ = 0;
};

TEST_F(TerminalHostWindowTest, TheHostsWindowIsMarkedRaisedAndClosedWithItsDevice) {
    const Window window = createWindow("orvo-terminal-w - xterm");
    createWindow("orvo-terminal-x - xterm");
    ASSERT_TRUE(registerHost(/*allowWithoutWindow=*/false));
    const TerminalHostEntry* entry = registry_->entry(QStringLiteral("tok-1"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->window, window);
    EXPECT_EQ(entry->windowOwnerPid, ::getpid());
    // Another device's close reaches openbox before the raise that follows
    // it: once the window is active, any close request for it has come.
    registry_->closeDevice(QStringLiteral("dev-2"), true);
    EXPECT_EQ(launchDeviceTerminal({"dev", 8, 5, true, "s", false}, registry_.get()), Activated);
    ASSERT_TRUE(kit_test::waitUntil([&] { return activeWindow() == window; }, 10000));
    EXPECT_FALSE(askedToClose(window)) << "closing another device closed this one's window";
    EXPECT_TRUE(registry_->hasEntry(QStringLiteral("tok-1")));

    registry_->closeDevice(QStringLiteral("dev"), true);
    EXPECT_TRUE(kit_test::waitUntil([&] { return askedToClose(window); }, 10000));
    EXPECT_FALSE(registry_->hasEntry(QStringLiteral("tok-1")));
}

TEST_F(TerminalHostWindowTest, AHostWhoseWindowIsGoneCannotBeRaised) {
    const Window window = createWindow("orvo-terminal-w");
    ASSERT_TRUE(registerHost(false));
    XDestroyWindow(display_, window);
    XSync(display_, False);
    EXPECT_EQ(registry_->activateHost(QStringLiteral("dev"), 5), kHostActivationFailed);
    EXPECT_TRUE(registry_->hasEntry(QStringLiteral("tok-1"))) << "the host itself still lives";
}

TEST_F(TerminalHostWindowTest, AGoneHostsWindowIsClosedWhenItsSessionIsOpenedAgain) {
    const Window window = createWindow("orvo-terminal-w");
    ASSERT_TRUE(registerHost(false));
    ::kill(pty_->pid(), SIGKILL);
    ASSERT_TRUE(kit_test::waitUntil([&] { return ::waitpid(pty_->pid(), nullptr, WNOHANG) == pty_->pid(); }));
    EXPECT_EQ(registry_->activateHost(QStringLiteral("dev"), 5), kNoLiveHost);
    EXPECT_TRUE(kit_test::waitUntil([&] { return askedToClose(window); }, 10000));
}

// Where X is at hand the bridge gives the host's window some time to show
// before it lets the host in without one; elsewhere it lets it in at once.
TEST_F(TerminalHostWindowTest, TheBridgeWaitsForTheHostsWindowOnlyWhereThereIsX) {
    createWindow("orvo-terminal-x");
    for (const bool x11Available : {false, true}) {
        SCOPED_TRACE(x11Available);
        ASSERT_TRUE(registry_->expectHost(host()));
        ASSERT_TRUE(connectHost(/*withMetadata=*/true, x11Available));
        bridge_->start();
        // Let in, the bridge goes on to attach, which fails here (no
        // connections) and takes the entry with it.
        const TerminalHostEntry* entry = registry_->entry(QStringLiteral("tok-1"));
        EXPECT_EQ(entry != nullptr && entry->pending, x11Available);
        EXPECT_TRUE(kit_test::waitUntil([&] { return pty_->sawNow("resp:error:Attach terminal failed"); }, 20000));
        ASSERT_TRUE(kit_test::waitUntil([&] { return bridge_.isNull(); }, 10000));
        EXPECT_FALSE(registry_->hasEntry(QStringLiteral("tok-1")));
        pty_.reset();
    }
}

// Without a window of its own a host registers only where the caller allows.
TEST_F(TerminalHostWindowTest, AHostWithoutItsWindowRegistersOnlyWhenAllowed) {
    createWindow("orvo-terminal-x");
    ASSERT_TRUE(registry_->expectHost(host()));
    ASSERT_TRUE(connectHost());
    EXPECT_FALSE(registry_->registerHost(host(), bridge_, false));
    ASSERT_TRUE(registry_->entry(QStringLiteral("tok-1"))->pending);
    ASSERT_TRUE(registry_->registerHost(host(), bridge_, true));
    EXPECT_EQ(registry_->entry(QStringLiteral("tok-1"))->window, 0u);
    ASSERT_TRUE(registry_->bindSession(bridge_, 5, QStringLiteral("s")));
    EXPECT_EQ(registry_->activateHost(QStringLiteral("dev"), 5), kHostActivationFailed);
}

// The window is looked for in the host's parent and its ancestors up to 64
// processes in all: this process is the 64th and then the 65th.
TEST_F(TerminalHostWindowTest, TheWindowIsLookedForInTheFirst64ProcessesAboveTheHost) {
    const Window window = createWindow("orvo-terminal-w - xterm");
    for (const auto& [shells, expected] : {std::pair<int, Window>{63, window}, std::pair<int, Window>{64, 0}}) {
        SCOPED_TRACE(shells);
        registry_ = std::make_unique<TerminalHostRegistry>(QString::fromLatin1(kSocat));
        registry_->setDisplayForTesting(display_, true);
        shellsAbove_ = shells;
        ASSERT_TRUE(registry_->expectHost(host()));
        ASSERT_TRUE(connectHost());
        ASSERT_TRUE(registry_->registerHost(host(), bridge_, true));
        EXPECT_EQ(registry_->entry(QStringLiteral("tok-1"))->window, expected);
        delete bridge_.data();
        ::kill(-pty_->pid(), SIGKILL);
        pty_.reset();
    }
}

}  // namespace
}  // namespace client_ui::terminal
