// The terminal window on a real display, driven by the client core's
// presenter over a scripted device: what each state shows, the dialogs and
// what the user's clicks and keys send to the device.

#include "client_core/terminal/presenter/terminal_management_presenter.h"
#include "client_core/terminal/tests/management_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocalServer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/tests/test_home_window.h"
#include "client_ui/shell/features/terminal/device_terminal_launcher.h"
#include "client_ui/shell/features/terminal/home_terminal_window_manager.h"
#include "client_ui/shell/features/terminal/terminal_dialogs.h"
#include "client_ui/shell/features/terminal/terminal_host_registry.h"
#include "client_ui/shell/features/terminal/terminal_ipc_bridge.h"
#include "client_ui/shell/features/terminal/terminal_main_window.h"
#include "client_ui/shell/features/terminal/terminal_session_list_page.h"
#include "client_ui/shell/features/terminal/terminal_state_page.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/text_fit_check.h"
#include "tests/support/pty_program.h"

namespace client_ui::terminal {
namespace {

using shared::terminal::FrameType;
using terminal_management::TerminalManagementPresenter;
using terminal_management::testing::sessionJson;

// Saves a picture of the whole top-level window that holds `widget`, and does nothing unless
// ORVO_SHOT_DIR is set, so ordinary runs write no files. `name` comes without its extension.
void shoot(QWidget* widget, const char* name) {
    const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
    if (dir.isEmpty()) return;
    // Pending layout and paint work runs first, so that the picture shows the state the test has
    // just reached.
    QApplication::processEvents();
    widget->window()->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + ".png"));
}

// The texts of the visible labels under `root`.
QStringList visibleTexts(QWidget* root) {
    // Labels come first, then push buttons, and repeated texts stay in the list. Callers that
    // compare the list's size rely on that.
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // isVisibleTo(root) asks whether the label would show if `root` did, so the answer holds
        // for a dialog or page that is not itself on screen.
        if (label->isVisibleTo(root) && !label->text().isEmpty()) texts << label->text();
    }
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(root) && !button->text().isEmpty()) texts << button->text();
    }
    return texts;
}

// The painted pixel of `widget` farthest from its top-left one (the
// background): the colour its text is drawn in.
QColor inkOf(QWidget* widget) {
    // Glyph edges are blends of text and background, so one sampled pixel would not do. On white,
    // a full red of (201, 0, 0) scores 54 + 255 + 255 = 564, while a half blend of (228, 128, 128)
    // scores 281 and loses.
    const QImage image = widget->grab().toImage();
    const QColor background = image.pixelColor(0, 0);
    QColor ink = background;
    int farthest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue());
            // The comparison is strict and starts from 0: a widget painted in one colour returns
            // that background, and among equal distances the first pixel in row order stays.
            if (distance > farthest) {
                farthest = distance;
                ink = c;
            }
        }
    }
    return ink;
}

// A terminal this machine opened on dev-1's Linux side.
TerminalHostMetadata localLinuxTerminal() {
    // Tests look this entry up again by its token "t1" and count it under "dev-1", the device id
    // the fixture's window is opened for. The session name "s" differs from the listed "build", so
    // a rename can be told apart.
    TerminalHostMetadata host;
    host.token = QStringLiteral("t1");
    host.deviceId = QStringLiteral("dev-1");
    host.kind = kTerminalHostLinux;
    host.windowName = QStringLiteral("orvo-terminal-1");
    host.sessionName = QStringLiteral("s");
    return host;
}

// One terminal window over a device whose answers the test writes itself. A test moves the link
// with connect() and list(), acts on the window's widgets, and then reads what was sent from
// device_. Renames and environment checks appear there as RPC messages in sentMessages(), while
// list, kill and unlock requests are frames counted by framesOfType().
class TerminalWindowTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, yet TearDown still runs, with window_ still
    // null.
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        // The link starts out down, so the window opens on its connecting page and stays there
        // until a test calls connect().
        device_.host->link->pbConnected = false;
        device_.host->link->handle = 0;
        // The device name carries markup on purpose: a label or tool tip that rendered it would
        // lose the <b> tags, and the name checks would fail.
        auto presenter = std::make_unique<TerminalManagementPresenter>(
            device_.makeModel(), device_.post(), [](const std::string&) { return L"构建服务器 <b>01</b>"; });
        window_ = new TerminalMainWindow("dev-1", 8, &registry_, std::move(presenter));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    }
    // Deletes the window while registry_ and device_, which it works with, are still alive. Where
    // a test has already ended the window the pointer is null and the delete does nothing.
    void TearDown() override { delete window_.data(); }

    // Brings the peer up, then answers the request the presenter sends on connecting, its
    // environment check. Code 0 lets it go on to the session list; tests pass 2 for a locked
    // device or 6 for a failed check to land on another page.
    void connect(int32_t code = 0, const char* text = "ok") {
        device_.host->link->connectPeer(7);
        device_.answerLastRequest(code, text);
    }
    // Answers a list request with a JSON array of the given objects: two sessions a and b become
    // "[a,b]", and no sessions become "[]".
    void list(const std::vector<std::string>& sessions) {
        std::string payload = "[";
        for (std::size_t i = 0; i < sessions.size(); ++i) payload += (i ? "," : "") + sessions[i];
        device_.answer(FrameType::list_sessions_resp, payload + "]");
    }
    // Finds a descendant of the window by both type and object name, and returns null when there
    // is none. Hidden widgets are found too, so a hit does not mean that the widget is on screen.
    template <typename T>
    T* child(const char* name) const {
        return window_->findChild<T*>(QString::fromLatin1(name));
    }
    // The session list, shown once the device has connected and listed its
    // one session, "build".
    void listBuildSession(TerminalSessionListPage** page) {
        // The page is handed back through a pointer because the ASSERT macros need a function that
        // returns void. They leave this helper alone, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop with it.
        connect();
        list({sessionJson(3, "build")});
        *page = child<TerminalSessionListPage>("terminalSessionListPage");
        ASSERT_TRUE(kit_test::waitUntil([&] { return (*page)->isVisible(); }));
    }
    // Waits until the widget is on screen, since a mouse click needs a visible target, and aims at
    // its centre. A null widget is reported as a failure, not followed; the calling test still
    // carries on after it.
    void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(kit_test::waitUntil([&] { return widget->isVisible(); }));
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // Declared before window_ and therefore destroyed after it, though TearDown has deleted the
    // window by then.
    terminal_management::testing::ManagementFixture device_;
    TerminalHostRegistry registry_;
    // A QPointer because the window deletes itself when it is closed for good. Tests wait for it
    // to become null to see that happen.
    QPointer<TerminalMainWindow> window_;
};

TEST_F(TerminalWindowTest, WalksFromConnectingToTheSessionListShowingPeerNamesAsText) {
    EXPECT_TRUE(visibleTexts(window_).contains(QStringLiteral("初始化连接")));
    // Counts visible spinners alone, since the window also holds spinners that belong to states
    // not showing now.
    int turning = 0;
    for (auto* spinner : window_->findChildren<ui_kit::SpinIconWidget*>()) {
        if (!spinner->isVisible()) continue;
        ++turning;
        EXPECT_FALSE(spinner->pixmap().isNull()) << "the connecting spinner's picture must load";
    }
    EXPECT_GE(turning, 1);
    shoot(window_, "terminal_connecting");
    connect();
    // The device lists the older session first. Its start time is 500,000 ms less than that of
    // "deploy", and the page is expected to turn the order round.
    list({sessionJson(3, "<i>build</i>", "running", 1700000000000ull),
          sessionJson(5, "deploy", "running", 1700000500000ull)});
    auto* page = child<TerminalSessionListPage>("terminalSessionListPage");
    ASSERT_TRUE(kit_test::waitUntil([&] { return page->isVisible(); }));
    const QStringList texts = visibleTexts(page);
    EXPECT_TRUE(texts.contains(QStringLiteral("构建服务器 <b>01</b>"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("已连接")));
    auto* first = page->findChild<QWidget*>(QStringLiteral("terminalSessionItem0"));
    ASSERT_NE(first, nullptr);
    auto* name = first->findChild<QLabel*>(QStringLiteral("sessionNameLabel"));
    // Row 0 holds "deploy", so the newest session comes first and the marked-up name lands in row
    // 1.
    ASSERT_TRUE(kit_test::waitUntil([&] { return name->text() == QStringLiteral("deploy"); }));
    // A QLabel left to guess its format would treat <i>build</i> as rich text and show "build" in
    // italics; plain text shows the tags as typed.
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("terminalSessionItem1"))
                  ->findChild<QLabel*>(QStringLiteral("sessionNameLabel"))
                  ->textFormat(),
              Qt::PlainText);
    // Tool tips render anything that looks like markup.
    const auto toolTipShown = [](const QWidget* widget) {
        // Reads the tip the way Qt would show it. An escaped tip, &lt;i&gt;build&lt;/i&gt;, comes
        // out as <i>build</i>, while an unescaped one would come out as "build" and fail.
        QTextDocument document;
        document.setHtml(widget->toolTip());
        return document.toPlainText();
    };
    EXPECT_EQ(toolTipShown(page->findChild<QWidget*>(QStringLiteral("terminalSessionItem1"))
                               ->findChild<QLabel*>(QStringLiteral("sessionNameLabel"))),
              QStringLiteral("<i>build</i>"));
    EXPECT_EQ(toolTipShown(page->findChild<QLabel*>(QStringLiteral("terminalDeviceName"))),
              QStringLiteral("构建服务器 <b>01</b>"));
    EXPECT_FALSE(child<QWidget>("terminalEmptyState")->isVisible());
    shoot(window_, "terminal_sessions");

    // An empty list shows the empty state (and the presenter asks for a
    // first session, which without a launcher script opens nothing).
    device_.announceSessionsChanged();
    // Sends the array "[]", which counts as an answer with no sessions and so leads to the empty
    // state, not to an error page.
    list({});
    ASSERT_TRUE(kit_test::waitUntil([&] { return child<QWidget>("terminalEmptyState")->isVisible(); }));
    // findChildren also returns hidden widgets, so the old rows must be gone from the page, not
    // just out of sight.
    EXPECT_EQ(page->findChildren<TerminalSessionItem*>().size(), 0);
    shoot(window_, "terminal_sessions_empty");
}

