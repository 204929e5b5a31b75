// The registry against real processes: socat on a pseudo-terminal (or on
// pipes) connected to a real local socket stands in for orvo-cli, and the
// registry is told that socat is the installed orvo-cli.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "client_ui/shell/features/terminal/device_terminal_launcher.h"
#include "client_ui/shell/features/terminal/terminal_host_registry.h"
#include "client_ui/shell/features/terminal/terminal_ipc_bridge.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "platform/process_info.h"
#include "tests/support/pty_program.h"

namespace client_ui::terminal {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSocat = "/usr/bin/socat";
constexpr const char* kPython = "/usr/bin/python3";
constexpr uid_t kNobody = 65534;

class TerminalHostRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo::exists(kSocat)) GTEST_SKIP() << "socat is not installed";
        registry_ = std::make_unique<TerminalHostRegistry>(QString::fromLatin1(kSocat));
        registry_->setDisplayForTesting(nullptr, false);
        ASSERT_TRUE(server_.listen(dir_.filePath("endpoint")));
    }
    void TearDown() override {
        delete bridge_.data();
    }

    // socat on a terminal, connected to the endpoint; the bridge holds the
    // server's side of that connection.
    bool connectHostOnTerminal() {
        pty_ = std::make_unique<orvo_test::PtyProgram>(
            std::vector<std::string>{kSocat, "-,raw,echo=0", "UNIX-CONNECT:" + dir_.filePath("endpoint").toStdString()},
            std::vector<std::string>{"PATH=/usr/bin:/bin"});
        hostPid_ = static_cast<uint32_t>(pty_->pid());
        return accept();
    }
    bool connectHostOnPipes() {
        piped_.start(kSocat, {"-", "UNIX-CONNECT:" + dir_.filePath("endpoint")});
        if (!piped_.waitForStarted(5000)) return false;
        hostPid_ = static_cast<uint32_t>(piped_.processId());
        return accept();
    }
    // python3 on a terminal as a host: as `user` (the whole process), and
    // connecting with `connectAs` as its effective user only for the
    // connect, so that its /proc entry stays this user's.
    bool connectPythonHost(std::optional<uid_t> user, uid_t connectAs) {
        const char* script =
            "import os, socket, sys\n"
            "s = socket.socket(socket.AF_UNIX)\n"
            "uid = int(sys.argv[2])\n"
            "if uid != os.geteuid(): os.seteuid(uid)\n"
            "s.connect(sys.argv[1])\n"
            "if os.getuid() != os.geteuid(): os.seteuid(os.getuid())\n"
            "sys.stdin.read()\n";
        pty_ = std::make_unique<orvo_test::PtyProgram>(
            std::vector<std::string>{kPython, "-I", "-c", script, dir_.filePath("endpoint").toStdString(),
                                     std::to_string(connectAs)},
            std::vector<std::string>{"PATH=/usr/bin:/bin"}, user);
        hostPid_ = static_cast<uint32_t>(pty_->pid());
        return accept();
    }
    bool accept() {
        if (!kit_test::waitUntil([&] { return server_.hasPendingConnections(); }, 10000)) return false;
        TerminalIpcBridge::Services services;
        services.hosts = registry_.get();
        bridge_ = new TerminalIpcBridge(server_.nextPendingConnection(), {"dev"}, std::nullopt, services, nullptr);
        return true;
    }

    TerminalHostMetadata expected(const QString& token = QStringLiteral("tok-1")) const {
        TerminalHostMetadata metadata;
        metadata.token = token;
        metadata.deviceId = QStringLiteral("dev");
        metadata.kind = kTerminalHostLinux;
        metadata.windowName = QStringLiteral("orvo-terminal-w");
        metadata.sessionName = QStringLiteral("s");
        return metadata;
    }
    TerminalHostMetadata reported() const {
        TerminalHostMetadata metadata = expected();
        metadata.processId = hostPid_;
        return metadata;
    }

    QTemporaryDir dir_;
    QLocalServer server_;
    std::unique_ptr<TerminalHostRegistry> registry_;
    std::unique_ptr<orvo_test::PtyProgram> pty_;
    QProcess piped_;
    QPointer<TerminalIpcBridge> bridge_;
    uint32_t hostPid_ = 0;
};

