#include "client_ui/shell/features/drag_drop/drag_monitor_linux.h"
#include "client_ui/shell/features/drag_drop/tests/xdnd_source.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>

namespace {

using client_ui::drag_drop::DragMonitor;
using drag_test::XdndSource;

// Waits while serving the source; true when `condition` held in time.
template <typename Condition>
bool serveUntil(XdndSource& source, Condition condition, int ms = 5000) {
    return kit_test::waitUntil(
        [&] {
            source.serve();
            return condition();
        },
        ms);
}

// Serves the source for `ms` and tells whether `condition` ever held.
template <typename Condition>
bool everDuring(XdndSource& source, Condition condition, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        source.serve();
        if (condition()) return true;
        QTest::qWait(10);
    }
    return false;
}

class PlainX11 : public testing::Test {
protected:
    orvo_test::ScopedEnvironment type_{"XDG_SESSION_TYPE", std::string("x11")};
    orvo_test::ScopedEnvironment wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(PlainX11, AFileDragStartsAndEndsWithTheButton) {
    XdndSource source;
    ASSERT_TRUE(source.ok());
    DragMonitor monitor(nullptr);
    monitor.start();
    ASSERT_TRUE(monitor.isRunning());
    QSignalSpy started(&monitor, &DragMonitor::dragStarted);
    QSignalSpy ended(&monitor, &DragMonitor::dragEnded);

    XdndSource::pressButton();
    source.own(true);
    ASSERT_TRUE(serveUntil(source, [&] { return started.count() == 1; }));
    EXPECT_TRUE(monitor.isActive());
    // A new owner during the drag: the same drag goes on.
    source.own(true);
    EXPECT_FALSE(everDuring(
        source, [&] { return started.count() > 1 || ended.count() > 0; }, 400));
    monitor.start();  // started already: the drag it follows goes on
    XdndSource::releaseButton();
    ASSERT_TRUE(serveUntil(source, [&] { return ended.count() == 1; }));
    EXPECT_FALSE(monitor.isActive());
    EXPECT_TRUE(monitor.isRunning()) << "the end of a drag keeps watching";
}

TEST_F(PlainX11, DragsWithoutFilesAndReleasedOwnersStaySilent) {
    XdndSource source;
    ASSERT_TRUE(source.ok());
    DragMonitor monitor(nullptr);
    monitor.start();
    QSignalSpy started(&monitor, &DragMonitor::dragStarted);
    QSignalSpy ended(&monitor, &DragMonitor::dragEnded);

    XdndSource::pressButton();
    source.own(false);
    EXPECT_FALSE(everDuring(
        source, [&] { return started.count() > 0; }, 500))
        << "text only";
    XdndSource::releaseButton();

    // An owner left over from a finished drag is retired without a signal.
    source.own(true);
    EXPECT_FALSE(everDuring(
        source, [&] { return started.count() > 0 || ended.count() > 0; }, 500));

    // Stopping during a drag emits nothing.
    XdndSource::pressButton();
    source.own(true);
    ASSERT_TRUE(serveUntil(source, [&] { return started.count() == 1; }));
    monitor.stop();
    XdndSource::releaseButton();
    EXPECT_FALSE(everDuring(
        source, [&] { return ended.count() > 0; }, 300));
    EXPECT_FALSE(monitor.isRunning());
}

// On plain X11 the shell extension is never asked for, so its identifier is
// not looked at; without an X server the monitor does not start.
TEST_F(PlainX11, TheMonitorStartsWithAnyExtensionIdButNotWithoutAnXServer) {
    const QString saved = DragMonitor::extensionId();
    DragMonitor::setExtensionId(QStringLiteral("not plain'"));
    DragMonitor monitor(nullptr);
    monitor.start();
    EXPECT_TRUE(monitor.isRunning());
    DragMonitor::setExtensionId(saved);

    orvo_test::ScopedEnvironment display("DISPLAY", std::nullopt);
    DragMonitor without(nullptr);
    without.start();
    EXPECT_FALSE(without.isRunning());
}

int openDescriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

// The monitor's own X connection: opened once, closed when it stops.
TEST_F(PlainX11, StartingAgainKeepsOneConnectionAndStoppingClosesIt) {
    DragMonitor monitor(nullptr);
    monitor.start();
    monitor.stop();
    const int before = openDescriptors();
    monitor.start();
    ASSERT_TRUE(monitor.isRunning());
    const int running = openDescriptors();
    EXPECT_GT(running, before);
    monitor.start();
    EXPECT_EQ(openDescriptors(), running);
    monitor.stop();
    EXPECT_EQ(openDescriptors(), before);
}

// A drag whose source goes while the button is still held ends: the
// selection given up, a new owner that refuses TARGETS, or one without files.
TEST_F(PlainX11, ADragEndsWhenItsSourceGoesWhileTheButtonIsHeld) {
    XdndSource source;
    ASSERT_TRUE(source.ok());
    DragMonitor monitor(nullptr);
    monitor.start();
    QSignalSpy started(&monitor, &DragMonitor::dragStarted);
    QSignalSpy ended(&monitor, &DragMonitor::dragEnded);
    XdndSource::pressButton();
    const struct {
        const char* name;
        std::function<void()> go;
        const char* reason;
    } rows[] = {
        {"selection given up", [&] { source.disown(); }, "owner_lost"},
        {"TARGETS refused", [&] { source.own(true, false); }, "source_withdrawn"},
        {"no file list", [&] { source.own(false); }, "source_withdrawn"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        source.own(true);
        const int before = started.count();
        ASSERT_TRUE(serveUntil(source, [&] { return started.count() == before + 1; }));
        orvo_test::StderrCapture log;
        row.go();
        ASSERT_TRUE(serveUntil(source, [&] { return ended.count() == started.count(); }));
        EXPECT_NE(log.finish().find(std::string("system_drag_session result=ended reason=") + row.reason),
                  std::string::npos);
        EXPECT_FALSE(monitor.isActive());
        EXPECT_TRUE(monitor.isRunning());
    }
    XdndSource::releaseButton();
}

// Only the answer the monitor waits for counts: the same answer again, with
// its targets gone, leaves the drag on until its owner goes.
TEST_F(PlainX11, AnAnswerNoLongerWaitedForLeavesTheDragOn) {
    XdndSource source;
    ASSERT_TRUE(source.ok());
    DragMonitor monitor(nullptr);
    monitor.start();
    QSignalSpy started(&monitor, &DragMonitor::dragStarted);
    QSignalSpy ended(&monitor, &DragMonitor::dragEnded);
    XdndSource::pressButton();
    source.own(true);
    ASSERT_TRUE(serveUntil(source, [&] { return started.count() == 1; }));
    orvo_test::StderrCapture log;
    source.answerAgainWithout();
    source.disown();
    ASSERT_TRUE(serveUntil(source, [&] { return ended.count() == 1; }));
    const std::string text = log.finish();
    EXPECT_NE(text.find("system_drag_session result=ended reason=owner_lost"), std::string::npos) << text;
    EXPECT_EQ(text.find("reason=source_withdrawn"), std::string::npos) << text;
    XdndSource::releaseButton();
}

// GNOME Shell on the session bus: a dbusmock object owning "org.gnome.Shell"
// with the extension's drag-state object. One bus for the process: the
// toolkit keeps its first session-bus connection, which its accessibility
// bridge makes as soon as a widget of any test reports a change (a button's
// text set), so the bus is set up before the first test (see
// ShellBusFirst). Each test gets a shell of its own on it.
class ShellOnSessionBus {
public:
    static ShellOnSessionBus& instance() {
        static ShellOnSessionBus shell;
        return shell;
    }
    // The shell started anew: no method or object a test before added.
    static ShellOnSessionBus& fresh() {
        ShellOnSessionBus& shell = instance();
        shell.restartMock();
        return shell;
    }
    bool ok() const { return bus_.ok() && mock_ != nullptr; }
    std::string error() const { return bus_.error(); }
    bool shell(const std::string& interface, const std::string& method, const std::string& out, const std::string& code,
               const std::string& in = "s") const {
        return bus_.call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Mock.AddMethod",
                         {interface, method, in, out, code})
                   .exitCode == 0;
    }
    bool dragState(const std::string& code, const std::string& out = "b") const {
        if (!objectAdded_) {
            objectAdded_ = bus_.call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Mock.AddObject",
                                     {"/com/hollin/orvo/DragMonitor", "com.hollin.orvo.DragMonitor", "@a{sv} {}",
                                      "[('isDragActive', '', 'b', '" + code + "')]"})
                               .exitCode == 0;
            return objectAdded_;
        }
        return bus_.call("org.gnome.Shell", "/com/hollin/orvo/DragMonitor", "org.freedesktop.DBus.Mock.AddMethod",
                         {"com.hollin.orvo.DragMonitor", "isDragActive", "", out, code})
                   .exitCode == 0;
    }