TEST_F(TerminalWindowTest, MoreMenuRenamesAndKillsThroughTheirDialogs) {
    TerminalSessionListPage* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(listBuildSession(&page));
    auto* more = page->findChild<ui_kit::SvgPushButton*>(QStringLiteral("sessionMoreButton"));
    ASSERT_NE(more, nullptr);
    // The spy is attached before the menu opens, so the count of one below covers the whole path
    // from the menu to the signal.
    QSignalSpy renames(page, &TerminalSessionListPage::renameRequested);
    // The button's own signal is emitted here instead of a mouse click; the test of every action
    // goes through the real click.
    Q_EMIT more->btnClicked();
    QWidget* menu = nullptr;
    // The menu is looked up again on each pass, because it may not exist yet when the wait begins.
    ASSERT_TRUE(kit_test::waitUntil([&] {
        menu = page->findChild<QWidget*>(QStringLiteral("terminalSessionMoreMenu"));
        return menu && menu->isVisible();
    }));
    shoot(menu, "terminal_more_menu");
    // Renaming is written in the text's grey, terminating in red.
    const QColor renameInk = inkOf(menu->findChild<QLabel*>(QStringLiteral("terminalRenameMenuLabel")));
    const QColor killInk = inkOf(menu->findChild<QLabel*>(QStringLiteral("terminalKillMenuLabel")));
    // In a grey the three channels lie close together: the gaps from red to green and from green
    // to blue must add up to less than 24. A red instead has its red channel more than 80 above
    // green.
    EXPECT_LT(std::abs(renameInk.red() - renameInk.green()) + std::abs(renameInk.green() - renameInk.blue()), 24)
        << renameInk.name().toStdString();
    EXPECT_GT(killInk.red() - killInk.green(), 80) << killInk.name().toStdString();
    EXPECT_EQ(menu->findChild<ui_kit::SvgLabel*>(QStringLiteral("terminalRenameMenuIcon"))->currentImage(),
              QStringLiteral(":/terminal/session_rename.svg"));
    EXPECT_EQ(menu->findChild<ui_kit::SvgLabel*>(QStringLiteral("terminalKillMenuIcon"))->currentImage(),
              QStringLiteral(":/terminal/session_terminate.svg"));
    // Choosing an entry may hide the menu or delete it, and the guard lets the wait below accept
    // either.
    QPointer<QWidget> menuGuard(menu);
    click(menu->findChild<QPushButton*>(QStringLiteral("terminalRenameMenuItem")));
    ASSERT_EQ(renames.count(), 1);
    // The signal's first argument is the session id as the device gave it, not the row's position.
    EXPECT_EQ(renames.at(0).at(0).toUInt(), 3u);
    EXPECT_TRUE(kit_test::waitUntil([&] { return menuGuard.isNull() || !menuGuard->isVisible(); }));

    auto* dialog = child<TerminalRenameDialog>("terminalRenameDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(window_->hasBlockingOverlay());
    EXPECT_EQ(dialog->text(), QStringLiteral("build"));
    // The device's list changing under it leaves the dialog open.
    const QPointer<TerminalRenameDialog> dialogGuard(dialog);
    // The count is taken before the announcement, so the wait below sees the new list request and
    // not the one made on connecting.
    const std::size_t lists = device_.framesOfType(FrameType::list_sessions_req);
    device_.announceSessionsChanged();
    ASSERT_TRUE(kit_test::waitUntil([&] { return device_.framesOfType(FrameType::list_sessions_req) > lists; }));
    list({sessionJson(3, "build"), sessionJson(4, "spare")});
    // Once "spare" shows in a row the refresh has reached the page, which is the moment at which
    // the dialog could have been closed.
    ASSERT_TRUE(kit_test::waitUntil([&] { return visibleTexts(page).contains(QStringLiteral("spare")); }));
    QApplication::processEvents();
    ASSERT_TRUE(dialogGuard && dialogGuard->isVisible()) << "a list refresh closed the rename dialog";
    EXPECT_TRUE(window_->hasBlockingOverlay());
    auto* edit = dialog->findChild<QLineEdit*>();
    edit->setFocus();
    // Puts the cursor at the end with nothing selected, so typing adds to "build" and does not
    // replace it.
    edit->end(false);
    // The slash is one of the characters the field drops, so "/x" adds a single letter and the
    // text becomes "buildx".
    QTest::keyClicks(edit, "/x");
    ASSERT_TRUE(kit_test::waitUntil([&] { return dialog->text() == QStringLiteral("buildx"); }));
    shoot(window_, "terminal_rename_dialog");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !device_.host->link->sentMessages().empty(); }));
    const auto request = device_.host->link->sentMessages().back();
    ASSERT_TRUE(request.rpc_request().has_terminal_rename_session_req());
    // The request names the session the menu belonged to, id 3, although the list was refreshed
    // while the dialog was open.
    EXPECT_EQ(request.rpc_request().terminal_rename_session_req().session_id(), 3u);

    // The device says the name is taken: the dialog shows it.
    device_.answerLastRequest(3, "name_conflict");
    // The error label must be visible and hold text. The dialog is still up at this point, which
    // leaves the user free to try another name.
    ASSERT_TRUE(kit_test::waitUntil([&] {
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("terminalRenameError"));
        return error && error->isVisible() && !error->text().isEmpty();
    }));
    // A refused rename does not end the dialog by itself; Escape takes it and its overlay away.
    QTest::keyClick(edit, Qt::Key_Escape);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->hasBlockingOverlay(); }));

    // Terminating asks first; confirming sends the kill to the device.
    Q_EMIT page->killRequested(3);
    // The signal emitted above stands for the menu's entry, and the confirmation is built while it
    // is handled, so its button can be looked up without a wait.
    auto* confirm = child<QPushButton>("terminalKillConfirmButton");
    ASSERT_NE(confirm, nullptr);
    shoot(window_, "terminal_kill_dialog");
    click(confirm);
    // Exactly one kill frame goes out for one confirmation, and the overlay then closes without an
    // answer from the device.
    EXPECT_TRUE(kit_test::waitUntil([&] { return device_.framesOfType(FrameType::kill_session_req) == 1; }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window_->hasBlockingOverlay(); }));
}

// The rename dialog belongs to the session list: the window leaving that
// page (the device reconnects) takes the dialog away with it.
TEST_F(TerminalWindowTest, LeavingTheSessionListClosesItsRenameDialog) {
    TerminalSessionListPage* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(listBuildSession(&page));
    Q_EMIT page->renameRequested(3);
    // Held through a QPointer, since leaving the page may delete the dialog as well as hide it.
    const QPointer<TerminalRenameDialog> dialog = child<TerminalRenameDialog>("terminalRenameDialog");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(window_->hasBlockingOverlay());
    // A state with just the page set is handed straight to the window, which stands in for the
    // presenter moving back to connecting.
    terminal_management::TerminalManagementViewState state;
    state.page = terminal_management::TerminalManagementPage::PageConnecting;
    window_->showState(state);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window_->hasBlockingOverlay(); }));
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
}

// A notice that opens while a session's menu is up (the home frame drops
// the device) closes the menu: its rename cannot take the notice's place.
TEST_F(TerminalWindowTest, ANoticeOpeningOverASessionsMenuClosesIt) {
    TerminalSessionListPage* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(listBuildSession(&page));
    auto* more = page->findChild<ui_kit::SvgPushButton*>(QStringLiteral("sessionMoreButton"));
    ASSERT_NE(more, nullptr);
    Q_EMIT more->btnClicked();
    // Declared outside the wait so that the same menu can be followed after the notice opens, even
    // if it is deleted.
    QPointer<QWidget> menu;
    ASSERT_TRUE(kit_test::waitUntil([&] {
        menu = page->findChild<QWidget*>(QStringLiteral("terminalSessionMoreMenu"));
        return menu && menu->isVisible();
    }));
    window_->showConnectionFailed();
    ASSERT_TRUE(window_->hasBlockingOverlay());
    EXPECT_TRUE(kit_test::waitUntil([&] { return menu.isNull() || !menu->isVisible(); }))
        << "the session menu stayed over the notice";
    // The overlay must hold the error notice itself; an overlay left by something else would
    // satisfy hasBlockingOverlay() too.
    EXPECT_NE(window_->overlay()->findChild<ui_kit::ErrorMessageBox*>(), nullptr);
}