TEST_F(TerminalHostRegistryTest, TheExpectedHostOnATerminalRegistersWithoutWindowWhenThereIsNoDisplay) {
    TerminalHostMetadata launch = expected();
    launch.sessionId = 9;  // not marked known: no session to match
    ASSERT_TRUE(registry_->expectHost(launch));
    ASSERT_TRUE(connectHostOnTerminal());
    QSignalSpy registered(registry_.get(), &TerminalHostRegistry::linuxHostRegistered);
    // Without a display the window is never required.
    ASSERT_TRUE(registry_->registerHost(reported(), bridge_, /*allowWithoutWindow=*/false));
    ASSERT_EQ(registered.count(), 1);
    EXPECT_EQ(registered.at(0).at(0).toString(), QStringLiteral("tok-1"));
    const TerminalHostEntry* entry = registry_->entry(QStringLiteral("tok-1"));
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->pending);
    EXPECT_EQ(entry->window, 0u);
    EXPECT_NE(entry->hostStartTime, 0u);
    // An attached host whose session is not known yet counts for any session.
    EXPECT_TRUE(registry_->hasAttachedHost(QStringLiteral("dev"), 42));
    EXPECT_EQ(registry_->hostCount(QStringLiteral("dev")), 1);
    // Registering twice is refused: the entry is no longer pending.
    EXPECT_FALSE(registry_->registerHost(reported(), bridge_, true));
}

TEST_F(TerminalHostRegistryTest, RefusesAHostThatIsNotTheExpectedOne) {
    struct Case {
        const char* name;
        std::function<void(TerminalHostMetadata&)> change;
    };
    const Case cases[] = {
        {"pid differs from the peer's", [](TerminalHostMetadata& m) { m.processId += 1; }},
        {"device", [](TerminalHostMetadata& m) { m.deviceId = "other"; }},
        {"window name", [](TerminalHostMetadata& m) { m.windowName = "orvo-terminal-x"; }},
        {"session name", [](TerminalHostMetadata& m) { m.sessionName = "t"; }},
        {"session known on one side only", [](TerminalHostMetadata& m) { m.hasSessionId = false; }},
        {"session number", [](TerminalHostMetadata& m) { m.sessionId = 8; }},
        {"kind", [](TerminalHostMetadata& m) { m.kind = kTerminalHostUnknown; }},
        {"token", [](TerminalHostMetadata& m) { m.token = "tok-2"; }},
    };
    TerminalHostMetadata inSession = expected();
    inSession.hasSessionId = true;
    inSession.sessionId = 7;
    ASSERT_TRUE(registry_->expectHost(inSession));
    ASSERT_TRUE(connectHostOnTerminal());
    inSession.processId = hostPid_;
    for (const Case& c : cases) {
        TerminalHostMetadata metadata = inSession;
        c.change(metadata);
        EXPECT_FALSE(registry_->registerHost(metadata, bridge_, true)) << c.name;
    }
    // Another process of this user on a terminal, not the one at the socket's end.
    orvo_test::PtyProgram bystander({"/bin/cat"}, {"PATH=/usr/bin:/bin"});
    ASSERT_TRUE(bystander.ok());
    ASSERT_TRUE(kit_test::waitUntil([&] { return platform::hasTerminalStdio(static_cast<uint32_t>(bystander.pid())); }));
    TerminalHostMetadata elsewhere = inSession;
    elsewhere.processId = static_cast<uint32_t>(bystander.pid());
    EXPECT_FALSE(registry_->registerHost(elsewhere, bridge_, true)) << "another process on a terminal";
    // Another installed program than the one connected.
    TerminalHostRegistry other(QStringLiteral("/bin/true"));
    other.setDisplayForTesting(nullptr, false);
    ASSERT_TRUE(other.expectHost(expected()));
    EXPECT_FALSE(other.registerHost(reported(), bridge_, true));
    // The unchanged metadata still registers: nothing above consumed the entry.
    EXPECT_TRUE(registry_->registerHost(inSession, bridge_, true));
    // A registered host is no launch to cancel.
    EXPECT_FALSE(registry_->cancelExpectedHost(QStringLiteral("tok-1")));
    EXPECT_TRUE(registry_->hasEntry(QStringLiteral("tok-1")));
}

