// The terminal window the whole way into tmux: the window of a device on
// this client's display, its presenter on the client core's terminal
// connections, which reach the controlled side's terminal module (termlink
// and tmux as a test user) through the business backend stand-in and the
// engine stand-in's relay. "New session" in the window starts xterm running
// the real orvo-cli, which the bridge registers with the window's host
// registry; a command typed into the xterm with xdotool runs in tmux on the
// controlled side.
//
// Threading: the client core's main thread is the toolkit's, as in the
// client: its tasks are posted into Qt's event loop (QtUiDelegate), so the
// presenter, the terminal connections, the bridges and the window all run
// on the test's GUI thread; only the controlled side keeps its own thread.

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "client_core/main/client_core.h"
#include "client_core/terminal/model/terminal_management_model.h"
#include "client_core/terminal/presenter/terminal_management_presenter.h"
#include "client_core/terminal/tests/terminal_road.h"
#include "tests/support/qt_ui_delegate.h"
#include "client_ui/shell/features/terminal/terminal_dialogs.h"
#include "client_ui/shell/features/terminal/terminal_main_window.h"
#include "client_ui/shell/features/terminal/terminal_session_list_page.h"
#include "client_ui/shell/features/terminal/tests/terminal_launch_rig.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::terminal {
namespace {

namespace fs = std::filesystem;
using terminal_connection::testing::kDevice;
using terminal_connection::testing::kToken;
using terminal_management::TerminalManagementModel;
using terminal_management::TerminalManagementPresenter;

class TerminalWindowRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: the terminals run as a test user";
        const std::string controlled = controlled_.start();
        ASSERT_TRUE(controlled.empty()) << controlled;
        ASSERT_TRUE(startBackend());
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        ASSERT_EQ(core_->streamerController()->init(L"", L"termwindow"), 0);
        connections_ = std::make_unique<terminal_connection::TerminalConnectionRegistry>(
            std::make_shared<terminal_connection::testing::ListedDeviceHost>());
        // orvo-cli finds the client in the desktop user's runtime folder,
        // where the controlled side's checks look too.
        const std::string rig = rig_->start(true);
        ASSERT_TRUE(rig.empty()) << rig;
        rig_->bridgeConnections = connections_.get();
    }
    void TearDown() override {
        delete window_.data();
        if (rig_->hosts) rig_->hosts->closeDevice(QString::fromLatin1(kDevice), true);
        // The bridges go before the terminal connections they attach to.
        rig_.reset();
        connections_.reset();
        if (core_) {
            core_.reset();
            shared::business_api::stop();
        }
    }

    // The backend names the controlled side's room to the client.
    bool startBackend() {
        if (!backend_.ok() || !backend_.writeClientSettings(clientDir_.path() / "backend.ini")) return false;
        backend_.setRoutes(std::string("{\"/api/v1/room/join/by_device/") + kDevice +
                           "\":{\"status\":200,\"code\":0,\"msg\":\"m\",\"data\":{\"token\":\"" + kToken +
                           "\",\"signaling_list\":[\"" + controlled_.relayAddress() +
                           "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}}}");
        if (!shared::business_api::applyBackendSettingsFile(clientDir_.path() / "backend.ini")) return false;
        shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", clientDir_.path() / "cache");
        return true;
    }

    void openWindow() {
        auto post = [](std::function<void()> task, uint32_t delayMs) {
            client_core::ClientCore::instance()->postMainThreadTask(std::move(task), delayMs);
        };
        auto presenter = std::make_unique<TerminalManagementPresenter>(
            std::make_unique<TerminalManagementModel>(kDevice, connections_.get(), post), post,
            [](const std::string&) { return std::wstring(L"Controlled"); });
        window_ = new TerminalMainWindow(kDevice, 8, rig_->hosts.get(), std::move(presenter));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }

    // Clicks an entry of a session row's "more" menu.
    static void openMoreMenuItem(QWidget* row, const char* item) {
        ASSERT_NE(row, nullptr);
        auto* more = row->findChild<ui_kit::SvgPushButton*>(QStringLiteral("sessionMoreButton"));
        ASSERT_NE(more, nullptr);
        Q_EMIT more->btnClicked();
        QWidget* menu = nullptr;
        ASSERT_TRUE(kit_test::waitUntil([&] {
            menu = row->window()->findChild<QWidget*>(QStringLiteral("terminalSessionMoreMenu"));
            return menu && menu->isVisible();
        }));
        auto* entry = menu->findChild<QPushButton*>(QString::fromLatin1(item));
        ASSERT_NE(entry, nullptr);
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    }
    static QString nameOfFirstRow(QWidget* page) {
        auto* row = page->findChild<QWidget*>(QStringLiteral("terminalSessionItem0"));
        auto* label = row ? row->findChild<QLabel*>(QStringLiteral("sessionNameLabel")) : nullptr;
        return label ? label->text() : QString();
    }

    // What the controlled side's tmux shows in the session's pane.
    QString paneOf(const std::string& session) {
        const auto argv = controlled_.muxCommand(session, {"capture-pane", "-p", "-t", "%session"});
        if (!argv) return QStringLiteral("(no such session)");
        QProcess tmux;
        QStringList environment;
        for (const auto& entry : controlled_.muxEnvironment()) environment << QString::fromStdString(entry);
        tmux.setEnvironment(environment);
        // As the desktop user: tmux finds its server by the caller's uid.
        const QString user = QString::number(controlled_.desktopUser());
        QStringList arguments{QStringLiteral("--reuid=") + user, QStringLiteral("--regid=") + user,
                              QStringLiteral("--clear-groups")};
        for (const auto& word : *argv) arguments << QString::fromStdString(word);
        tmux.start(QStringLiteral("setpriv"), arguments);
        tmux.waitForFinished(10000);
        return QString::fromUtf8(tmux.readAllStandardOutput() + tmux.readAllStandardError());
    }

    // A picture of the screen for a reviewer, `settleMs` later (xterm paints
    // a while after its output arrived).
    void shoot(const char* name, int settleMs = 0) {
        const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
        if (!dir.isEmpty()) {
            QTest::qWait(settleMs);
            testing::runProgram("import", {"-window", "root", QDir(QString::fromLocal8Bit(dir)).filePath(name)});
        }
    }

    terminal_connection::testing::ControlledTerminalSide controlled_;
    orvo_test::BusinessBackend backend_;
    orvo_test::TempDir clientDir_{"orvo-termwindow-client-"};
    orvo_test::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::unique_ptr<terminal_connection::TerminalConnectionRegistry> connections_;
    std::unique_ptr<testing::LocalTerminalRig> rig_ = std::make_unique<testing::LocalTerminalRig>();
    QPointer<TerminalMainWindow> window_;
};