// Each page the presenter asks for shows its own words, button and icon,
// or its own words under the spinner.
TEST_F(TerminalWindowTest, EachPageShowsItsOwnWordsAndIcon) {
    using terminal_management::TerminalManagementPage;
    // One page with the full set of texts expected on it, button included.
    struct Row {
        TerminalManagementPage page;
        QStringList texts;
        const char* icon;  // nullptr: the spinner turns instead
    };
    // The rows include close neighbours on purpose: PageLocked and PageUnlock share title, button
    // and icon and differ in the body alone, so a mix-up of the two would show there.
    const Row rows[] = {
        {TerminalManagementPage::PageConnecting, {ui_text::kTerminalManagementConnecting}, nullptr},
        {TerminalManagementPage::PagePreparing, {ui_text::kTerminalManagementPreparingComponent}, nullptr},
        {TerminalManagementPage::PageLocked,
         {ui_text::kTerminalManagementLockedTitle, ui_text::kTerminalManagementLockedBody,
          ui_text::kTerminalManagementLockedAction},
         "terminal/device_locked"},
        {TerminalManagementPage::PageUnlock,
         {ui_text::kTerminalManagementLockedTitle, ui_text::kTerminalManagementWindowsNotLoggedInBody,
          ui_text::kTerminalManagementLockedAction},
         "terminal/device_locked"},
        {TerminalManagementPage::PageLocalLogin,
         {ui_text::kTerminalManagementMacNotLoggedInTitle, ui_text::kTerminalManagementMacNotLoggedInBody,
          ui_text::kTerminalManagementOpenRemoteControl},
         "terminal/device_locked"},
        {TerminalManagementPage::PageComponentUnavailable,
         {ui_text::kTerminalManagementComponentUnavailableTitle, ui_text::kTerminalManagementComponentUnavailableBody,
          ui_text::kTerminalManagementComponentSolution},
         "terminal/component_unavailable"},
        {TerminalManagementPage::PageLoading, {ui_text::kTerminalManagementLoadSessions}, nullptr},
        {TerminalManagementPage::PageCheckFailed,
         {ui_text::kTerminalManagementEnvironmentFailed, ui_text::kTerminalManagementRetry},
         "terminal/component_unavailable"},
        {TerminalManagementPage::PageConnectionFailed, {ui_text::kTerminalManagementConnectionFailed},
         "terminal/info"},
    };
    // The same page widget serves every row, so what one state leaves behind is still there when
    // the next one is shown.
    auto* statePage = child<TerminalStatePage>("terminalStatePage");
    ASSERT_NE(statePage, nullptr);
    auto* icon = statePage->findChild<ui_kit::SvgLabel*>();
    auto* spinner = statePage->findChild<ui_kit::SpinIconWidget*>();
    ASSERT_TRUE(icon && spinner);
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.page));
        terminal_management::TerminalManagementViewState state;
        state.page = row.page;
        window_->showState(state);
        ASSERT_TRUE(statePage->isVisible());
        // Collects button texts as well, so a state's button is checked together with its words.
        const QStringList shown = visibleTexts(statePage);
        for (const QString& text : row.texts) EXPECT_TRUE(shown.contains(text)) << shown.join('|').toStdString();
        // The size check catches leftovers. PageLoading expects 1 text; were the button of the
        // component page before it still visible, the list would hold 2.
        EXPECT_EQ(shown.size(), row.texts.size()) << shown.join('|').toStdString();
        // Icon and spinner take turns: a row with no icon expects the spinner, and a row with one
        // expects the spinner hidden.
        EXPECT_EQ(spinner->isVisibleTo(statePage), row.icon == nullptr);
        if (row.icon != nullptr) {
            EXPECT_TRUE(icon->isVisibleTo(statePage));
            // The window passes a short name and the label holds the full resource path, so
            // "terminal/info" is expected as ":/terminal/info.svg".
            EXPECT_EQ(icon->currentImage().toStdString(), ":/" + std::string(row.icon) + ".svg");
        }
    }
}

// The notice of a lost connection shows once: a second loss heard before
// the user has read it leaves the first notice in place.
TEST_F(TerminalWindowTest, TheConnectionClosedNoticeShowsOnce) {
    window_->showConnectionFailed();
    ASSERT_TRUE(window_->hasBlockingOverlay());
    // Kept as a QPointer so that a notice swapped for a new one shows up as null, even if the new
    // one looks the same.
    const QPointer<ui_kit::ErrorMessageBox> first = window_->overlay()->findChild<ui_kit::ErrorMessageBox*>();
    ASSERT_TRUE(first);
    window_->showConnectionFailed();
    // Gives a delayed replacement the chance to happen before the checks.
    QApplication::processEvents();
    ASSERT_TRUE(first) << "the first notice was replaced";
    EXPECT_EQ(window_->overlay()->findChildren<ui_kit::ErrorMessageBox*>().size(), 1);
    // One box is not enough on its own, as it could be a new one; it must also be the very box
    // that opened first.
    EXPECT_EQ(window_->overlay()->findChild<ui_kit::ErrorMessageBox*>(), first.data());
}

// The notice up over the window reads `text` on its box and `button` on its
// button, which ends the window.
void expectNoticeEndsTheWindow(QPointer<TerminalMainWindow>& window, const QString& text, const QString& button) {
    // The pointer is taken by reference, so this function sees the fixture's own window_ become
    // null when the click ends the window.
    ASSERT_TRUE(window->hasBlockingOverlay());
    const QStringList texts = visibleTexts(window->overlay());
    // The notice may wrap the words in a longer sentence, so containing them is enough; the
    // button's text must match in full.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(text); }))
        << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(button)) << texts.join('|').toStdString();
    auto* box = window->overlay()->findChild<ui_kit::ErrorMessageBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return box->button()->isVisible(); }));
    QTest::mouseClick(box->button(), Qt::LeftButton, {}, box->button()->rect().center());
    // The window goes some time after the click, not during it, so its end is waited for.
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.isNull(); })) << "the window stayed";
}

TEST_F(TerminalWindowTest, TheLostConnectionNoticeEndsTheWindow) {
    window_->showConnectionFailed();
    expectNoticeEndsTheWindow(window_, ui_text::kTerminalConnectionClosed, ui_text::kGotIt);
}

TEST_F(TerminalWindowTest, TooManyWrongPasswordsEndTheWindow) {
    window_->showUnlockLockedOut();
    expectNoticeEndsTheWindow(window_, ui_text::kTerminalUnlockAttemptsExceeded, ui_text::kTerminalExit);
}

// Where the device has no terminal component, the page's button opens the
// help page in the desktop's browser.
class HelpPageRecorder : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by slot name, which needs the meta-object from Q_OBJECT. With the class
    // defined in a .cpp, that is why the generated .moc is included at the end. Just URLs of this
    // one scheme come here.
    HelpPageRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("orvo-help-test"), this, "open"); }
    // The handler is taken back before the object goes, or Qt would keep calling a destroyed
    // receiver for this scheme.
    ~HelpPageRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("orvo-help-test")); }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

TEST_F(TerminalWindowTest, TheComponentUnavailablePagesButtonOpensTheHelpPage) {
    HelpPageRecorder desktop;
    // The help address is shared by the whole class, not kept per window. It is pointed at the
    // recorder's scheme so that the click opens no browser.
    TerminalMainWindow::setHelpUrl(QStringLiteral("orvo-help-test://help/terminal"));
    terminal_management::TerminalManagementViewState state;
    state.page = terminal_management::TerminalManagementPage::PageComponentUnavailable;
    window_->showState(state);
    click(child<QPushButton>("terminalPrimaryButton"));
    // Set back right after the click and before the checks, so that windows in later tests do not
    // inherit the test scheme.
    TerminalMainWindow::setHelpUrl(QStringLiteral("https://www.orvo.example/help/terminal"));
    // Comparing the whole list checks the address and also that one click opened it once.
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("orvo-help-test://help/terminal"))});
    EXPECT_TRUE(window_) << "the window stays for the user to come back";
}

// The device's late answer to a rename the user gave up belongs to that
// rename: its refusal shows in no rename dialog opened since for another
// session, and its success closes no other dialog, such as a kill
// confirmation.
TEST_F(TerminalWindowTest, ALateRenameAnswerLeavesTheDialogsOpenedSince) {
    connect();
    list({sessionJson(3, "build"), sessionJson(5, "deploy")});
    auto* page = child<TerminalSessionListPage>("terminalSessionListPage");
    ASSERT_TRUE(kit_test::waitUntil([&] { return page->isVisible(); }));
    // Sends a rename for the session and then closes the dialog before any answer, leaving the
    // request open. For session 3 it types "x" after "build", so "buildx" is what the device was
    // asked for.
    const auto renameAndGiveUp = [&](uint32_t id) {
        Q_EMIT page->renameRequested(id);
        auto* dialog = child<TerminalRenameDialog>("terminalRenameDialog");
        ASSERT_NE(dialog, nullptr);
        auto* edit = dialog->findChild<QLineEdit*>();
        edit->setFocus();
        edit->end(false);
        // Counted after the dialog is open and before typing, so that the one extra message can be
        // nothing but the rename.
        const std::size_t sent = device_.host->link->sentMessages().size();
        QTest::keyClicks(edit, "x");
        QTest::keyClick(edit, Qt::Key_Return);
        ASSERT_TRUE(kit_test::waitUntil([&] { return device_.host->link->sentMessages().size() == sent + 1; }));
        // Escape comes after the request is out; pressed earlier it would cancel the rename and
        // leave no late answer to test.
        QTest::keyClick(edit, Qt::Key_Escape);
        ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->hasBlockingOverlay(); }));
    };
    renameAndGiveUp(3);
    Q_EMIT page->renameRequested(5);
    QPointer<TerminalRenameDialog> other = child<TerminalRenameDialog>("terminalRenameDialog");
    ASSERT_TRUE(other);
    // The second dialog starts from its own session's name, which shows that it is not the first
    // one shown again.
    ASSERT_EQ(other->text(), QStringLiteral("deploy"));
    device_.answerLastRequest(3, "name_conflict");  // the name asked for session 3 is taken
    // What the device says next is handled after it: once its list request
    // is out, the answer above has been dealt with.
    const std::size_t before = device_.framesOfType(FrameType::list_sessions_req);
    device_.announceSessionsChanged();
    // A later list request proves that the refusal was handled. Without this step the error label
    // might be hidden just because the answer was still on its way.
    ASSERT_TRUE(kit_test::waitUntil([&] { return device_.framesOfType(FrameType::list_sessions_req) > before; }));
    list({sessionJson(3, "build"), sessionJson(5, "deploy")});
    ASSERT_TRUE(other);
    auto* error = other->findChild<QLabel*>(QStringLiteral("terminalRenameError"));
    // Tested relative to the dialog, so the label's own state counts even if the dialog has not
    // been painted yet.
    EXPECT_FALSE(error->isVisibleTo(other)) << error->text().toStdString();
    QTest::keyClick(other->findChild<QLineEdit*>(), Qt::Key_Escape);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->hasBlockingOverlay(); }));

    // The second half repeats the late answer with a success, which would normally close a rename
    // dialog.
    renameAndGiveUp(5);
    Q_EMIT page->killRequested(3);
    QPointer<QPushButton> kill = child<QPushButton>("terminalKillConfirmButton");
    ASSERT_TRUE(kill);
    const std::size_t lists = device_.framesOfType(FrameType::list_sessions_req);
    device_.answerLastRequest(0, "ok");  // session 5 renamed
    // An accepted rename makes the presenter ask for the list again. The new request therefore
    // marks the point where the success has been handled.
    ASSERT_TRUE(kit_test::waitUntil([&] { return device_.framesOfType(FrameType::list_sessions_req) > lists; }));
    list({sessionJson(3, "build"), sessionJson(5, "deployx")});
    QApplication::processEvents();
    // Both parts are needed: the same button must still exist, and the overlay must still cover
    // the window.
    EXPECT_TRUE(kill && window_->hasBlockingOverlay()) << "the kill confirmation was closed";
}