// The socket's credentials must name this user: a process of this user
// whose connection was made as another user is refused too.
TEST_F(TerminalHostRegistryTest, RefusesAHostWhoseConnectionIsAnotherUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a host as another user";
    if (!QFileInfo::exists(kPython)) GTEST_SKIP() << "python3 is not installed";
    // The other user must reach the endpoint.
    ASSERT_TRUE(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ExeGroup | QFile::ExeOther));
    ASSERT_EQ(::chmod(dir_.filePath("endpoint").toLocal8Bit().constData(), 0777), 0);
    struct Case {
        const char* name;
        std::optional<uid_t> user;
        uid_t connectAs;
        bool registers;
    };
    for (const Case& c : {Case{"this user", std::nullopt, 0, true}, Case{"nobody", kNobody, kNobody, false},
                          Case{"connected as nobody", std::nullopt, kNobody, false}}) {
        registry_ = std::make_unique<TerminalHostRegistry>(QString::fromLatin1(kPython));
        registry_->setDisplayForTesting(nullptr, false);
        ASSERT_TRUE(registry_->expectHost(expected())) << c.name;
        ASSERT_TRUE(connectPythonHost(c.user, c.connectAs)) << c.name;
        EXPECT_EQ(registry_->registerHost(reported(), bridge_, true), c.registers) << c.name;
        delete bridge_.data();
        pty_.reset();
    }
}

TEST_F(TerminalHostRegistryTest, PendingLaunchesExpireAtTheirLifetimeAndRegisteredHostsStay) {
    auto now = std::chrono::steady_clock::now();
    registry_->setClockForTesting([&] { return now; });
    ASSERT_TRUE(registry_->expectHost(expected(QStringLiteral("tok-1"))));
    ASSERT_TRUE(registry_->expectHost(expected(QStringLiteral("tok-2"))));
    ASSERT_TRUE(connectHostOnTerminal());
    ASSERT_TRUE(registry_->registerHost(reported(), bridge_, true));
    // Each public entry that looks hosts up drops the expired launches first.
    now += TerminalHostRegistry::kPendingLifetime - 1ms;
    registry_->activateHost(QStringLiteral("dev"), 1);
    EXPECT_TRUE(registry_->hasEntry(QStringLiteral("tok-2")));
    now += 1ms;
    registry_->activateHost(QStringLiteral("dev"), 1);
    EXPECT_FALSE(registry_->hasEntry(QStringLiteral("tok-2")));
    ASSERT_TRUE(registry_->hasEntry(QStringLiteral("tok-1")));
    EXPECT_FALSE(registry_->entry(QStringLiteral("tok-1"))->pending);
    // The token of an expired launch can be expected again, with nothing
    // else looking hosts up in between.
    now += 1h;
    EXPECT_TRUE(registry_->expectHost(expected(QStringLiteral("tok-2"))));
    EXPECT_TRUE(registry_->hasEntry(QStringLiteral("tok-1")));
    now += TerminalHostRegistry::kPendingLifetime;
    EXPECT_TRUE(registry_->expectHost(expected(QStringLiteral("tok-2"))));
}

TEST_F(TerminalHostRegistryTest, ClosingADeviceDropsItsLaunchesAndDetachedHostsOnly) {
    ASSERT_TRUE(registry_->expectHost(expected()));
    TerminalHostMetadata elsewhere = expected(QStringLiteral("tok-9"));
    elsewhere.deviceId = QStringLiteral("dev-2");
    ASSERT_TRUE(registry_->expectHost(elsewhere));
    ASSERT_TRUE(connectHostOnTerminal());
    ASSERT_TRUE(registry_->registerHost(reported(), bridge_, true));
    ASSERT_TRUE(registry_->expectHost(expected(QStringLiteral("tok-2"))));
    // The connection went away but the host may come back: detached.
    ASSERT_TRUE(registry_->markBridgeGone(bridge_));
    const TerminalHostEntry* detached = registry_->entry(QStringLiteral("tok-1"));
    ASSERT_NE(detached, nullptr);
    EXPECT_TRUE(detached->detached);
    EXPECT_EQ(detached->bridge, nullptr);
    EXPECT_FALSE(registry_->hasAttachedHost(QStringLiteral("dev"), 1));
    EXPECT_FALSE(registry_->markBridgeGone(bridge_));
    registry_->closeDevice(QStringLiteral("dev"), false);
    EXPECT_EQ(registry_->hostCount(QStringLiteral("dev")), 0);
    EXPECT_TRUE(registry_->hasEntry(QStringLiteral("tok-9")));
}