    // How many calls of `method` the shell's object at `path` has answered
    // since the last look.
    int callsSinceLast(const std::string& path, const std::string& method) const {
        const std::string calls = bus_.call("org.gnome.Shell", path, "org.freedesktop.DBus.Mock.GetCalls", {}).out;
        bus_.call("org.gnome.Shell", path, "org.freedesktop.DBus.Mock.ClearCalls", {});
        const std::string quoted = "'" + method + "'";
        int count = 0;
        for (size_t at = calls.find(quoted); at != std::string::npos; at = calls.find(quoted, at + 1)) ++count;
        return count;
    }
    int dragStateCallsSinceLast() const { return callsSinceLast("/com/hollin/orvo/DragMonitor", "isDragActive"); }

private:
    ShellOnSessionBus() : bus_(orvo_test::DbusDaemon::Kind::Session) {
        if (bus_.ok()) bus_.exportAddress();
    }
    void restartMock() {
        mock_.reset();
        objectAdded_ = false;
        if (!bus_.ok()) return;
        // The old shell's name is released before the new one claims it.
        const bool released = orvo_test::waitFor(
            [this] {
                return bus_.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                 {"org.gnome.Shell"})
                           .out.find("false") != std::string::npos;
            },
            std::chrono::seconds(10));
        if (!released) return;
        mock_ =
            bus_.startMock({"org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions"}, "org.gnome.Shell");
    }
    orvo_test::DbusDaemon bus_;
    std::unique_ptr<orvo_test::BackgroundProcess> mock_;
    mutable bool objectAdded_ = false;
};