// Each session row's Open reaches the page with that row's session.
TEST_F(TerminalWindowTest, EachRowsOpenSendsItsOwnSession) {
    connect();
    list({sessionJson(3, "build"), sessionJson(5, "deploy")});
    auto* page = child<TerminalSessionListPage>("terminalSessionListPage");
    // Waits for both rows, not just for the page: the page can be visible before the rows are
    // built.
    ASSERT_TRUE(kit_test::waitUntil([&] { return page->findChildren<TerminalSessionItem*>().size() == 2; }));
    QSignalSpy opens(page, &TerminalSessionListPage::openRequested);
    QList<uint32_t> clicked;
    for (TerminalSessionItem* item : page->findChildren<TerminalSessionItem*>()) {
        auto* open = item->findChild<QPushButton*>(QStringLiteral("sessionOpenButton"));
        ASSERT_NE(open, nullptr);
        Q_EMIT open->clicked();
        // One click must add exactly one signal. `clicked` has not grown yet, so for the first row
        // this reads 0 + 1.
        ASSERT_EQ(opens.count(), clicked.size() + 1);
        clicked << opens.last().at(0).toUInt();
    }
    // findChildren promises no row order, so the ids are sorted before they are compared with 3
    // and 5.
    std::sort(clicked.begin(), clicked.end());
    EXPECT_EQ(clicked, (QList<uint32_t>{3u, 5u}));
}

// Every action of the session list and the window, clicked as the user
// clicks it, with what must follow: the device's request for the session it
// names, the terminal launched for it, or the window's own step. The rows
// act on the second of two sessions, so that a row mixed up with the first
// names the wrong one; a recording launcher stands in for the terminal.
TEST_F(TerminalWindowTest, EveryActionReachesTheDeviceOrItsTerminal) {
    QTemporaryDir programs;
    QDir(programs.path()).mkpath(QStringLiteral("terminal-launcher"));
    // Writes a program file and adds the owner's execute right, without which it could not be
    // started as a program.
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(QDir(programs.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    };
    write(QStringLiteral("orvo-cli"), "#!/bin/sh\nexit 0\n");
    write(QStringLiteral("terminal-launcher/xdg-terminal-exec"),
          "printf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/launches\"\n");
    setLauncherProgramDirectory(programs.path());
    // Before the first launch the file does not exist, and that reads as an empty list. Empty
    // parts are skipped because each record ends in a newline, which would otherwise count as one
    // more launch.
    const auto launches = [&] {
        QFile file(QDir(programs.path()).filePath(QStringLiteral("terminal-launcher/launches")));
        if (!file.open(QIODevice::ReadOnly)) return QStringList();
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };

    connect();
    // "deploy" started later and so takes row 0, which leaves "build", session 3, in row 1. The
    // same list is sent again after the rename, so the rows keep their places.
    const std::vector<std::string> sessions{sessionJson(3, "build", "running", 1700000000000ull),
                                            sessionJson(5, "deploy", "running", 1700000500000ull)};
    list(sessions);
    auto* page = child<TerminalSessionListPage>("terminalSessionListPage");
    ASSERT_TRUE(kit_test::waitUntil([&] { return page->isVisible(); }));
    // Looked up afresh on each use, as a list refresh may replace the row widgets and leave a
    // stored pointer dangling.
    const auto item = [&] { return page->findChild<QWidget*>(QStringLiteral("terminalSessionItem1")); };
    ASSERT_TRUE(kit_test::waitUntil([&] {
        return item() && item()->findChild<QLabel*>(QStringLiteral("sessionNameLabel"))->text() == QStringLiteral("build");
    }));
    // Gathers the ids of all renames sent since the start, so the result grows through the rows
    // and is never reset.
    const auto renames = [&] {
        std::vector<uint32_t> ids;
        for (const auto& message : device_.host->link->sentMessages()) {
            if (message.rpc_request().has_terminal_rename_session_req()) {
                ids.push_back(message.rpc_request().terminal_rename_session_req().session_id());
            }
        }
        return ids;
    };
    // The kill's target sits in the frame's JSON payload. A payload without session_id reads as 0,
    // which matches none of the sessions used here.
    const auto kills = [&] {
        std::vector<uint32_t> ids;
        for (const auto& frame : device_.host->link->sentFrames()) {
            if (frame.type == static_cast<uint8_t>(FrameType::kill_session_req)) {
                ids.push_back(nlohmann::json::parse(frame.payload).value("session_id", 0u));
            }
        }
        return ids;
    };
    // Returns the step instead of running it, because the table is built before any row acts.
    // `entry` is copied, since this function's parameter is gone by the time the step runs.
    const auto fromMenu = [&](const char* entry) {
        return [&, entry] {
            click(item()->findChild<ui_kit::SvgPushButton*>(QStringLiteral("sessionMoreButton")));
            QWidget* menu = nullptr;
            ASSERT_TRUE(kit_test::waitUntil([&] {
                menu = page->findChild<QWidget*>(QStringLiteral("terminalSessionMoreMenu"));
                return menu && menu->isVisible();
            }));
            click(menu->findChild<QPushButton*>(QString::fromLatin1(entry)));
        };
    };
    // Joins an opening step with a click in the dialog it leads to. The wait between them matters:
    // the button belongs to a dialog that exists only once the overlay is up.
    const auto thenClick = [&](std::function<void()> first, const char* button) {
        return [&, first, button] {
            first();
            ASSERT_TRUE(kit_test::waitUntil([&] { return window_->hasBlockingOverlay(); }));
            click(child<QPushButton>(button));
        };
    };
    // One action with the totals expected after it, counted from the start of the test and not for
    // that row alone.
    struct Row {
        const char* name;
        std::function<void()> act;
        std::vector<uint32_t> renames;  // every rename the device was asked for so far
        std::vector<uint32_t> kills;
        int launches;
        const char* launched;  // what the last launch holds, when one was made
        bool overlay;  // a dialog still covers the window
    };
    // The rows depend on their order. Renames stay at {3} after Save, kills become {3} at Confirm,
    // and launches go 0, 1, 2 over the last rows. Leaving one out or moving it changes what the
    // later rows must expect.
    const Row rows[] = {
        {"Rename, then Cancel", thenClick(fromMenu("terminalRenameMenuItem"), "terminalRenameCancelButton"), {}, {},
         0, nullptr, false},
        {"Rename, then Save", thenClick(fromMenu("terminalRenameMenuItem"), "terminalRenameConfirmButton"), {3}, {}, 0,
         nullptr, true},
        {"the device takes the name and lists the sessions again",
         [&] {
             // Until the device answers, Save leaves the dialog up, hence the overlay of true in
             // the row before. This answer closes it, and the refreshed list is supplied by hand.
             const std::size_t asked = device_.framesOfType(FrameType::list_sessions_req);
             device_.answerLastRequest(0, "ok");
             ASSERT_TRUE(kit_test::waitUntil([&] { return device_.framesOfType(FrameType::list_sessions_req) > asked; }));
             list(sessions);
         },
         {3}, {}, 0, nullptr, false},
        {"Terminate, then Cancel", thenClick(fromMenu("terminalKillMenuItem"), "terminalKillCancelButton"), {3}, {}, 0,
         nullptr, false},
        {"Terminate, then Confirm", thenClick(fromMenu("terminalKillMenuItem"), "terminalKillConfirmButton"), {3}, {3},
         0, nullptr, false},
        {"the session's Open button",
         [&] { click(item()->findChild<QPushButton*>(QStringLiteral("sessionOpenButton"))); }, {3}, {3}, 1,
         "--local-session-id 3", false},
        {"the new-session button", [&] { click(child<QPushButton>("terminalCreateButton")); }, {3}, {3}, 2, " new ",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        // The whole set is compared in one condition, so an action that also causes a second
        // effect, such as a launch along with a kill, fails its row.
        EXPECT_TRUE(kit_test::waitUntil([&] {
            return renames() == row.renames && kills() == row.kills && launches().size() == row.launches &&
                   window_->hasBlockingOverlay() == row.overlay;
        })) << "renames " << renames().size() << " kills " << kills().size() << " launches " << launches().size()
            << " overlay " << window_->hasBlockingOverlay();
        // Null for rows that come before the first launch or add none, where there is no new line
        // to read.
        if (row.launched) {
            ASSERT_FALSE(launches().isEmpty());
            EXPECT_TRUE(launches().last().contains(QLatin1String(row.launched))) << launches().last().toStdString();
        }
    }

    // The title bar: minimize, then close, which asks first while terminals
    // of the device are open; the question's Cancel keeps the window.
    click(child<ui_kit::SvgPushButton>("terminalMinimizeButton"));
    EXPECT_TRUE(kit_test::waitUntil([&] { return window_->isMinimized(); }));
    // Brought back before the next step, because click() waits for a visible widget and the close
    // button is hidden in a minimized window.
    window_->showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    // The two launches above left hosts registered for this device. They are what makes the close
    // button ask, so the rest of the test rests on this count.
    ASSERT_GT(registry_.hostCount(QStringLiteral("dev-1")), 0);
    click(child<ui_kit::SvgPushButton>("terminalCloseButton"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->hasBlockingOverlay(); }));
    auto* question = window_->overlay()->findChild<ui_kit::CommandMessageBox*>();
    ASSERT_NE(question, nullptr);
    click(question->cancelButton());
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window_->hasBlockingOverlay(); }));
    EXPECT_TRUE(window_ && window_->isVisible()) << "cancelled: the window stays";
    click(child<ui_kit::SvgPushButton>("terminalCloseButton"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->hasBlockingOverlay(); }));
    // Confirming the second question is what finally ends the window, and window_ becomes null.
    click(window_->overlay()->findChild<ui_kit::CommandMessageBox*>()->okButton());
    EXPECT_TRUE(kit_test::waitUntil([&] { return window_.isNull(); }));
    // The program directory is shared by the whole process and must not go on pointing at a
    // temporary directory that is about to be deleted.
    setLauncherProgramDirectory(QString());
}

