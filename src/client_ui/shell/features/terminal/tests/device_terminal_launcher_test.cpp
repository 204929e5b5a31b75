// What the launcher runs: the argument vector, and a real launch through a
// recording launcher script beside a stand-in orvo-cli.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "client_ui/shell/features/terminal/device_terminal_launcher.h"
#include "client_ui/shell/features/terminal/terminal_host_registry.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "tests/support/scoped_environment.h"

namespace client_ui::terminal {
namespace {

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(dir_.path()).mkpath("terminal-launcher");
        setLauncherProgramDirectory(dir_.path());
    }
    void TearDown() override { setLauncherProgramDirectory(QString()); }

    void write(const QString& name, const QByteArray& text, bool executable) {
        QFile file(QDir(dir_.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

    QTemporaryDir dir_;
};

TEST_F(LauncherTest, ArgumentsKeepEveryValueOneWordAndThePeersNameAfterTheEnd) {
    struct Case {
        const char* name;
        TerminalLaunchRequest request;
        QStringList tail;  // after "term -d <device>"
    };
    const QString local = QStringLiteral("--local-host-kind linux_terminal");
    const Case cases[] = {
        {"new", {"dev", 8, 0, false, "", true},
         QStringList{"new"} + local.split(' ') + QStringList{"--local-session-name=终端远控", "--local-window-name", "win"}},
        {"attach", {"dev", 8, 7, true, "work; rm -rf ~", false},
         QStringList{"attach"} + local.split(' ') +
             QStringList{"--local-session-name=work; rm -rf ~", "--local-window-name", "win", "--local-session-id", "7", "--",
                         "work; rm -rf ~"}},
        {"attach, name like an option", {"dev", 8, 7, true, "--help", false},
         QStringList{"attach"} + local.split(' ') +
             QStringList{"--local-session-name=--help", "--local-window-name", "win", "--local-session-id", "7", "--", "--help"}},
        {"new, in a known session", {"dev", 8, 7, true, "work", true},
         QStringList{"new"} + local.split(' ') + QStringList{"--local-session-name=work", "--local-window-name", "win"}},
        {"attach, no name", {"dev", 8, 0, false, "", false},
         QStringList{"attach"} + local.split(' ') + QStringList{"--local-session-name=终端远控", "--local-window-name", "win"}},
    };
    for (const Case& c : cases) {
        const QStringList arguments = terminalLauncherArguments(c.request, "win");
        const QStringList head{path("terminal-launcher/xdg-terminal-exec"), "--title=win", "--", path("orvo-cli"),
                               "term", "-d", "dev"};
        EXPECT_EQ(arguments, head + c.tail) << c.name << ": " << arguments.join(' ').toStdString();
    }
}

TEST_F(LauncherTest, LaunchRunsTheScriptWithItsEnvironmentAndWaitsForTheHost) {
    write("orvo-cli", "#!/bin/sh\nexit 0\n", true);
    // The script records its words one per line, and part of its environment.
    write("terminal-launcher/xdg-terminal-exec",
          "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
          "printf '%s\\n' \"$XDG_DATA_DIRS\" \"$XTE_EXECARG_COMPAT\" \"${LD_LIBRARY_PATH-unset}\" "
          "\"$ORVO_LOCAL_HOST_TOKEN\" \"${PIPEWIRE_MODULE_DIR-unset}\" \"${PIPEWIRE_CONFIG_PREFIX-unset}\" "
          "\"${SPA_PLUGIN_DIR-unset}\" \"$XTE_CACHE_ENABLED\" > "
          "\"$(dirname \"$0\")/env\"\n"
          "echo ended >> \"$(dirname \"$0\")/ended\"\n",
          false);
    // Each launch runs on its own; the folder goes only after the last ended.
    const auto ended = [&] {
        QFile file(path("terminal-launcher/ended"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    orvo_test::ScopedEnvironments dataDirs;
    dataDirs.set("XDG_DATA_DIRS", "");
    // The client's own library and sound-plugin folders stay with it.
    orvo_test::ScopedEnvironments ownFolders;
    for (const char* name : {"LD_LIBRARY_PATH", "PIPEWIRE_MODULE_DIR", "PIPEWIRE_CONFIG_PREFIX", "SPA_PLUGIN_DIR"}) {
        ownFolders.set(name, "/should/not/pass");
    }
    TerminalHostRegistry registry;
    TerminalLaunchRequest request{"dev", 8, 0, false, "", true};
    ASSERT_EQ(launchDeviceTerminal(request, &registry), Started);
    EXPECT_EQ(registry.hostCount("dev"), 1);
    ASSERT_TRUE(kit_test::waitUntil([&] { return QFile::exists(path("terminal-launcher/env")); }));
    QFile env(path("terminal-launcher/env"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return QFileInfo(env).size() > 0; }));
    env.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = env.readAll().split('\n');
    ownFolders.restore();
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], ("/usr/local/share:/usr/share:" + path("terminal-launcher/share")).toUtf8());
    EXPECT_EQ(lines[1], "true");
    EXPECT_EQ(lines[2], "unset");
    EXPECT_EQ(lines[4], "unset");
    EXPECT_EQ(lines[5], "unset");
    EXPECT_EQ(lines[6], "unset");
    EXPECT_EQ(lines[7], "false") << "the launcher's cache";
    // The window's token travels in the environment, never among the words
    // every user can read.
    const QByteArray token = lines[3];
    EXPECT_GE(token.size(), 16) << token.constData();
    QFile args(path("terminal-launcher/args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_FALSE(args.readAll().contains(token));

    // Opening an existing session that has no host yet starts nothing more
    // than one launch; a second launch for the same pending session is
    // answered "started" without a new entry.
    TerminalLaunchRequest attach{"dev", 8, 4, true, "s", false};
    ASSERT_EQ(launchDeviceTerminal(attach, &registry), Started);
    EXPECT_EQ(registry.hostCount("dev"), 2);
    EXPECT_EQ(launchDeviceTerminal(attach, &registry), Started);
    EXPECT_EQ(registry.hostCount("dev"), 2);
    EXPECT_TRUE(kit_test::waitUntil([&] { return ended() == 2; })) << ended() << " launches ended";

    // A NUL in what the peer named starts nothing.
    EXPECT_EQ(launchDeviceTerminal({QString::fromUtf8("de\0v", 4), 8, 0, false, "", true}, &registry), Failed);
    EXPECT_EQ(launchDeviceTerminal({"dev", 8, 0, false, QString::fromUtf8("s\0x", 3), true}, &registry), Failed);
    // Nor does a device id that orvo-cli would take for an option.
    EXPECT_EQ(launchDeviceTerminal({"-x", 8, 0, false, "", true}, &registry), Failed);
    // Nor does a session known as number 0, which the registry refuses.
    EXPECT_EQ(launchDeviceTerminal({"dev", 8, 0, true, "s", false}, &registry), Failed);
    EXPECT_EQ(registry.hostCount("dev"), 2);

    // A session number not marked known is no session: a launch of its
    // own, with the data folders the user has.
    dataDirs.set("XDG_DATA_DIRS", "/opt/share");
    ASSERT_EQ(launchDeviceTerminal({"dev", 8, 4, false, "s", false}, &registry), Started);
    EXPECT_EQ(registry.hostCount("dev"), 3);
    ASSERT_TRUE(kit_test::waitUntil([&] { return ended() == 3; })) << ended() << " launches ended";
    dataDirs.restore();
    env.close();
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    EXPECT_EQ(env.readLine().trimmed(), ("/opt/share:" + path("terminal-launcher/share")).toUtf8());
}

// A launch whose host never registers is given up, and said so, once its
// time is up; one whose entry went or whose host came says nothing.
TEST_F(LauncherTest, ALaunchWithoutItsHostFailsWhenItsTimeIsUp) {
    write("orvo-cli", "#!/bin/sh\nexit 0\n", true);
    write("terminal-launcher/xdg-terminal-exec",
          "printf '%s\\n' \"$ORVO_LOCAL_HOST_TOKEN\" >> \"$(dirname \"$0\")/tokens\"\n", false);
    const auto tokens = [&] {
        QFile file(path("terminal-launcher/tokens"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    TerminalHostRegistry registry;
    auto now = std::chrono::steady_clock::now();
    registry.setClockForTesting([&] { return now; });
    QSignalSpy failed(&registry, &TerminalHostRegistry::linuxLaunchFailed);
    const auto launches = [&] { return registry.findChildren<LinuxTerminalLaunch*>().size(); };

    ASSERT_EQ(launchDeviceTerminal({"dev", 8, 0, false, "", true}, &registry), Started);
    ASSERT_EQ(launchDeviceTerminal({"dev", 8, 0, false, "", true}, &registry), Started);
    ASSERT_TRUE(kit_test::waitUntil([&] { return tokens().size() == 2; }));
    // Another host's registration is not this launch's.
    Q_EMIT registry.linuxHostRegistered(QStringLiteral("another"));
    // The second launch's entry goes before its time is up.
    ASSERT_TRUE(registry.cancelExpectedHost(tokens().at(1)));
    now += LinuxTerminalLaunch::kRegistrationTimeout;
    ASSERT_TRUE(kit_test::waitUntil([&] { return launches() == 0; }));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("dev"));
    EXPECT_EQ(registry.hostCount("dev"), 0);

    // A launch whose host registered ends quietly.
    ASSERT_EQ(launchDeviceTerminal({"dev", 8, 0, false, "", true}, &registry), Started);
    ASSERT_TRUE(kit_test::waitUntil([&] { return tokens().size() == 3; }));
    Q_EMIT registry.linuxHostRegistered(tokens().at(2));
    ASSERT_TRUE(kit_test::waitUntil([&] { return launches() == 0; }));
    EXPECT_EQ(failed.count(), 1);
}

TEST_F(LauncherTest, NothingStartsWithoutItsPrograms) {
    TerminalHostRegistry registry;
    TerminalLaunchRequest request{"dev", 8, 0, false, "", true};
    EXPECT_EQ(launchDeviceTerminal(request, &registry), Failed);  // no orvo-cli
    write("orvo-cli", "#!/bin/sh\n", false);
    EXPECT_EQ(launchDeviceTerminal(request, &registry), Failed);  // not executable
    write("orvo-cli", "#!/bin/sh\n", true);
    EXPECT_EQ(launchDeviceTerminal(request, &registry), Failed);  // no launcher script
    EXPECT_EQ(launchDeviceTerminal({"", 8, 0, false, "", true}, &registry), Failed);
    EXPECT_EQ(launchDeviceTerminal({"-x", 8, 0, false, "", true}, &registry), Failed);
    EXPECT_EQ(launchDeviceTerminal(request, nullptr), Failed);
    EXPECT_EQ(registry.hostCount("dev"), 0);
}

}  // namespace
}  // namespace client_ui::terminal