// Sets the shell's bus up before the first test of the program when any
// DragMonitorShell test is to run.
class ShellBusFirst : public testing::Environment {
public:
    void SetUp() override {
        const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const testing::TestSuite& suite = *unit.GetTestSuite(i);
            if (std::string(suite.name()) == "DragMonitorShell" && suite.test_to_run_count() > 0) {
                ShellOnSessionBus::instance();
                return;
            }
        }
    }
};
[[maybe_unused]] testing::Environment* const gShellBusFirst = testing::AddGlobalTestEnvironment(new ShellBusFirst);

TEST(DragMonitorShell, TheShellExtensionConfirmsDragsAndASlowAnswerOnlyEndsOneDrag) {
    orvo_test::ScopedEnvironment type("XDG_SESSION_TYPE", std::string("wayland"));
    ShellOnSessionBus& shell = ShellOnSessionBus::fresh();
    if (!shell.ok()) GTEST_SKIP() << "no session bus or python3-dbusmock: " << shell.error();
    XdndSource source;
    ASSERT_TRUE(source.ok());

    // No EnableExtension on this shell: the Eval fallback enables it; the
    // drag-state object is not served yet during the warm-up.
    ASSERT_TRUE(shell.shell("org.gnome.Shell", "Eval", "bs", "ret = (True, \"\")"));
    DragMonitor monitor(nullptr);
    QSignalSpy started(&monitor, &DragMonitor::dragStarted);
    QSignalSpy ended(&monitor, &DragMonitor::dragEnded);
    monitor.start();
    ASSERT_TRUE(monitor.isRunning());
    everDuring(
        source, [] { return false; }, 600);
    EXPECT_TRUE(monitor.isRunning()) << "unknown object during the warm-up is tolerated";

    ASSERT_TRUE(shell.dragState("ret = True"));
    source.own(true);
    ASSERT_TRUE(serveUntil(source, [&] { return started.count() == 1; }));
    ASSERT_TRUE(shell.dragState("ret = False"));
    ASSERT_TRUE(serveUntil(source, [&] { return ended.count() == 1; }));

    // One answer that never comes: this drag ends, the monitor keeps going,
    // and the next drag is asked again.
    ASSERT_TRUE(shell.dragState("import time; time.sleep(1.6); ret = True"));
    source.own(true);
    everDuring(
        source, [] { return false; }, 1300);  // the call gives up after 1000 ms
    EXPECT_TRUE(monitor.isRunning());
    EXPECT_EQ(started.count(), 1);
    QTest::qWait(500);  // the mock finishes its slow answer
    ASSERT_TRUE(shell.dragState("ret = True"));
    source.own(true);
    ASSERT_TRUE(serveUntil(source, [&] { return started.count() == 2; }));
    monitor.stop();

    // A shell that refuses the extension stops the monitor.
    ASSERT_TRUE(shell.shell("org.gnome.Shell.Extensions", "EnableExtension", "b", "ret = False"));
    DragMonitor refused(nullptr);
    refused.start();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !refused.isRunning(); }));
}