// The password dialog: Cancel and Escape leave it without sending anything,
// Return sends what was typed.
TEST_F(TerminalWindowTest, ThePasswordDialogsCancelAndEscapeSendNothing) {
    connect(2, "device_locked");
    auto* primary = child<QPushButton>("terminalPrimaryButton");
    // Returns a value, so it cannot use ASSERT macros; a dialog that fails to open is reported by
    // EXPECT, and the callers check for null before using it.
    const auto openDialog = [&] {
        click(primary);
        TerminalPasswordDialog* dialog = nullptr;
        EXPECT_TRUE(kit_test::waitUntil([&] {
            dialog = child<TerminalPasswordDialog>("terminalPasswordDialog");
            // Visibility is part of the condition so that an earlier dialog, hidden but not yet
            // deleted, is not taken for the new one.
            return dialog && dialog->isVisible();
        }));
        return dialog;
    };
    TerminalPasswordDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    click(dialog->findChild<QPushButton*>(QStringLiteral("terminalPasswordCancelButton")));
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window_->hasBlockingOverlay(); }));
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Something is typed before Escape, so the dialog has a password it could send and the zero
    // count below means something.
    QTest::keyClicks(dialog->findChild<QLineEdit*>(), "pw");
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window_->hasBlockingOverlay(); }));
    // Covers both ways out at once: neither Cancel nor Escape has produced an unlock frame by now.
    EXPECT_EQ(device_.framesOfType(FrameType::unlock_req), 0u);
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->findChild<QLineEdit*>(), "pw");
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_TRUE(kit_test::waitUntil([&] { return device_.framesOfType(FrameType::unlock_req) == 1; }));
}

TEST_F(TerminalWindowTest, ALockedDeviceAsksForThePasswordAndShowsAWrongOne) {
    connect(2, "device_locked");
    ASSERT_TRUE(
        kit_test::waitUntil([&] { return visibleTexts(window_).contains(QStringLiteral("检测到被控端已锁屏")); }));
    shoot(window_, "terminal_locked");
    click(child<QPushButton>("terminalPrimaryButton"));
    auto* dialog = child<TerminalPasswordDialog>("terminalPasswordDialog");
    ASSERT_NE(dialog, nullptr);
    // A locked screen, not a Windows desktop waiting for its sign-in.
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("terminalPasswordDescription"))->text(),
              ui_text::kTerminalPasswordDialogBody);
    auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("terminalPasswordConfirmButton"));
    // With nothing typed there is nothing to send, so the button starts out disabled and the first
    // input enables it.
    EXPECT_FALSE(confirm->isEnabled());
    auto* edit = dialog->findChild<QLineEdit*>();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // Blanks at both ends are part of the password; trimming them would turn "  pw " into "pw" and
    // unlock with the wrong text.
    QTest::keyClicks(edit, "  pw ");
    EXPECT_TRUE(confirm->isEnabled());
    click(confirm);
    ASSERT_TRUE(kit_test::waitUntil([&] { return device_.framesOfType(FrameType::unlock_req) == 1; }));
    EXPECT_NE(device_.lastFrame().payload.find("  pw "), std::string::npos) << "the password is sent as typed";
    EXPECT_TRUE(visibleTexts(window_).contains(QStringLiteral("正在进行锁屏校验")));

    // The device turns the password down, and the dialog is expected to come back by itself with
    // the error, without another click on the page.
    device_.answerUnlock(1);
    ASSERT_TRUE(
        kit_test::waitUntil([&] { return child<TerminalPasswordDialog>("terminalPasswordDialog") != nullptr; }));
    QPointer<TerminalPasswordDialog> errorDialog = child<TerminalPasswordDialog>("terminalPasswordDialog");
    dialog = errorDialog;
    ASSERT_TRUE(dialog);
    // The dialog opened for the error is 212 px high. The first letter typed after it brings the
    // height to 248, which is checked without a wait.
    ASSERT_TRUE(kit_test::waitUntil([&] { return dialog->height() == 212; }));
    EXPECT_TRUE(visibleTexts(dialog).contains(QStringLiteral("密码错误，请重试")) ||
                visibleTexts(dialog).contains(QStringLiteral("验证失败，请重试")))
        << visibleTexts(dialog).join('|').toStdString();
    shoot(window_, "terminal_password_error");
    QTest::keyClicks(dialog->findChild<QLineEdit*>(), "x");
    EXPECT_EQ(dialog->height(), 248);
}

// The page's one button acts for the check's result: Retry checks again,
// and on a device that waits for a local sign-in it closes the window.
TEST_F(TerminalWindowTest, ThePrimaryButtonRetriesAFailedCheckAndLeavesForALocalSignIn) {
    connect(6, "environment_check_failed");
    auto* primary = child<QPushButton>("terminalPrimaryButton");
    // Waits for both the button and its text, since one button serves several states and may still
    // show the previous state's action.
    const auto offers = [&](const QString& action) {
        return kit_test::waitUntil([&] { return primary->isVisible() && primary->text() == action; });
    };
    ASSERT_TRUE(offers(ui_text::kTerminalManagementRetry));
    // The check made on connecting is already among the messages, so Retry is measured as one more
    // than this count.
    const std::size_t sent = device_.host->link->sentMessages().size();
    click(primary);
    ASSERT_TRUE(kit_test::waitUntil([&] { return device_.host->link->sentMessages().size() == sent + 1; }));
    EXPECT_TRUE(device_.host->link->sentMessages().back().rpc_request().has_terminal_check_env_req());

    // The device's user is not signed in: the button hands the device to
    // the home window's control session and the terminal window goes.
    home::testing::TestHomeWindow home;
    // The delegate is shared by the whole process and points at a local object, so it is cleared
    // below before `home` goes out of scope.
    home::setMainWindowDelegate(&home);
    // Answers the check that Retry sent, which moves the same window from the failed page to the
    // one for a local sign-in.
    device_.answerLastRequest(4, "device_not_logged_in");
    ASSERT_TRUE(offers(ui_text::kTerminalManagementOpenRemoteControl));
    click(primary);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window_.isNull(); }));
    home::setMainWindowDelegate(nullptr);
    // Stops the test when nothing was recorded, since the lines below index the first entry.
    ASSERT_EQ(home.homeControls.size(), 1u);
    EXPECT_EQ(home.homeControls[0].deviceId, "dev-1");
    EXPECT_EQ(home.homeControls[0].source, "terminal_mac_not_logged_in");
    EXPECT_FALSE(home.homeControls[0].force);
    EXPECT_TRUE(home.desktopControls.empty());
}

TEST_F(TerminalWindowTest, TheSessionLimitNoticeNamesTheLimitThePresenterKeeps) {
    window_->showSessionLimitReached();
    // Taken from the presenter's constant, so the test keeps comparing the notice with the real
    // limit when that number changes.
    const QString limit = QString::number(TerminalManagementPresenter::kMaxSessions);
    const QStringList texts = visibleTexts(window_->overlay());
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(limit); }))
        << texts.join('|').toStdString();
    shoot(window_, "terminal_session_limit");
    auto* box = window_->overlay()->findChild<ui_kit::ErrorMessageBox*>();
    ASSERT_NE(box, nullptr);
    click(box->button());
    // Unlike the lost-connection notice, this one closes by itself and leaves the window in place.
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window_->hasBlockingOverlay(); })) << "its button dismisses it";
}

TEST_F(TerminalWindowTest, ClosingWithLocalTerminalsAsksFirst) {
    // An expected host already counts as a local terminal, even before a process has registered
    // for it. Without this line close() would have nothing to ask about.
    ASSERT_TRUE(registry_.expectHost(localLinuxTerminal()));
    window_->close();
    // close() was turned into a question: the window must still exist and still be visible, with
    // the overlay over it.
    ASSERT_TRUE(window_);
    EXPECT_TRUE(window_->isVisible());
    ASSERT_TRUE(window_->hasBlockingOverlay());
    EXPECT_TRUE(visibleTexts(window_->overlay()).contains(QStringLiteral("要退出终端远控吗？")));
    shoot(window_, "terminal_exit_confirmation");
    auto buttons = window_->overlay()->findChildren<QPushButton*>();
    // The confirm button is picked by its text, so the order of the buttons in the box does not
    // matter.
    auto confirm = std::find_if(buttons.begin(), buttons.end(),
                                [](QPushButton* b) { return b->text() == QStringLiteral("确认"); });
    ASSERT_NE(confirm, buttons.end());
    click(*confirm);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window_.isNull(); }));
    // Confirming also drops the device's entries from the registry, so a window opened later
    // starts without them.
    EXPECT_EQ(registry_.hostCount(QStringLiteral("dev-1")), 0);
}