TEST_F(TerminalWindowRoadTest, FirstSessionRunsATypedCommandInTmuxAndIsRenamedAndKilledFromTheList) {
    QSignalSpy registered(rig_->hosts.get(), &TerminalHostRegistry::linuxHostRegistered);
    openWindow();
    auto* page = window_->findChild<TerminalSessionListPage*>(QStringLiteral("terminalSessionListPage"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return page->isVisible(); }, 60000))
        << "the window never reached the session list";
    // A device without sessions gets a new one at once: xterm running
    // orvo-cli opens and registers.
    ASSERT_TRUE(kit_test::waitUntil([&] { return registered.count() == 1; }, 30000))
        << "orvo-cli in xterm did not register";
    const TerminalHostEntry* entry = rig_->hosts->entry(registered.at(0).at(0).toString());
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->window, 0u) << "the xterm window was not found";
    const QString xterm = QString::number(entry->window);
    // The new session reaches the list once tmux holds it.
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return page->findChild<QWidget*>(QStringLiteral("terminalSessionItem0")) != nullptr; }, 30000));
    shoot("terminal_window_road_list.png");

    // A command typed into the xterm runs in tmux as the desktop user.
    const fs::path marker = fs::temp_directory_path() / ("orvo-termwindow-" + std::to_string(::getpid()));
    fs::remove(marker);
    testing::runProgram("xdotool", {"windowactivate", "--sync", xterm});
    // orvo-cli drops what was typed before its terminal went raw: type once
    // the session is bound to the host.
    ASSERT_TRUE(kit_test::waitUntil(
        [&] {
            const TerminalHostEntry* bound = rig_->hosts->entry(registered.at(0).at(0).toString());
            return bound && bound->metadata.hasSessionId;
        },
        30000));
    const QString command = QStringLiteral("echo $((6*7)) > %1").arg(QString::fromStdString(marker.string()));
    // The shell's first prompt may come after the first keys: type again
    // until the command ran.
    ASSERT_TRUE(kit_test::waitUntil(
        [&] {
            testing::runProgram("xdotool", {"type", "--delay", "20", command});
            testing::runProgram("xdotool", {"key", "Return"});
            return kit_test::waitUntil([&] { return fs::exists(marker); }, 3000);
        },
        30000))
        << "the command typed into xterm did not run on the controlled side";
    struct stat info {};
    ASSERT_EQ(::stat(marker.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, controlled_.desktopUser()) << "it ran as the desktop user, in tmux";
    ASSERT_TRUE(kit_test::waitUntil([&] {
        std::ifstream in(marker);
        std::string text;
        std::getline(in, text);
        return text == "42";
    }));
    fs::remove(marker);
    // tmux on the controlled side holds what was typed and its answer.
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return paneOf("session1").contains(QStringLiteral("echo $((6*7)) >")); }, 10000))
        << paneOf("session1").toStdString();
    shoot("terminal_window_road_xterm.png", 3000);

    // Renamed from the list's menu: tmux on the controlled side holds the
    // session under its new name.
    auto* row = page->findChild<QWidget*>(QStringLiteral("terminalSessionItem0"));
    openMoreMenuItem(row, "terminalRenameMenuItem");
    auto* dialog = window_->findChild<TerminalRenameDialog*>(QStringLiteral("terminalRenameDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* edit = dialog->findChild<QLineEdit*>();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("road"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(kit_test::waitUntil([&] { return nameOfFirstRow(page) == QStringLiteral("road"); }, 15000))
        << nameOfFirstRow(page).toStdString();
    EXPECT_TRUE(paneOf("road").contains(QStringLiteral("echo $((6*7)) >"))) << paneOf("road").toStdString();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window_->hasBlockingOverlay(); }));

    // Killed from the list's menu, after the confirmation: the list is
    // empty, tmux no longer has it and the xterm closes.
    openMoreMenuItem(page->findChild<QWidget*>(QStringLiteral("terminalSessionItem0")), "terminalKillMenuItem");
    auto* confirm = window_->findChild<QPushButton*>(QStringLiteral("terminalKillConfirmButton"));
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return confirm->isVisible(); }));
    QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
    auto* empty = page->findChild<QWidget*>(QStringLiteral("terminalEmptyState"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(kit_test::waitUntil([&] { return empty->isVisible(); }, 15000)) << "the list still shows the session";
    EXPECT_FALSE(controlled_.muxCommand("road", {"list-sessions"}).has_value()) << "tmux still holds it";
    EXPECT_TRUE(kit_test::waitUntil([&] { return rig_->hosts->hostCount(QString::fromLatin1(kDevice)) == 0; }, 15000))
        << "orvo-cli of the killed session still runs";
    shoot("terminal_window_road_killed.png", 1000);
}

}  // namespace
}  // namespace client_ui::terminal
