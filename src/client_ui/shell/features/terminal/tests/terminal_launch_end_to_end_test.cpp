// A local terminal the whole way on this client's side: the launcher runs
// the real launcher script, which opens xterm on the test display running
// the real orvo-cli; orvo-cli connects to this client's endpoint, the bridge
// registers it (the registry finds and marks the xterm window), and the
// device's terminal connection (a scripted control connection) sees what is
// typed into the xterm with xdotool.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "client_ui/shell/features/terminal/tests/terminal_launch_rig.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::terminal {
namespace {

using testing::runProgram;
using FrameType = shared::terminal::FrameType;

TEST(TerminalLaunchEndToEndTest, XtermRunsOrvoCliWhichRegistersItsWindowAndCarriesTypedKeys) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    testing::LocalTerminalRig rig;
    if (const std::string error = rig.start(); !error.empty()) GTEST_SKIP() << error;
    QSignalSpy registered(rig.hosts.get(), &TerminalHostRegistry::linuxHostRegistered);
    ASSERT_EQ(launchDeviceTerminal({"dev-1", 8, 0, false, "", true}, rig.hosts.get()), Started);
    ASSERT_TRUE(kit_test::waitUntil([&] { return registered.count() == 1; }, 30000))
        << "orvo-cli in xterm did not register";
    const QString token = registered.at(0).at(0).toString();
    const TerminalHostEntry* entry = rig.hosts->entry(token);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->window, 0u) << "the xterm window was not found";
    const QString window = QString::number(entry->window);
    const QString windowName = entry->metadata.windowName;
    EXPECT_EQ(runProgram("xprop", {"-id", window, "_ORVO_TERMINAL_WINDOW_ID"}),
              QStringLiteral("_ORVO_TERMINAL_WINDOW_ID(UTF8_STRING) = \"%1\"").arg(windowName));

    // orvo-cli checks the device's terminal environment, then opens a new
    // session; the device answers with session 11 and a prompt.
    ASSERT_TRUE(kit_test::waitUntil([&] { return rig.answerEnvironmentCheck(); }, 15000)) << rig.sentSummary();
    ASSERT_TRUE(kit_test::waitUntil([&] { return rig.framesOfType(FrameType::open) == 1; }, 15000))
        << rig.sentSummary();
    rig.answerOpen(11, "remote$ ");
    // orvo-cli binds its host to the session it got.
    ASSERT_TRUE(kit_test::waitUntil([&] {
        const TerminalHostEntry* bound = rig.hosts->entry(token);
        return bound && bound->metadata.hasSessionId && bound->metadata.sessionId == 11;
    }, 10000));

    // xterm ignores synthetic events: focus it and type through XTEST.
    runProgram("xdotool", {"windowactivate", "--sync", window});
    runProgram("xdotool", {"type", "echo typed-in-xterm"});
    runProgram("xdotool", {"key", "Return"});
    EXPECT_TRUE(kit_test::waitUntil([&] { return rig.sentStdin("echo typed-in-xterm\r"); }, 10000))
        << "the keys typed into xterm did not reach the device";
    if (!qgetenv("ORVO_SHOT_DIR").isEmpty()) {
        runProgram("import", {"-window", "root", QDir(qgetenv("ORVO_SHOT_DIR")).filePath("terminal_xterm.png")});
    }

    // Opening the same session again raises the window instead of a new one.
    EXPECT_EQ(launchDeviceTerminal({"dev-1", 8, 11, true, "", false}, rig.hosts.get()), Activated);
    // Closing the device ends orvo-cli and its xterm.
    rig.hosts->closeDevice(QStringLiteral("dev-1"), true);
    EXPECT_TRUE(kit_test::waitUntil([&] { return rig.hosts->hostCount(QStringLiteral("dev-1")) == 0; }));
    EXPECT_TRUE(kit_test::waitUntil(
        [&] { return runProgram("xdotool", {"search", "--name", windowName}).isEmpty(); }, 10000));
}

}  // namespace
}  // namespace client_ui::terminal