// A launch that gives up while the exit question is up replaces it with its
// error; once that is closed, closing the window asks again rather than
// doing nothing.
TEST_F(TerminalWindowTest, AnExitQuestionReplacedByALaunchFailureIsAskedAgain) {
    ASSERT_TRUE(registry_.expectHost(localLinuxTerminal()));
    // Looks for the exit question's own text, because the launch error shown later uses an overlay
    // as well.
    const auto asking = [&] {
        return window_->hasBlockingOverlay() &&
               visibleTexts(window_->overlay()).contains(QStringLiteral("要退出终端远控吗？"));
    };
    window_->close();
    ASSERT_TRUE(asking());
    QPointer<QWidget> question = window_->overlay();
    window_->close();  // a second close while it asks asks nothing new
    // The same overlay object must still be up; a new question with the same words would not pass.
    EXPECT_EQ(window_->overlay(), question.data());
    // The registry's signal is emitted by hand, which stands for a terminal that was launched but
    // did not come up.
    Q_EMIT registry_.linuxLaunchFailed(QStringLiteral("dev-1"));
    ASSERT_TRUE(window_->hasBlockingOverlay());
    auto* box = window_->overlay()->findChild<ui_kit::ErrorMessageBox*>();
    ASSERT_NE(box, nullptr) << "the launch failure takes the question's place";
    click(box->button());
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->hasBlockingOverlay(); }));
    window_->close();
    ASSERT_TRUE(window_);
    EXPECT_TRUE(window_->isVisible());
    // A window that still believed its first question was open would ignore this close, and no
    // overlay would appear.
    EXPECT_TRUE(asking()) << "the close button must not be left doing nothing";
}

// A session renamed while its local terminal is not attached yet (orvo-cli
// still waits for its answer) keeps the name waiting and hands it to the
// terminal once that is attached. socat on a terminal, taken for the
// installed orvo-cli, is the local terminal.
TEST(TerminalWindowLocalHostTest, ARenameTheTerminalCannotTakeYetReachesItOnceAttached) {
    // Serves both as the program that runs and as the path the registry accepts for orvo-cli, so
    // the two must stay the same.
    constexpr const char* kSocat = "/usr/bin/socat";
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    if (!QFileInfo::exists(kSocat)) GTEST_SKIP() << "socat is not installed";
    QTemporaryDir dir;
    QLocalServer server;
    ASSERT_TRUE(server.listen(dir.filePath("endpoint")));
    TerminalHostRegistry registry{QString::fromLatin1(kSocat)};
    registry.setDisplayForTesting(nullptr, false);
    // socat joins its terminal to the local socket, raw and without echo. Bytes the bridge writes
    // to the socket therefore come out on the terminal, where the test can read them.
    orvo_test::PtyProgram host({kSocat, "-,raw,echo=0", "UNIX-CONNECT:" + dir.filePath("endpoint").toStdString()},
                               {"PATH=/usr/bin:/bin"});
    // The bridge below takes the pending connection, so socat must have connected before it is
    // built.
    ASSERT_TRUE(kit_test::waitUntil([&] { return server.hasPendingConnections(); }, 10000));
    TerminalIpcBridge::Services services;
    services.hosts = &registry;
    std::unique_ptr<TerminalIpcBridge> bridge(
        new TerminalIpcBridge(server.nextPendingConnection(), {"dev-1"}, std::nullopt, services, nullptr));
    // The steps build on each other: the host is first expected, then registered with the running
    // process's id and its bridge, then bound to session 3 under the name "s".
    TerminalHostMetadata metadata = localLinuxTerminal();
    ASSERT_TRUE(registry.expectHost(metadata));
    metadata.processId = static_cast<uint32_t>(host.pid());
    ASSERT_TRUE(registry.registerHost(metadata, bridge.get(), true));
    ASSERT_TRUE(registry.bindSession(bridge.get(), 3, QStringLiteral("s")));

    // A device of its own, since this test does not use the fixture. The link is down at first, as
    // in the fixture's SetUp.
    terminal_management::testing::ManagementFixture device;
    device.host->link->pbConnected = false;
    device.host->link->handle = 0;
    auto presenter = std::make_unique<TerminalManagementPresenter>(device.makeModel(), device.post(),
                                                                   [](const std::string&) { return L"dev"; });
    std::unique_ptr<TerminalMainWindow> window(new TerminalMainWindow("dev-1", 8, &registry, std::move(presenter)));
    window->show();
    device.host->link->connectPeer(7);
    device.answerLastRequest(0, "ok");
    // The device lists session 3 as "build" while the local host knows it as "s". That difference
    // is the rename the terminal has to learn about.
    device.answer(FrameType::list_sessions_resp, "[" + sessionJson(3, "build") + "]");
    auto* page = window->findChild<TerminalSessionListPage*>(QStringLiteral("terminalSessionListPage"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return page->isVisible(); }));
    // The list is already on screen, yet the entry keeps its old name: the terminal has not
    // reported ready, so the new name is held back.
    EXPECT_EQ(registry.entry(QStringLiteral("t1"))->metadata.sessionName, QStringLiteral("s"));

    // Marks the terminal as attached, which releases the waiting name.
    bridge->onTerminalReady();
    EXPECT_TRUE(kit_test::waitUntil([&] { return host.sawNow("build"); }, 10000))
        << "the terminal never got the new name";
    // The stored name changes together with the delivery, so the registry and the terminal agree
    // again.
    EXPECT_EQ(registry.entry(QStringLiteral("t1"))->metadata.sessionName, QStringLiteral("build"));
}

// One name with the counter text, the state of the save button and the start of the error it
// should give.
struct NameCase {
    const char* name;
    QString text;
    QString count;
    bool saveEnabled;
    const char* error;  // empty: none
};

// One state page shows every state in turn: each state's icon replaces the
// one before (a failed check after a locked device, then the locked one again).
TEST(TerminalStatePageTest, EachStateShowsItsOwnIcon) {
    TerminalStatePage page;
    auto* icon = page.findChild<ui_kit::SvgLabel*>();
    ASSERT_NE(icon, nullptr);
    // The locked icon comes round twice, so a page that skipped an icon it had once loaded would
    // still show the failed one on the third pass.
    for (const char* name : {"terminal/state_locked", "terminal/state_failed", "terminal/state_locked"}) {
        page.showState(QStringLiteral("t"), QString(), QString(), QLatin1String(name), QSize(48, 48), 24, 700);
        EXPECT_EQ(icon->currentImage().toStdString(), ":/" + std::string(name) + ".svg");
    }
}

// Each part of a state shows only when the state has it; after a spinner
// the icon comes back in its place, at the size asked for.
TEST(TerminalStatePageTest, EachPartShowsOnlyWhenTheStateHasIt) {
    TerminalStatePage page;
    auto* icon = page.findChild<ui_kit::SvgLabel*>();
    auto* spinner = page.findChild<ui_kit::SpinIconWidget*>();
    auto* title = page.findChild<QLabel*>(QStringLiteral("terminalStateTitle"));
    auto* body = page.findChild<QLabel*>(QStringLiteral("terminalStateBody"));
    auto* button = page.findChild<QPushButton*>(QStringLiteral("terminalPrimaryButton"));
    ASSERT_TRUE(icon && spinner && title && body && button);
    // An empty string means that the state does not have that part.
    const struct {
        const char* title;
        const char* body;
        const char* button;
        const char* icon;
    } cases[] = {
        {"t", "b", "go", "terminal/info"},
        {"t", "", "", ""},
        {"", "b", "", "terminal/info"},
        {"", "", "go", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + "|" + c.body + "|" + c.button + "|" + c.icon);
        // Each case starts from the spinner, so it is also shown that a state without an icon
        // hides the spinner.
        page.showLoading(QStringLiteral("wait"));
        page.showState(QString::fromLatin1(c.title), QString::fromLatin1(c.body), QString::fromLatin1(c.button),
                       QString::fromLatin1(c.icon), QSize(40, 44), 20, 400);
        EXPECT_FALSE(spinner->isVisibleTo(&page));
        // The first character is tested: it is the terminating zero exactly when the string is
        // empty.
        EXPECT_EQ(icon->isVisibleTo(&page), *c.icon != 0);
        if (*c.icon != 0) {
            EXPECT_EQ(icon->size(), QSize(40, 44));
        }
        EXPECT_EQ(title->isVisibleTo(&page), *c.title != 0);
        // A part the state lacks must be emptied as well as hidden, so that no words of an earlier
        // case stay in the label.
        EXPECT_EQ(title->text(), QString::fromLatin1(c.title));
        EXPECT_EQ(body->isVisibleTo(&page), *c.body != 0);
        EXPECT_EQ(body->text(), QString::fromLatin1(c.body));
        EXPECT_EQ(button->isVisibleTo(&page), *c.button != 0);
        EXPECT_EQ(button->text(), QString::fromLatin1(c.button));
    }
}

// Each state of the device's link has its own words and its own colour of
// the painted dot beside them.
TEST(TerminalSessionListPageTest, EachLinkStateHasItsTextAndDotColour) {
    using client::theme::ThemeColorToken;
    // The last row uses a status outside 0 to 2: it shows no words and falls back to the colour of
    // the connecting state.
    const std::tuple<int, QString, ThemeColorToken> rows[] = {
        {0, ui_text::kTerminalConnectionStatusConnecting, ThemeColorToken::kTextBlackAlpha153},
        {1, ui_text::kTerminalConnectionStatusConnected, ThemeColorToken::kFillGreenAlpha77},
        {2, ui_text::kTerminalConnectionStatusFailed, ThemeColorToken::kTextRed201},
        {7, QString(), ThemeColorToken::kTextBlackAlpha153},
    };
    TerminalSessionListPage page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* label = page.findChild<QLabel*>(QStringLiteral("terminalConnectionStatusLabel"));
    auto* dot = page.findChild<QWidget*>(QStringLiteral("terminalConnectionStatusDot"));
    ASSERT_TRUE(label && dot);
    for (const auto& [status, text, token] : rows) {
        page.setSessions(QStringLiteral("pc"), status, {});
        EXPECT_EQ(label->text(), text) << status;
        QColor expected = ui_kit::themeColor(token);
        // The theme colours may carry transparency. The comparison is made with the opaque form,
        // which is how the dot is painted.
        expected.setAlpha(255);
        const QImage painted = dot->grab().toImage();
        // Samples the centre, away from the rim, where smoothing mixes the dot's colour with the
        // background.
        EXPECT_EQ(painted.pixelColor(painted.rect().center()).rgb(), expected.rgb()) << status;
    }
}