TEST(DragMonitorShell, AnExtensionIdThatIsNoPlainIdentifierIsRefusedAtStart) {
    const QString saved = DragMonitor::extensionId();
    DragMonitor::setExtensionId(QStringLiteral("x'); imports.misc.util.spawn(['touch','/tmp/p']); ('"));
    // A Wayland session, an X client inside one, and a session that does not
    // say: each goes through the shell, so the identifier is looked at.
    struct Session {
        std::optional<std::string> type;
        std::optional<std::string> wayland;
    };
    const Session sessions[] = {{"wayland", std::nullopt}, {"x11", "wayland-0"}, {std::nullopt, std::nullopt}};
    for (const Session& session : sessions) {
        orvo_test::ScopedEnvironment type("XDG_SESSION_TYPE", session.type);
        orvo_test::ScopedEnvironment wayland("WAYLAND_DISPLAY", session.wayland);
        DragMonitor monitor(nullptr);
        monitor.start();
        EXPECT_FALSE(monitor.isRunning())
            << session.type.value_or("(unset)") << " " << session.wayland.value_or("(unset)");
    }
    DragMonitor::setExtensionId(saved);
    // Each end of each plain range, and the character just past it.
    for (const char* id : {"drag-monitor@orvo.hollin.com", "a_b.c-d", "az", "AZ", "09"})
        EXPECT_TRUE(DragMonitor::isPlainExtensionId(id)) << id;
    for (const char* id : {"", "a b", "a'b", "a\\b", "a/b", "a`", "a{", "a[", "a:", "a?"})
        EXPECT_FALSE(DragMonitor::isPlainExtensionId(id)) << id;
    EXPECT_TRUE(DragMonitor::isPlainExtensionId(QString(256, QLatin1Char('a'))));
    EXPECT_FALSE(DragMonitor::isPlainExtensionId(QString(257, QLatin1Char('a'))));
}