// The device ending the connection leaves the host detached, to be closed
// with its device; a bridge that simply closes takes its entry with it.
TEST_F(TerminalHostRegistryTest, AHostWhoseConnectionEndedStaysDetached) {
    ASSERT_TRUE(registry_->expectHost(expected()));
    ASSERT_TRUE(connectHostOnTerminal());
    ASSERT_TRUE(registry_->registerHost(reported(), bridge_, true));
    bridge_->onTerminalClosed("peer went away", 104, 0);
    const TerminalHostEntry* entry = registry_->entry(QStringLiteral("tok-1"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->detached);
    EXPECT_EQ(entry->bridge, nullptr);

    ASSERT_TRUE(registry_->expectHost(expected(QStringLiteral("tok-2"))));
    TerminalHostMetadata second = reported();
    second.token = QStringLiteral("tok-2");
    ASSERT_TRUE(kit_test::waitUntil([&] { return bridge_.isNull(); }));
    pty_.reset();
    ASSERT_TRUE(connectHostOnTerminal());
    second.processId = hostPid_;
    ASSERT_TRUE(registry_->registerHost(second, bridge_, true));
    bridge_->finish();
    EXPECT_FALSE(registry_->hasEntry(QStringLiteral("tok-2")));
}

TEST_F(TerminalHostRegistryTest, RefusesAHostWhoseInputAndOutputAreNotATerminal) {
    ASSERT_TRUE(registry_->expectHost(expected()));
    ASSERT_TRUE(connectHostOnPipes());
    EXPECT_FALSE(registry_->registerHost(reported(), bridge_, true));
    piped_.kill();
    piped_.waitForFinished(5000);
}

TEST_F(TerminalHostRegistryTest, ExpectedHostsAreUniquePerTokenAndSession) {
    TerminalHostMetadata first = expected();
    first.sessionId = 9;
    first.hasSessionId = true;
    EXPECT_TRUE(registry_->expectHost(first));
    EXPECT_FALSE(registry_->expectHost(first));  // same token
    TerminalHostMetadata sameToken = expected();
    sameToken.sessionName = QStringLiteral("other");
    EXPECT_FALSE(registry_->expectHost(sameToken)) << "same token, no session named";
    EXPECT_EQ(registry_->entry(QStringLiteral("tok-1"))->metadata.sessionName, QStringLiteral("s"));
    TerminalHostMetadata sameSession = first;
    sameSession.token = QStringLiteral("tok-2");
    EXPECT_FALSE(registry_->expectHost(sameSession));
    TerminalHostMetadata zeroSession = expected(QStringLiteral("tok-3"));
    zeroSession.hasSessionId = true;
    EXPECT_FALSE(registry_->expectHost(zeroSession));
    EXPECT_FALSE(registry_->expectHost(expected(QString())));
    TerminalHostMetadata noDevice = expected(QStringLiteral("tok-4"));
    noDevice.deviceId.clear();
    EXPECT_FALSE(registry_->expectHost(noDevice));
    TerminalHostMetadata noName = expected(QStringLiteral("tok-5"));
    noName.sessionName.clear();
    EXPECT_FALSE(registry_->expectHost(noName));
    // A session number that is not marked known names no session.
    TerminalHostMetadata unmarked = expected(QStringLiteral("tok-7"));
    unmarked.sessionId = 9;
    EXPECT_TRUE(registry_->expectHost(unmarked));
    unmarked.token = QStringLiteral("tok-8");
    unmarked.sessionId = 10;
    ASSERT_TRUE(registry_->expectHost(unmarked));
    EXPECT_EQ(registry_->activateHost(QStringLiteral("dev"), 10), kNoLiveHost) << "not a launch of session 10";
    EXPECT_TRUE(registry_->cancelExpectedHost(QStringLiteral("tok-8")));
    EXPECT_TRUE(registry_->cancelExpectedHost(QStringLiteral("tok-7")));
    // The same session number on another device is another session.
    TerminalHostMetadata otherDevice = sameSession;
    otherDevice.token = QStringLiteral("tok-6");
    otherDevice.deviceId = QStringLiteral("dev-2");
    EXPECT_TRUE(registry_->expectHost(otherDevice));
    EXPECT_TRUE(registry_->cancelExpectedHost(QStringLiteral("tok-6")));
    EXPECT_FALSE(registry_->hasAttachedHost(QStringLiteral("dev"), 9)) << "a launch has no host attached yet";
    // A pending host answers "pending" and can be cancelled once.
    EXPECT_EQ(registry_->activateHost(QStringLiteral("dev"), 9), kHostPending);
    EXPECT_TRUE(registry_->cancelExpectedHost(QStringLiteral("tok-1")));
    EXPECT_FALSE(registry_->cancelExpectedHost(QStringLiteral("tok-1")));
    EXPECT_EQ(registry_->activateHost(QStringLiteral("dev"), 9), kNoLiveHost);
}

TEST_F(TerminalHostRegistryTest, RenamesReachTheHostAndAGoneHostIsDroppedOnActivation) {
    ASSERT_TRUE(registry_->expectHost(expected()));
    ASSERT_TRUE(connectHostOnTerminal());
    ASSERT_TRUE(registry_->registerHost(reported(), bridge_, true));
    ASSERT_TRUE(registry_->bindSession(bridge_, 5, QStringLiteral("s")));
    EXPECT_FALSE(registry_->bindSession(bridge_, 0, QStringLiteral("s")));
    EXPECT_FALSE(registry_->bindSession(bridge_, 6, QString()));
    EXPECT_FALSE(registry_->bindSession(nullptr, 6, QStringLiteral("s")));
    // Its own session again is no clash; another host's session is.
    EXPECT_TRUE(registry_->bindSession(bridge_, 5, QStringLiteral("s")));
    TerminalHostMetadata launching = expected(QStringLiteral("tok-2"));
    launching.hasSessionId = true;
    launching.sessionId = 6;
    ASSERT_TRUE(registry_->expectHost(launching));
    EXPECT_FALSE(registry_->bindSession(bridge_, 6, QStringLiteral("s")));
    ASSERT_TRUE(registry_->cancelExpectedHost(QStringLiteral("tok-2")));
    EXPECT_TRUE(registry_->hasAttachedHost(QStringLiteral("dev"), 5));
    EXPECT_FALSE(registry_->hasAttachedHost(QStringLiteral("dev"), 6)) << "its session is known now";
    EXPECT_FALSE(registry_->hasAttachedHost(QStringLiteral("dev-2"), 5));
    EXPECT_EQ(registry_->hostCount(QStringLiteral("dev-2")), 0);
    EXPECT_FALSE(registry_->renameSession(QStringLiteral("dev"), 5, QString()));
    // The current name needs no message.
    EXPECT_TRUE(registry_->renameSession(QStringLiteral("dev"), 5, QStringLiteral("s")));
    // A new name waits until the host is attached.
    EXPECT_FALSE(registry_->renameSession(QStringLiteral("dev"), 5, QStringLiteral("build")));
    EXPECT_EQ(registry_->entry(QStringLiteral("tok-1"))->metadata.sessionName, QStringLiteral("s"));
    bridge_->onTerminalReady();
    EXPECT_TRUE(registry_->renameSession(QStringLiteral("dev"), 5, QStringLiteral("build")));
    EXPECT_TRUE(pty_->waitFor("build", 5s)) << "the host did not receive the new name";
    EXPECT_EQ(registry_->entry(QStringLiteral("tok-1"))->metadata.sessionName, QStringLiteral("build"));
    // The name the host was told last is the current one: no second message.
    EXPECT_TRUE(registry_->renameSession(QStringLiteral("dev"), 5, QStringLiteral("build")));
    EXPECT_TRUE(registry_->renameSession(QStringLiteral("dev"), 5, QStringLiteral("zz")));
    EXPECT_TRUE(kit_test::waitUntil([&] {
        pty_->sawNow("");
        return pty_->unread().find("zz") != std::string::npos;
    }));
    EXPECT_EQ(pty_->unread().find("build"), std::string::npos);
    EXPECT_FALSE(registry_->renameSession(QStringLiteral("dev"), 6, QStringLiteral("x")));

    // The host's process ends: opening the session again starts a new one.
    ::kill(pty_->pid(), SIGKILL);
    ASSERT_TRUE(kit_test::waitUntil([&] { return ::waitpid(pty_->pid(), nullptr, WNOHANG) == pty_->pid(); }));
    EXPECT_EQ(registry_->activateHost(QStringLiteral("dev"), 5), kNoLiveHost);
    EXPECT_TRUE(kit_test::waitUntil([&] { return registry_->hostCount(QStringLiteral("dev")) == 0; }));
}

// A launch still waiting has no bridge: no call without a bridge may take
// it for one.
TEST_F(TerminalHostRegistryTest, NoBridgeNamesAPendingLaunch) {
    ASSERT_TRUE(registry_->expectHost(expected()));
    EXPECT_FALSE(registry_->registerHost(expected(), nullptr, true));
    EXPECT_FALSE(registry_->bindSession(nullptr, 5, QStringLiteral("s")));
    EXPECT_FALSE(registry_->markBridgeGone(nullptr));
    registry_->removeBridge(nullptr);
    const TerminalHostEntry* entry = registry_->entry(QStringLiteral("tok-1"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->pending);
    EXPECT_FALSE(entry->detached);
    EXPECT_FALSE(entry->metadata.hasSessionId);
}

TEST_F(TerminalHostRegistryTest, ClosingASessionEndsOnlyThatSessionsBridge) {
    ASSERT_TRUE(registry_->expectHost(expected()));
    ASSERT_TRUE(connectHostOnTerminal());
    ASSERT_TRUE(registry_->registerHost(reported(), bridge_, true));
    ASSERT_TRUE(registry_->bindSession(bridge_, 3, QStringLiteral("s")));
    EXPECT_FALSE(registry_->closeSession(QStringLiteral("dev"), 4));
    EXPECT_FALSE(registry_->closeSession(QStringLiteral("dev-2"), 3));
    EXPECT_TRUE(registry_->hasEntry(QStringLiteral("tok-1")));
    EXPECT_TRUE(registry_->closeSession(QStringLiteral("dev"), 3));
    EXPECT_FALSE(registry_->hasEntry(QStringLiteral("tok-1")));
}

// Closing a device ends the bridges of its attached hosts, which tell the
// host it exited; another device's close leaves them.
TEST_F(TerminalHostRegistryTest, ClosingADeviceEndsItsAttachedHosts) {
    ASSERT_TRUE(registry_->expectHost(expected()));
    ASSERT_TRUE(connectHostOnTerminal());
    ASSERT_TRUE(registry_->registerHost(reported(), bridge_, true));
    registry_->closeDevice(QStringLiteral("dev-2"), false);
    EXPECT_TRUE(registry_->hasAttachedHost(QStringLiteral("dev"), 1));
    registry_->closeDevice(QStringLiteral("dev"), false);
    EXPECT_FALSE(registry_->hasEntry(QStringLiteral("tok-1")));
    EXPECT_TRUE(pty_->waitFor(R"({"exit_code":0})", 5s)) << pty_->unread();
}

// A live host without a window to raise fails to activate; once detached it
// takes no renames or closes, and its entry goes with its process.
TEST_F(TerminalHostRegistryTest, ADetachedHostIsDroppedWhenItsProcessIsGone) {
    ASSERT_TRUE(registry_->expectHost(expected()));
    ASSERT_TRUE(connectHostOnTerminal());
    ASSERT_TRUE(registry_->registerHost(reported(), bridge_, true));
    ASSERT_TRUE(registry_->bindSession(bridge_, 5, QStringLiteral("s")));
    EXPECT_EQ(registry_->activateHost(QStringLiteral("dev"), 5), kHostActivationFailed);
    EXPECT_EQ(launchDeviceTerminal({"dev", 8, 5, true, "s", false}, registry_.get()), ActivationFailed);
    EXPECT_TRUE(registry_->hasEntry(QStringLiteral("tok-1")));

    ASSERT_TRUE(registry_->markBridgeGone(bridge_));
    EXPECT_FALSE(registry_->renameSession(QStringLiteral("dev"), 5, QStringLiteral("other")));
    EXPECT_EQ(registry_->entry(QStringLiteral("tok-1"))->metadata.sessionName, QStringLiteral("s"));
    EXPECT_FALSE(registry_->closeSession(QStringLiteral("dev"), 5));
    EXPECT_FALSE(registry_->hasAttachedHost(QStringLiteral("dev"), 5));
    EXPECT_EQ(registry_->activateHost(QStringLiteral("dev"), 5), kHostActivationFailed) << "still alive";

    ::kill(pty_->pid(), SIGKILL);
    ASSERT_TRUE(kit_test::waitUntil([&] { return ::waitpid(pty_->pid(), nullptr, WNOHANG) == pty_->pid(); }));
    EXPECT_EQ(registry_->activateHost(QStringLiteral("dev"), 5), kNoLiveHost);
    EXPECT_FALSE(registry_->hasEntry(QStringLiteral("tok-1")));
}

}  // namespace
}  // namespace client_ui::terminal