// The list keeps a gutter on its right; a scroll bar, once the rows need one,
// takes its width out of it, and gives it back when the rows fit again. An
// empty list hides the list itself behind the empty state.
TEST(TerminalSessionListPageTest, TheScrollBarTakesTheGutterOnlyWhileTheRowsOverflow) {
    TerminalSessionListPage page;
    // The size is fixed so that 1 row fits and 30 rows do not; both halves of the test depend on
    // it.
    page.resize(640, 360);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* list = page.findChild<QWidget*>(QStringLiteral("terminalSessionList"));
    auto* content = page.findChild<QWidget*>(QStringLiteral("terminalSessionListContent"));
    auto* empty = page.findChild<QWidget*>(QStringLiteral("terminalEmptyState"));
    ASSERT_TRUE(list && content && content->layout() && empty);
    const auto rightMargin = [&] { return content->layout()->contentsMargins().right(); };
    // Ids start at 1 and names at "s0", so the rows are distinct.
    const auto sessions = [](int count) {
        std::vector<terminal_management::TerminalSessionViewItem> rows(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            rows[static_cast<size_t>(i)].session_id = static_cast<uint32_t>(i + 1);
            rows[static_cast<size_t>(i)].name = "s" + std::to_string(i);
        }
        return rows;
    };

    page.setSessions(QStringLiteral("pc"), 1, sessions(1));
    ASSERT_TRUE(kit_test::waitUntil([&] { return list->isVisible(); }));
    EXPECT_FALSE(empty->isVisible());
    // Lets the layout settle before the margin is read, since no change is expected here that
    // could be waited for.
    QApplication::processEvents();
    EXPECT_EQ(rightMargin(), 20) << "rows that fit keep the whole gutter";

    page.setSessions(QStringLiteral("pc"), 1, sessions(30));
    EXPECT_TRUE(kit_test::waitUntil([&] { return rightMargin() == 6; }))
        << "a 14 px scroll bar leaves 6 px of the gutter, not " << rightMargin();

    // Going back to one row checks the return path: the margin must be set again to 20, not
    // lowered further.
    page.setSessions(QStringLiteral("pc"), 1, sessions(1));
    EXPECT_TRUE(kit_test::waitUntil([&] { return rightMargin() == 20; })) << rightMargin();

    page.setSessions(QStringLiteral("pc"), 1, {});
    ASSERT_TRUE(kit_test::waitUntil([&] { return empty->isVisible(); }));
    EXPECT_FALSE(list->isVisible()) << "an empty list hides the list";
    // The 1 row of the step before must be removed, not merely hidden with the list.
    EXPECT_TRUE(content->findChildren<TerminalSessionItem*>().isEmpty());
}

// A row squeezed by its parent until its name has no width left keeps the
// whole name as its text, for the tool tip and screen readers to agree; at
// the row's least width a long name loses its middle, and with room enough
// it is whole again.
TEST(TerminalSessionItemTest, ANameWithoutRoomKeepsItsWholeTextAndOneWithLittleLosesItsMiddle) {
    const QString name = QStringLiteral("nightly-build-of-the-release-branch");
    QWidget host;
    host.resize(900, 64);
    auto* item = new TerminalSessionItem(&host);
    item->setSession(3, name, QStringLiteral("2024-01-02 03:04"));
    // One pixel is less than the row needs, so the layout leaves the name label with no width at
    // all.
    item->setGeometry(0, 0, 1, 64);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    auto* label = item->findChild<QLabel*>(QStringLiteral("sessionNameLabel"));
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return label->width() == 0; })) << label->width();
    QApplication::processEvents();
    // With no width, shortening would leave next to nothing; the label keeps the full text
    // instead.
    EXPECT_EQ(label->text().toStdString(), name.toStdString());

    // The row's minimum width gives the label some room, but less than this long name takes.
    item->resize(item->minimumSizeHint().width(), 64);
    ASSERT_TRUE(kit_test::waitUntil([&] { return label->width() > 0 && label->text() != name; }))
        << label->width() << " " << label->text().toStdString();
    // Both ends survive around the ellipsis character, so a name shortened to the form "ni…ch"
    // passes and one cut at its end does not.
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("ni"))) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("ch"))) << label->text().toStdString();

    // The full name must be kept apart from the shortened text, or it could not be restored when
    // the row widens.
    item->resize(900, 64);
    EXPECT_TRUE(kit_test::waitUntil([&] { return label->text() == name; })) << label->text().toStdString();
}

TEST(TerminalRenameDialogTest, CountsCodePointsAndRefusesReservedCharacters) {
    // This character takes two UTF-16 units in a QString. With "x" the string has size 3, yet the
    // counter is expected to say 2.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // The limit is tested on both sides, with 40 accepted and 41 refused. Two blanks show no
    // error, yet cannot be saved.
    const NameCase cases[] = {
        {"plain", "build", "5/40", true, ""},
        {"spaces only", "  ", "2/40", false, ""},
        {"reserved", "a:b", "3/40", false, "名称不能包含控制字符或"},
        {"control", QString("a") + QChar(7), "2/40", false, "名称不能包含控制字符或"},
        {"long", QString(45, QLatin1Char('n')), "45/40", false, "名称不能超过40个字符"},
        {"exactly 40", QString(40, QLatin1Char('n')), "40/40", true, ""},
        {"one past 40", QString(41, QLatin1Char('n')), "41/40", false, "名称不能超过40个字符"},
        {"emoji counts once", emoji + "x", "2/40", true, ""},
    };
    for (const NameCase& c : cases) {
        TerminalRenameDialog dialog;
        dialog.setInitialName(c.text);
        auto* count = dialog.findChild<QLabel*>(QStringLiteral("terminalRenameCount"));
        auto* error = dialog.findChild<QLabel*>(QStringLiteral("terminalRenameError"));
        auto* save = dialog.findChild<QPushButton*>(QStringLiteral("terminalRenameConfirmButton"));
        EXPECT_EQ(count->text(), c.count) << c.name;
        EXPECT_EQ(save->isEnabled(), c.saveEnabled) << c.name;
        // The expected error is the beginning of the message, as the full text may go on to name
        // the characters.
        if (*c.error) {
            EXPECT_TRUE(error->text().startsWith(QString::fromUtf8(c.error))) << c.name;
        }
        EXPECT_EQ(error->isVisibleTo(&dialog), std::string(c.error).size() > 0) << c.name;
    }
    // The input keeps 40 units of a longer name.
    TerminalRenameDialog dialog;
    // The same name of 45 letters that the counter reports as 45/40 above: the counter tells what
    // was asked for, while text() gives back the 40 that were kept.
    dialog.setInitialName(QString(45, QLatin1Char('n')));
    EXPECT_EQ(dialog.text().size(), 40);
}

// A refusal from the device takes the description's place; an empty text,
// null or not, brings the description back.
TEST(TerminalRenameDialogTest, AnErrorTakesTheDescriptionsPlaceUntilAnEmptyOne) {
    TerminalRenameDialog dialog;
    dialog.setInitialName(QStringLiteral("build"));
    auto* error = dialog.findChild<QLabel*>(QStringLiteral("terminalRenameError"));
    auto* description = dialog.findChild<QLabel*>(QStringLiteral("terminalRenameDescription"));
    ASSERT_NE(error, nullptr);
    ASSERT_NE(description, nullptr);
    EXPECT_FALSE(error->isVisibleTo(&dialog));
    EXPECT_TRUE(description->isVisibleTo(&dialog));
    // A null QString and an empty one differ for isNull(), so both are tried. The error is set
    // again on each pass, so the second value has something to clear.
    for (const QString& empty : {QString(), QStringLiteral("")}) {
        dialog.setError(QStringLiteral("taken"));
        EXPECT_EQ(error->text(), QStringLiteral("taken"));
        EXPECT_TRUE(error->isVisibleTo(&dialog));
        EXPECT_FALSE(description->isVisibleTo(&dialog));
        dialog.setError(empty);
        EXPECT_EQ(error->text(), QString()) << empty.isNull();
        EXPECT_FALSE(error->isVisibleTo(&dialog)) << empty.isNull();
        EXPECT_TRUE(description->isVisibleTo(&dialog)) << empty.isNull();
    }
}

// The eye beside the password shows and hides what was typed, each click
// the other way.
TEST(TerminalPasswordDialogTest, TheEyeShowsAndHidesThePassword) {
    TerminalPasswordDialog dialog(true);
    dialog.show();
    auto* eye = dialog.findChild<ui_kit::SvgPushButton*>(QStringLiteral("terminalPasswordVisibilityButton"));
    auto* edit = dialog.findChild<QLineEdit*>();
    ASSERT_TRUE(eye && edit);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // Each click must change the reported flag and the field's echo mode together.
    Q_EMIT eye->btnClicked();
    EXPECT_TRUE(dialog.passwordVisible());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    Q_EMIT eye->btnClicked();
    EXPECT_FALSE(dialog.passwordVisible());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
}

TEST(TerminalRenameDialogTest, PastedReservedCharactersDisappearAndTheCursorFollows) {
    TerminalRenameDialog dialog;
    dialog.setInitialName(QString());
    dialog.show();
    auto* edit = dialog.findChild<QLineEdit*>();
    edit->setFocus();
    // Typed key by key: "<" and ">" are removed as they arrive, which leaves "xyz" with the cursor
    // after the third letter.
    QTest::keyClicks(edit, "x<y>z");
    ASSERT_TRUE(kit_test::waitUntil([&] { return dialog.text() == QStringLiteral("xyz"); }));
    EXPECT_EQ(edit->cursorPosition(), 3);
    // One typed at the very start leaves the cursor there: what comes next
    // goes in front.
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, '<');
    ASSERT_TRUE(kit_test::waitUntil([&] { return dialog.text() == QStringLiteral("xyz"); }));
    // The next letter shows where the cursor ended up. Had the removed "<" moved it by one, the
    // result would be "xayz" and not "axyz".
    QTest::keyClick(edit, 'a');
    EXPECT_EQ(dialog.text(), QStringLiteral("axyz"));
    QSignalSpy submitted(&dialog, &TerminalRenameDialog::submitted);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(submitted.count(), 1);
    EXPECT_EQ(submitted.at(0).at(0).toString(), QStringLiteral("axyz"));
}