// The shell's error answers: an extension not serving yet is waited for
// during the warm-up; a drag-state call with no reply or a timeout ends only
// that drag; any other error stops the monitor.
TEST(DragMonitorShell, TheShellsErrorAnswersAreWaitedForEndOneDragOrStopTheMonitor) {
    orvo_test::ScopedEnvironment type("XDG_SESSION_TYPE", std::string("wayland"));
    ShellOnSessionBus& shell = ShellOnSessionBus::fresh();
    if (!shell.ok()) GTEST_SKIP() << "no session bus or python3-dbusmock: " << shell.error();
    XdndSource source;
    ASSERT_TRUE(source.ok());
    const auto raise = [](const std::string& name) {
        return "raise dbus.exceptions.DBusException(\"test\", name=\"org.freedesktop.DBus.Error." + name + "\")";
    };
    ASSERT_TRUE(shell.shell("org.gnome.Shell.Extensions", "EnableExtension", "b", "ret = True"));
    ASSERT_TRUE(shell.dragState(raise("UnknownMethod")));
    DragMonitor monitor(nullptr);
    QSignalSpy started(&monitor, &DragMonitor::dragStarted);
    QSignalSpy ended(&monitor, &DragMonitor::dragEnded);
    monitor.start();
    for (const char* notServingYet : {"UnknownMethod", "UnknownInterface", "UnknownObject"}) {
        SCOPED_TRACE(notServingYet);
        ASSERT_TRUE(shell.dragState(raise(notServingYet)));
        shell.dragStateCallsSinceLast();
        // A second call is made only once the first answer was taken.
        int answered = 0;
        ASSERT_TRUE(serveUntil(source, [&] { return (answered += shell.dragStateCallsSinceLast()) >= 2; }));
        EXPECT_TRUE(monitor.isRunning());
    }

    // The answer may come wrapped in a variant.
    ASSERT_TRUE(shell.dragState("ret = True", "v"));
    source.own(true);
    ASSERT_TRUE(serveUntil(source, [&] { return started.count() == 1; }));
    for (const char* slow : {"NoReply", "Timeout"}) {
        SCOPED_TRACE(slow);
        ASSERT_TRUE(shell.dragState(raise(slow)));
        source.own(true);
        ASSERT_TRUE(serveUntil(source, [&] { return ended.count() == started.count(); }));
        ASSERT_TRUE(shell.dragState("ret = True"));
        const int before = started.count();
        source.own(true);
        ASSERT_TRUE(serveUntil(source, [&] { return started.count() == before + 1; })) << "the next drag is asked";
    }
    ASSERT_TRUE(shell.dragState(raise("AccessDenied")));
    source.own(true);
    ASSERT_TRUE(serveUntil(source, [&] { return !monitor.isRunning(); }));
    EXPECT_EQ(ended.count(), started.count());

    // A new monitor that stops before the shell is asked a second time (a
    // second call would mean the first answer was let pass).
    const auto stopsAtTheFirstAnswer = [&](bool runningUntilAnswered = false) {
        shell.dragStateCallsSinceLast();
        DragMonitor fresh(nullptr);
        fresh.start();
        if (runningUntilAnswered) {
            EXPECT_TRUE(fresh.isRunning());
        }
        int answered = 0;
        EXPECT_TRUE(serveUntil(source, [&] {
            answered += shell.dragStateCallsSinceLast();
            return !fresh.isRunning() || answered >= 2;
        }));
        return !fresh.isRunning();
    };

    // Not an extension that is not serving yet: refused during the warm-up too.
    EXPECT_TRUE(stopsAtTheFirstAnswer(true));

    // An enable answer without a value is no yes.
    ASSERT_TRUE(shell.dragState("ret = False"));
    ASSERT_TRUE(shell.shell("org.gnome.Shell.Extensions", "EnableExtension", "", "pass"));
    EXPECT_TRUE(stopsAtTheFirstAnswer());

    // Enabling refused: by the extensions interface (no fallback then), or by
    // the fallback that a shell without that method gets.
    ASSERT_TRUE(shell.shell("org.gnome.Shell", "Eval", "bs", "ret = (True, \"\")"));
    ASSERT_TRUE(shell.shell("org.gnome.Shell.Extensions", "EnableExtension", "b", raise("AccessDenied")));
    EXPECT_TRUE(stopsAtTheFirstAnswer());

    ASSERT_TRUE(shell.shell("org.gnome.Shell.Extensions", "EnableExtension", "b", raise("UnknownMethod")));
    ASSERT_TRUE(shell.shell("org.gnome.Shell", "Eval", "bs", raise("UnknownMethod")));
    shell.callsSinceLast("/org/gnome/Shell", "Eval");
    DragMonitor legacy(nullptr);
    legacy.start();
    int evaluated = 0;
    ASSERT_TRUE(serveUntil(source, [&] {
        evaluated += shell.callsSinceLast("/org/gnome/Shell", "Eval");
        return !legacy.isRunning() || evaluated >= 2;
    }));
    EXPECT_FALSE(legacy.isRunning());
    EXPECT_EQ(evaluated, 1);
}

}  // namespace