// The keys of both dialogs: Return does what the dialog's own button would do
// (and nothing while that button is greyed), Escape cancels and never
// submits, any other key does neither.
TEST(TerminalDialogKeysTest, ReturnActsOnlyAsTheEnabledButtonAndEscapeCancels) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    // A key press in one of the two dialogs, with the number of submitted and cancelled signals it
    // must cause.
    struct KeyRow {
        const char* name;
        bool rename;
        QString text;
        Qt::Key key;
        int submits;
        int cancels;
    };
    // Return is tried with the button enabled and greyed for both dialogs, and F2 stands for a key
    // that does nothing.
    const KeyRow rows[] = {
        {"rename: Return saves a valid name", true, "build", Qt::Key_Return, 1, 0},
        {"rename: keypad Enter saves it too", true, "build", Qt::Key_Enter, 1, 0},
        {"rename: Return on a refused name", true, "a:b", Qt::Key_Return, 0, 0},
        {"rename: Return on blanks only", true, "  ", Qt::Key_Return, 0, 0},
        {"rename: Escape", true, "build", Qt::Key_Escape, 0, 1},
        {"rename: another key", true, "build", Qt::Key_F2, 0, 0},
        {"password: Return sends it", false, "pw", Qt::Key_Return, 1, 0},
        {"password: keypad Enter sends it too", false, "pw", Qt::Key_Enter, 1, 0},
        {"password: Return with nothing typed", false, "", Qt::Key_Return, 0, 0},
        {"password: Escape", false, "pw", Qt::Key_Escape, 0, 1},
        {"password: another key", false, "pw", Qt::Key_F2, 0, 0},
    };
    for (const KeyRow& row : rows) {
        std::unique_ptr<QWidget> dialog;
        if (row.rename) {
            auto* rename = new TerminalRenameDialog;
            // The rename dialog gets its text as the initial name, which also lets a refused name
            // such as "a:b" stay in place. Typed, the colon could be dropped.
            rename->setInitialName(row.text);
            dialog.reset(rename);
        } else {
            dialog = std::make_unique<TerminalPasswordDialog>(false);
        }
        dialog->show();
        auto* edit = dialog->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr) << row.name;
        edit->setFocus();
        if (!row.rename) QTest::keyClicks(edit, row.text);
        // The two dialogs share no base class with these signals, so the spies connect by
        // signature through the QWidget pointer.
        QSignalSpy submitted(dialog.get(), SIGNAL(submitted(QString)));
        QSignalSpy cancelled(dialog.get(), SIGNAL(cancelled()));
        QTest::keyClick(edit, row.key);
        EXPECT_EQ(submitted.count(), row.submits) << row.name;
        EXPECT_EQ(cancelled.count(), row.cancels) << row.name;
        if (row.submits == 1) {
            // The submitted text must be exactly what the row supplied, not just one signal.
            EXPECT_EQ(submitted.at(0).at(0).toString(), row.text) << row.name;
        }
    }
}

// A rename to the name another session has is refused before anything is
// sent, with the conflict's own text; each reason the presenter gives shows
// its own text under the field.
TEST_F(TerminalWindowTest, EachRenameErrorShowsItsOwnText) {
    connect();
    list({sessionJson(3, "build"), sessionJson(5, "deploy")});
    auto* page = child<TerminalSessionListPage>("terminalSessionListPage");
    ASSERT_TRUE(kit_test::waitUntil([&] { return page->findChildren<TerminalSessionItem*>().size() == 2; }));
    Q_EMIT page->renameRequested(3);
    TerminalRenameDialog* dialog = nullptr;
    ASSERT_TRUE(kit_test::waitUntil([&] { return (dialog = child<TerminalRenameDialog>("terminalRenameDialog")); }));
    auto* edit = dialog->findChild<QLineEdit*>();
    auto* error = dialog->findChild<QLabel*>(QStringLiteral("terminalRenameError"));
    ASSERT_TRUE(edit && error);
    // Taken before the rename, so an unchanged count afterwards shows that the conflict was found
    // on this side.
    const size_t sent = device_.host->link->sentMessages().size();
    edit->setFocus();
    // Selecting the old name makes the typed one replace it; otherwise the field would hold both
    // joined together.
    edit->selectAll();
    QTest::keyClicks(edit, "deploy");
    ASSERT_TRUE(kit_test::waitUntil([&] { return dialog->text() == QStringLiteral("deploy"); }));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(kit_test::waitUntil([&] { return error->isVisible(); }));
    EXPECT_EQ(error->text(), ui_text::kTerminalRenameErrorConflict);
    EXPECT_EQ(device_.host->link->sentMessages().size(), sent) << "nothing goes to the device";
    EXPECT_TRUE(window_->hasBlockingOverlay()) << "the dialog stays for another name";

    // These numbers are what showRenameError() takes. They run from 0 to 4 without a gap, and each
    // must keep its own text.
    const std::pair<int32_t, QString> reasons[] = {{0, ui_text::kTerminalRenameErrorEmpty},
                                                   {1, ui_text::kTerminalRenameErrorTooLong},
                                                   {2, ui_text::kTerminalRenameErrorInvalidCharacter},
                                                   {3, ui_text::kTerminalRenameErrorConflict},
                                                   {4, ui_text::kTerminalRenameErrorFailed}};
    for (const auto& [reason, text] : reasons) {
        SCOPED_TRACE(reason);
        // Called while one dialog stays open, so each reason also has to replace the text of the
        // one before.
        window_->showRenameError(reason);
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), text);
    }
}

// The home window's terminal windows: one per device, brought back rather
// than opened twice, opened anew once closed, and closed together.
TEST(HomeTerminalWindows, OneWindowPerDeviceBroughtBackAndClosedTogether) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    TerminalHostRegistry registry;
    HomeTerminalWindowManager manager(&registry);
    manager.openTerminalWindow("", 8);
    EXPECT_EQ(manager.window(""), nullptr) << "no device, no window";
    manager.openTerminalWindow("dev-1", 8);
    QPointer<TerminalMainWindow> first = manager.window("dev-1");
    ASSERT_TRUE(first);
    ASSERT_TRUE(kit_test::waitUntil([&] { return first->isVisible(); }));
    // Minimized first, so that the second call has to bring the window back and not merely find
    // it.
    first->showMinimized();
    manager.openTerminalWindow("dev-1", 8);
    EXPECT_EQ(manager.window("dev-1"), first.data()) << "the open window comes back";
    EXPECT_TRUE(kit_test::waitUntil([&] { return !first->isMinimized(); }));
    manager.openTerminalWindow("dev-2", 8);
    QPointer<TerminalMainWindow> second = manager.window("dev-2");
    ASSERT_TRUE(second);
    EXPECT_NE(second.data(), first.data());

    // The window is deleted without telling the manager, which must notice and not return a
    // dangling pointer.
    delete first.data();
    EXPECT_EQ(manager.window("dev-1"), nullptr) << "a window gone is forgotten";
    manager.openTerminalWindow("dev-1", 8);
    // Asked for again, the device gets a fresh window, although its id was used before.
    QPointer<TerminalMainWindow> reopened = manager.window("dev-1");
    ASSERT_TRUE(reopened);

    manager.closeAllTerminalWindows();
    // A closed window may be deleted or merely hidden, and the condition accepts either for both
    // windows.
    EXPECT_TRUE(kit_test::waitUntil([&] { return (!reopened || !reopened->isVisible()) && (!second || !second->isVisible()); }));
}

// Every page of the window, as it connects, lists sessions and lists none,
// paints its texts whole in the Chinese edition and then in the English one.
TEST_F(TerminalWindowTest, EveryPageShowsItsTextsWholeInBothEditions) {
    for (const char* edition : {"zh", "en"}) {
        SCOPED_TRACE(edition);
        // Built only for the second edition and destroyed at the end of that pass, so the first
        // pass runs with the Chinese texts.
        std::optional<ui_text::testing::EnglishUiTexts> english;
        // Compared as byte arrays, since comparing two char pointers would compare addresses and
        // not the letters.
        if (QByteArray(edition) == "en") {
            english.emplace();
            // The English pass needs a new window, made once the English texts are in place. The
            // old one goes before the link is reset, so it does not react to the change.
            delete window_.data();
            device_.host->link->pbConnected = false;
            device_.host->link->handle = 0;
            auto presenter = std::make_unique<TerminalManagementPresenter>(
                device_.makeModel(), device_.post(), [](const std::string&) { return L"Build server 01"; });
            window_ = new TerminalMainWindow("dev-1", 8, &registry_, std::move(presenter));
            window_->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        }
        // Reads window_ on each call, so the same check works for the window of either pass.
        const auto expectWhole = [&](const char* page) {
            const QVector<ui_kit::ClippedText> clipped = ui_kit::findClippedTexts(window_);
            EXPECT_TRUE(clipped.isEmpty()) << page << "\n" << ui_kit::describeClippedTexts(clipped).toStdString();
            shoot(window_, (std::string("terminal_painted_") + page + "_" + edition).c_str());
        };
        expectWhole("connecting");
        connect();
        list({sessionJson(3, "build", "running", 1700000000000ull), sessionJson(5, "deploy", "running", 1700000500000ull)});
        auto* page = child<TerminalSessionListPage>("terminalSessionListPage");
        ASSERT_TRUE(kit_test::waitUntil([&] { return page->isVisible(); }));
        ASSERT_TRUE(kit_test::waitUntil([&] { return page->findChildren<TerminalSessionItem*>().size() == 2; }));
        expectWhole("sessions");
        device_.announceSessionsChanged();
        // The presenter would go on showing the earlier sessions; this empty answer is what brings
        // up the third page.
        list({});
        ASSERT_TRUE(kit_test::waitUntil([&] { return child<QWidget>("terminalEmptyState")->isVisible(); }));
        expectWhole("no_sessions");
    }
}

}  // namespace
}  // namespace client_ui::terminal

#include "terminal_window_test.moc"
