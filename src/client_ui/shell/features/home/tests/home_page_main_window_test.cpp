/*
 * Exercises the home window with its title bar, pages, prompts, toasts and popups on a real X
 * display, plus a few helpers that need no window. Most cases run over the HomeWindowTest fixture,
 * which builds a client core on a temporary data folder and whose openWindow() assembles a window
 * with services that count into the fixture. A case then clicks a widget or calls what a presenter
 * would call, and reads the effect back from the current message window, the toasts, the stored
 * preferences or the counters. Preferences, the guide permission and the coordinator have to be
 * set before openWindow(), because assembling hands them over or acts on them. Effects that travel
 * through the event loop are awaited with waitUntil, while checks without a wait state that the
 * effect is there when the call returns.
 */
#include "client_ui/shell/features/home/home_page_main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <optional>

#include "client_core/clipboard/model/clipboard.h"
#include "client_core/config/config_store.h"
#include "client_core/feedback/feedback_model.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/safe_lock/model/safe_lock_model.h"
#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_core/upgrade/model/upgrade_service_stand_in.h"
#include "client_ui/shell/features/about/about_view.h"
#include "client_ui/shell/features/all_device/user_help/user_help_guide.h"
#include "client_ui/shell/features/home/help_menu_view.h"
#include "client_ui/shell/features/home/home_account_view.h"
#include "client_ui/shell/features/home/home_message_boxes.h"
#include "client_ui/shell/features/home/home_upgrade_data_port.h"
#include "client_ui/shell/features/home/user_login_message_box.h"
#include "client_ui/shell/features/login/new_ui/new_login_main_window.h"
#include "client_ui/shell/features/safe_lock/set_safe_lock_pin_window.h"
#include "client_ui/shell/features/upgrade/log_page_view_port.h"
#include "client_ui/shell/features/upgrade/upgrade_prompt_widget.h"
#include "client_ui/shell/support/common/qt_ui_delegate_for_tests.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/uikit/menu/widgets/menu_item_widget.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/environment/environment.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/signed_in_user.h"
#include "tests/support/temp_dir.h"
#include "utils/string/digest.h"
#include "utils/system/ini_settings_file.h"

#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/homepage/controlled_session/presenter/home_controlled_session_presenter.h"
#include "client_core/homepage/my_device/model/my_device_records.h"
#include "client_core/homepage/remote_assist/model/remote_assist_control.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/all_device_view.h"
#include "client_ui/shell/features/all_device/guest_guide/guest_guide_page.h"
#include "client_ui/shell/features/remote_assist/remote_assist_page.h"
#include "client_ui/shell/features/device_manager/device_manager_view.h"
#include "client_ui/shell/features/favorite_device/favorite_device_view.h"
#include "client_ui/shell/features/home/home_page_assembler.h"
#include "client_ui/shell/features/home/home_page_content.h"
#include "client_ui/shell/features/home/home_page_title.h"
#include "client_ui/shell/features/notify_center/mainline_notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/remote_assist_request_box.h"
#include "client_ui/shell/features/settings/settings_page.h"
#include "client_ui/shell/features/video_ui/home_video_window_manager.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/uikit/boxes/input_message_box.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_core/login/model/login_model.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/utils/drawn_texts.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_test_util.h"

namespace {

// Version 2.0.0 with the packages prepared in `work`: no online check, no
// idle upgrade, no progress window; the service's socket and results there too.
client_core::upgrade::UpgradeCoordinator::Options offlineCoordinatorOptions(const std::filesystem::path& work) {
    client_core::upgrade::UpgradeCoordinator::Options options;
    options.runningVersion = "2.0.0";
    options.onlineChecks = false;
    options.idleUpgrade = false;
    options.systemctlProgram.clear();
    options.preparation.directory = work;
    options.preparation.runningVersion = "2.0.0";
    options.installation.workDirectory = work;
    // The socket and the results folder are only paths here. A test that expects an install
    // request starts a service on this socket and creates the results folder itself before it
    // builds the coordinator.
    options.installation.controlSocket = work / "control.sock";
    options.installation.resultDirectory = work / "results";
    return options;
}

using client_core::controlled_session::ControlledSessionInfo;
using client_ui::home::HomePageAssembler;
using client_ui::home::HomePageContent;
using client_ui::home::HomePageMainWindow;
using client_ui::home::HomeWindowServices;
using client_ui::home::UserLoginMessageBox;
using client_ui::home::UserLoginMessageOptions;

// Checks the bare frame without the fixture: no client core exists, and the assembler gets a null
// model context. The expected sizes add up, 48 pixels of title bar and 632 of content making the
// 680 of the window, so a change to one of them has to be carried into the others.
TEST(HomePageMainWindow, FrameHoldsTitleBarAboveSidePanelAndPages) {
    // GTEST_SKIP returns from the test, so no widget is created when there is no display to show
    // it on.
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    HomePageMainWindow window;
    window.show();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window.isVisible(); }));
    EXPECT_EQ(window.size(), QSize(920, 680));
    EXPECT_EQ(window.windowTitle(), ui_text::kKerrowin);
    EXPECT_EQ(window.titleBar()->geometry(), QRect(0, 0, 920, 48));
    EXPECT_EQ(window.content()->geometry(), QRect(0, 48, 920, 632));
    EXPECT_EQ(window.content()->sidePanel()->width(), 240);
    // The upgrade button shows only while an upgrade is offered.
    EXPECT_TRUE(window.titleBar()->upgradeButton()->isHidden());
    // The title bar's buttons, 48 pixels square from the upgrade button to
    // the close button, each named for readers and in its tip.
    const struct {
        const char* name;
        QRect geometry;
        QString tip;
    } buttons[] = {
        {"upgradeBtn", {624, 0, 48, 48}, ui_text::kUpgrade}, {"messageCenterBtn", {672, 0, 48, 48}, ui_text::kMessages},
        {"headClickLabel", {720, 0, 48, 48}, ui_text::kAccount}, {"helpBtn", {768, 0, 48, 48}, ui_text::kMore2},
        {"minBtn", {824, 0, 48, 48}, ui_text::kMinimize},        {"closeBtn", {872, 0, 48, 48}, ui_text::kClose},
    };
    // The buttons are looked up by object name, so renaming one in the title bar makes the lookup
    // return null. The ASSERT then stops the test before the pointer is used. The positions run in
    // steps of 48 from 624 to 768, and the last button ends at 872 + 48 = 920, the window's right
    // edge.
    for (const auto& button : buttons) {
        const auto* shown = window.titleBar()->findChild<ui_kit::SvgPushButton*>(QLatin1String(button.name));
        ASSERT_NE(shown, nullptr) << button.name;
        EXPECT_EQ(shown->geometry(), button.geometry) << button.name;
        EXPECT_EQ(shown->toolTipText(), button.tip) << button.name;
        EXPECT_EQ(shown->accessibleName(), button.tip) << button.name;
    }
    const auto* split = window.titleBar()->findChild<QWidget*>(QStringLiteral("splitLabel"));
    ASSERT_NE(split, nullptr);
    // The help button ends at 768 + 48 = 816 and the minimize button starts at 824, so x 820 is
    // the middle of the gap. Vertically 14 + 20 + 14 = 48 centres the line in the bar.
    EXPECT_EQ(split->geometry(), QRect(820, 14, 1, 20)) << "the line between the menus and the window buttons";
    const QWidget* logo = window.titleBar()->logoWidget();
    EXPECT_EQ(logo->geometry().topLeft(), QPoint(16, 0));
    EXPECT_EQ(logo->height(), 48);

    // Without a model context nothing is bound; a null assembler does nothing.
    window.assemble(nullptr);
    // The null assembler has to leave the window unassembled, so that a proper one can still be
    // given afterwards, as the next step does.
    EXPECT_FALSE(window.isAssembled());
    window.assemble(std::make_unique<HomePageAssembler>(nullptr, HomeWindowServices{}));
    EXPECT_TRUE(window.isAssembled());
    EXPECT_NE(window.content()->currentContentPage(), nullptr) << "the all-devices page is the first page";
    // A second assembler on an assembled window is accepted and leaves it assembled.
    window.assemble(std::make_unique<HomePageAssembler>(nullptr, HomeWindowServices{}));
    EXPECT_TRUE(window.isAssembled());

    // The title bar's close button hands the close to the shell.
    QSignalSpy close(&window, &HomePageMainWindow::sigCloseWindow);
    auto* closeButton = window.titleBar()->findChild<ui_kit::SvgPushButton*>(QStringLiteral("closeBtn"));
    ASSERT_NE(closeButton, nullptr);
    // The click signal is emitted directly and the result awaited, since the close request may
    // arrive through the event loop. The window has to be visible still afterwards: it reports the
    // wish to close and does not hide by itself.
    Q_EMIT closeButton->btnClicked();
    EXPECT_TRUE(kit_test::waitUntil([&] { return close.count() == 1; }));
    EXPECT_TRUE(window.isVisible());
}

// A home window assembled over a real client core (nobody signed in) with
// its preference files in a folder of the test's own.
class HomeWindowTest : public ::testing::Test {
protected:
    // The members are constructed before SetUp runs, so XDG_DATA_HOME already points to the
    // temporary folder when the core starts. The core is built here and not as a member
    // initialiser so that the display check comes first. After a skip the test body is not run but
    // TearDown still is, with core_ null, which reset() accepts.
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X server";
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
    }
    // The order follows the dependencies. The window was given raw pointers to the session window
    // manager and to the core's model context, so it goes first, and the core goes last.
    void TearDown() override {
        window_.reset();
        sessionWindows_.reset();
        core_.reset();
    }

    // Assembles (which runs the first reminder check) and shows the window.
    void openWindow(bool show = true) {
        // Each call makes a new window over the same core, so preferences stored by one window are
        // seen by the next in the same test. The assignment would build the new window before
        // destroying an old one; tests that open several therefore reset window_ in between, and
        // two home windows do not exist at once.
        window_ = std::make_unique<HomePageMainWindow>();
        HomeWindowServices services;
        services.sessionWindows = sessionWindows_.get();
        // The function is copied into the services at this point, so a test sets
        // guestGuideAllowed_ before it opens the window. Setting it later would not reach the
        // window already assembled. The same holds for the coordinator pointer below.
        services.guestGuideAllowed = guestGuideAllowed_;
        // These two callbacks take the place of the shell. They only count, which lets a test tell
        // one hand-over from none or two. They capture the fixture, which outlives the window.
        services.startUpdateFlow = [this] { ++updateFlows_; };
        services.applyLogout = [this] { ++logouts_; };
        services.upgradeCoordinator = coordinator_;
        window_->assemble(std::make_unique<HomePageAssembler>(core_->modelContext(), std::move(services)));
        // Without the show the window stays assembled but hidden, the state in which a reminder
        // has to wait.
        if (!show) return;
        window_->show();
        // ASSERT is possible here because the helper returns void. A failure leaves the helper,
        // not the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // Returns a preferences object obtained anew from the store on each call. Tests write through
    // one such object and read through another, so a value read back has gone through the store
    // and not just through a local copy.
    client_core::config::GuestRemindPreferences reminders() { return core_->configStore()->guestRemindPreferences(); }
    // Looks in the current message window only. The result is null without a home window, without
    // a message window, and when the message window holds something else, such as the login
    // window. Being found does not mean being visible.
    UserLoginMessageBox* shownLoginBox() const {
        auto* frame = window_ ? window_->messageWindow() : nullptr;
        return frame ? frame->findChild<UserLoginMessageBox*>() : nullptr;
    }

    // The order of the members matters: the folder is made first because the next line takes its
    // path, and both come before the core, which has to find the changed environment. Destruction
    // runs the other way, so the folder is removed after the core has gone.
    orvo_test::TempDir data_{"orvo-test-home-window-"};
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", data_.path().string()};
    // Declared before core_, which is given its address and has to be destroyed earlier.
    client_ui::common::testing::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
    // Owned by the fixture and lent to the window, so a test can ask it directly which session
    // windows exist for a partner.
    std::unique_ptr<client_ui::video_ui::HomeVideoWindowManager> sessionWindows_ =
        std::make_unique<client_ui::video_ui::HomeVideoWindowManager>();
    // Outlives the window, whose presenter may be given it.
    client_core::controlled_session::HomeControlledSessionModel sessions_;
    std::unique_ptr<HomePageMainWindow> window_;
    // Empty unless a test fills it. An empty function counts as not allowed, so ordinary cases are
    // not disturbed by the guest guide.
    std::function<bool()> guestGuideAllowed_;
    int updateFlows_ = 0;
    int logouts_ = 0;
    // Not owned. A test that points it to a coordinator of its own has to destroy the window
    // before that local coordinator ends, because TearDown runs only after the test body's locals
    // are gone.
    client_core::upgrade::UpgradeCoordinator* coordinator_ = nullptr;
};

// Builds a new box on each call, as a message window that was closed or replaced is deleted. The
// callers hand the result to showMessageWindow and do not delete it themselves.
ui_kit::CommonContentBox* errorBox() {
    auto* box = new ui_kit::ErrorMessageBox();
    auto* content = new ui_kit::CommonContentBox(box->size());
    content->setContentWidget(box, 80);
    return content;
}

// Takes a login request through three ways of ending without a sign-in: replaced by another
// message window, closed by its own button, and overtaken by a second login request. The shared
// counter goes 1, 2, 3, so a cancel that ran twice or not at all would show at the next step.
TEST_F(HomeWindowTest, ALoginWindowThatGoesAwayWithoutASignInCancelsItsRequestOnce) {
    openWindow();
    int cancels = 0;
    int successes = 0;
    window_->showLoginWindow(
        0, {}, {}, QStringLiteral("test"), [&] { ++successes; }, [&] { ++cancels; });
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kLoginMessageWindow);
    EXPECT_FALSE(window_->pendingLoginId().isEmpty());
    // A QPointer turns null when its object is deleted. It lets the test wait for the replaced
    // window's real end, which comes later than the replacement.
    QPointer<ui_kit::GlobalMessageFrame> first = window_->messageWindow();

    // Replaced by another message window.
    window_->showMessageWindow(errorBox(), false, false, client_ui::home::kPromptMessageWindow, false);
    // Checked without a wait: the cancel has run by the time showMessageWindow returns.
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(window_->pendingLoginId().isEmpty());
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kPromptMessageWindow);
    EXPECT_TRUE(kit_test::waitUntil([&] { return first.isNull(); }));
    EXPECT_EQ(cancels, 1) << "the replaced frame's own end runs nothing more";

    // Closed by its own close button.
    window_->showLoginWindow(
        0, {}, {}, QStringLiteral("test"), [&] { ++successes; }, [&] { ++cancels; });
    auto* login = window_->messageWindow()->findChild<client_ui::login::NewLoginMainWindow*>();
    ASSERT_NE(login, nullptr);
    // Pressed through its signal. The close may be handled in a later turn of the event loop,
    // hence the wait for the second cancel.
    Q_EMIT login->closeButton()->btnClicked();
    EXPECT_TRUE(kit_test::waitUntil([&] { return cancels == 2; }));
    EXPECT_TRUE(window_->pendingLoginId().isEmpty()) << "no callback stays pending";
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kNoMessageWindow);

    // A second login request while one is open: the first one's cancel runs
    // once, the second stays pending.
    int secondCancels = 0;
    // A null success callback is a valid argument. The two requests use different cancel counters,
    // which tells whose cancel ran: the first has to be counted in cancels, and secondCancels has
    // to stay at 0.
    window_->showLoginWindow(0, {}, {}, QStringLiteral("a"), nullptr, [&] { ++cancels; });
    window_->showLoginWindow(0, {}, {}, QStringLiteral("b"), nullptr, [&] { ++secondCancels; });
    EXPECT_EQ(cancels, 3);
    EXPECT_EQ(secondCancels, 0);
    EXPECT_FALSE(window_->pendingLoginId().isEmpty());
    EXPECT_EQ(successes, 0);
}

// A request is answered by its id. An unknown id ends the pending request through its cancel, the
// matching id runs the success callback, and the same id a second time does nothing, because the
// pending request was cleared by the first answer.
TEST_F(HomeWindowTest, OnlyTheSignInOfThePendingRequestRunsItsSuccessCallback) {
    openWindow();
    int cancels = 0;
    int successes = 0;
    bool closedFirst = false;
    window_->showLoginWindow(
        0, {}, {}, {}, [&] { ++successes; }, [&] { ++cancels; });
    window_->onLoginSuccess(QStringLiteral("another-request"), {});
    EXPECT_EQ(successes, 0) << "a sign-in of another request";
    EXPECT_EQ(cancels, 1) << "the overtaken request ends through its cancel";
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kNoMessageWindow);

    window_->showLoginWindow(
        0, {}, {}, {},
        [&] {
            ++successes;
            // The window type is sampled inside the callback, as the order of closing and calling
            // back could not be told from the state afterwards. A callback may open a message
            // window of its own, so the login window has to be gone before it runs.
            closedFirst = window_->getExistGlobalWindowType() == client_ui::home::kNoMessageWindow;
        },
        [&] { ++cancels; });
    const QString id = window_->pendingLoginId();
    // The hard lock is kept per user: a store of one of its own.
    core_->configStore()->setUserIdProvider([] { return std::string("hard-lock-user"); });
    // The lock is set and read back before the sign-in. Without that check a store that dropped
    // the value would make the later expectation pass for the wrong reason.
    core_->configStore()->userPreferences().setHardLock(true);
    ASSERT_TRUE(core_->configStore()->userPreferences().hardLock());
    window_->onLoginSuccess(id, {});
    EXPECT_FALSE(core_->configStore()->userPreferences().hardLock()) << "a sign-in lifts the hard lock";
    EXPECT_EQ(successes, 1);
    EXPECT_TRUE(closedFirst) << "the login window closes before the callback runs";
    EXPECT_EQ(cancels, 1);
    window_->onLoginSuccess(id, {});
    EXPECT_EQ(successes, 1) << "a request is answered once";
}

// Runs the check made while assembling against four stored states. With time 0 nothing is shown,
// but the time is stored, so the first run starts the count. With the current time it is still the
// same day. One day back (now - 86400) the box shows and the day flag goes up. With the flag
// already up, one day back shows nothing.
TEST_F(HomeWindowTest, TheDailyReminderShowsOnceOnALaterDay) {
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    struct Case {
        const char* name;
        int64_t lastTime;  // 0: never checked
        bool dayRemind;
        bool shown;
    } cases[] = {
        {"first run ever", 0, false, false},
        {"same day", now, false, false},
        {"a day later", now - 86400, false, true},
        {"already reminded", now - 86400, true, false},
    };
    // Both preferences are written before each window is opened, because the decision is taken
    // during assembling. Otherwise a row would inherit the flag that the row before it left in the
    // shared store.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reminders().setLastRemindTime(c.lastTime);
        reminders().setDayRemind(c.dayRemind);
        openWindow();
        // Decided while the window is assembled, shown once it is on screen.
        if (c.shown) { EXPECT_TRUE(kit_test::waitUntil([&] { return shownLoginBox() != nullptr; })); }
        EXPECT_EQ(shownLoginBox() != nullptr, c.shown);
        // The comparison is "at least", because now was read before the first window and the
        // stored time comes from the check itself. It holds for the rows that show nothing too.
        EXPECT_GE(reminders().lastRemindTime(), now) << "every check stores its time";
        // A shown reminder raises the flag and nothing in this check lowers it: the third row goes
        // from false to true, the fourth stays true, and the first two stay false.
        EXPECT_EQ(reminders().dayRemind(), c.dayRemind || c.shown);
        if (c.shown) {
            UserLoginMessageBox* box = shownLoginBox();
            EXPECT_EQ(box->titleLabel()->text(), ui_text::kHollinZo);
            EXPECT_EQ(box->okButton()->text(), ui_text::kLogIn2);
            EXPECT_EQ(box->loginSource(), QStringLiteral("LoginGuide"));
        }
        // Ends this row's window and with it any box, so that the next row cannot find a box left
        // from this one.
        window_.reset();
    }
}

// The check at assembling finds two days gone by and decides for a reminder, but the window is
// hidden. The box therefore has to stay away until the show and come then without a further check.
TEST_F(HomeWindowTest, AReminderForAHiddenWindowWaitsForItsNextShow) {
    reminders().setLastRemindTime(QDateTime::currentSecsSinceEpoch() - 2 * 86400);
    openWindow(false);
    EXPECT_EQ(window_->messageWindow(), nullptr);
    window_->show();
    EXPECT_TRUE(kit_test::waitUntil([&] { return shownLoginBox() != nullptr; }));
    // Screenshots are taken only when ORVO_SHOT_DIR names a folder. Without it the block does
    // nothing, and the checks do not depend on it.
    if (const QString dir = qEnvironmentVariable("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        QTest::qWait(100);
        window_->grab().save(dir + QStringLiteral("/home_login_reminder.png"));
    }

    // Confirming opens the in-window login.
    Q_EMIT shownLoginBox()->okButton()->clicked();
    EXPECT_TRUE(kit_test::waitUntil(
        [&] { return window_->getExistGlobalWindowType() == client_ui::home::kLoginMessageWindow; }));
}

// A reminder that waited for the window's show is dropped when the user
// signed in meanwhile.
TEST_F(HomeWindowTest, AReminderWaitingForTheShowIsDroppedOnceTheUserSignedIn) {
    // The models have to exist before loginModel() is used below and before the window is
    // assembled over them.
    core_->modelContext()->createModels();
    reminders().setLastRemindTime(QDateTime::currentSecsSinceEpoch() - 2 * 86400);
    openWindow(false);
    // The sign-in comes between assembling and showing on purpose. Earlier, the check would not
    // have asked for a reminder at all; later, the box would already be on screen.
    core_->modelContext()->loginModel()->onUserLoginInfo(orvo_test::signedInUser("u1"));
    // That no box appears cannot be awaited, as it is true from the start. The test waits for the
    // log line of the delayed callback instead: once that has run, the absence of the box means
    // something. Changing the text of that log line makes this test time out.
    orvo_test::StderrCapture capture;
    window_->show();
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return capture.text().find("delayed login reminder callback runs") != std::string::npos; }));
    capture.finish();
    EXPECT_EQ(shownLoginBox(), nullptr);
}

// Counts the login reminder boxes that come on screen.
struct ShownLoginBoxes : QObject {
    int count = 0;
    // Installed on the application, it sees the events of all its widgets and counts the show
    // events of login boxes. Returning false passes the event on, so counting does not alter what
    // is shown.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<UserLoginMessageBox*>(watched)) ++count;
        return false;
    }
};

// A reminder that waited for a show is given on that show only: a later
// reminder for the hidden window comes alone, not with the one already seen.
TEST_F(HomeWindowTest, AReminderThatWaitedForAShowIsNotGivenAgainOnTheNextShow) {
    reminders().setLastRemindTime(QDateTime::currentSecsSinceEpoch() - 2 * 86400);
    openWindow(false);
    window_->show();
    ASSERT_TRUE(kit_test::waitUntil([&] { return shownLoginBox() != nullptr; }));
    // The first reminder is closed before the window is hidden. The second part then starts
    // without a message window, and whatever appears on the next show was brought by that show.
    window_->closeMessageWindow();
    window_->hide();

    // Asks for a reminder directly, past the daily decision, which would refuse a second one on
    // the same day.
    window_->processRemindLogin();
    EXPECT_EQ(window_->messageWindow(), nullptr) << "the window is hidden: the reminder waits";
    ShownLoginBoxes shown;
    // Installed after the first box was seen and just before the second show, so it counts this
    // show's boxes alone. If the first reminder were still waiting too, the count would be 2,
    // although only the later box would remain to be found.
    qApp->installEventFilter(&shown);
    window_->show();
    EXPECT_TRUE(kit_test::waitUntil([&] { return shownLoginBox() != nullptr; }));
    qApp->removeEventFilter(&shown);
    EXPECT_EQ(shown.count, 1) << "the reminder already given came again";
}

// A minimised window is not on screen even while it stays mapped: the
// reminder waits for the window's next show.
TEST_F(HomeWindowTest, AReminderForAMinimisedWindowWaitsForItsNextShow) {
    openWindow();
    // The reminder after remote assistance is given only when the daily one has been, so the flag
    // is set by hand here. Without it the call below would do nothing, and the test would not
    // reach the waiting state.
    reminders().setDayRemind(true);
    window_->showMinimized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isMinimized(); }));
    window_->remindLoginAfterRemoteAssist();
    EXPECT_EQ(window_->messageWindow(), nullptr) << "nothing shows over a minimised window";
    // The record is made when the reminder is accepted, not when it is seen. A reminder that waits
    // is therefore not queued again by the next session.
    EXPECT_TRUE(reminders().controlledRemind()) << "the reminder counts as given";

    // For Qt a minimised window is still visible. Hiding it first makes showNormal() a real show,
    // which is what the waiting reminder listens for.
    window_->hide();
    window_->showNormal();
    EXPECT_TRUE(kit_test::waitUntil([&] { return shownLoginBox() != nullptr; }));
}

// Three calls with the same window. The first comes before the daily reminder: it shows nothing
// and does not use up the one chance, since the second call, with the day flag set, does show the
// box. The third finds the record of the second and stays silent.
TEST_F(HomeWindowTest, TheReminderAfterRemoteAssistanceFollowsTheDailyOneAndShowsOnce) {
    openWindow();
    window_->remindLoginAfterRemoteAssist();
    EXPECT_EQ(shownLoginBox(), nullptr) << "before the daily reminder";
    reminders().setDayRemind(true);
    window_->remindLoginAfterRemoteAssist();
    // No wait is needed: over a visible window the box is in place when the call returns.
    ASSERT_NE(shownLoginBox(), nullptr);
    window_->closeMessageWindow();
    EXPECT_TRUE(reminders().controlledRemind());
    window_->remindLoginAfterRemoteAssist();
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kNoMessageWindow) << "at most once ever";
}

// Works on two boxes that are not in any message window. The short text has one line of 20 pixels
// and puts the buttons at 60 + 20 + 48 = 128; the long one has two lines and puts them at 148. In
// both, 32 pixels of button and 24 of margin complete the height, to 184 and 204.
TEST(UserLoginMessageBox, ALongTextMakesTheBoxTallerAndEachButtonReportsBeforeClosing) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    UserLoginMessageOptions options;
    options.title = QStringLiteral("Sign in");
    options.content = QStringLiteral("Short.");
    options.confirmText = QStringLiteral("Sign in now");
    UserLoginMessageBox shortBox(options);
    // 12 characters repeated 4 times give 48 without a space, so the label has to break inside the
    // run to fit them into 424 pixels.
    options.content = QString(12, QChar(0x767b)).repeated(4);
    UserLoginMessageBox longBox(options);
    // One line of text, or two with the buttons 20 lower.
    const struct {
        UserLoginMessageBox* box;
        QSize size;
        QRect content;
        int buttonsY;
    } layouts[] = {{&shortBox, QSize(472, 184), QRect(24, 60, 424, 20), 128},
                   {&longBox, QSize(472, 204), QRect(24, 60, 424, 40), 148}};
    for (const auto& layout : layouts) {
        // The buttons' y position differs between the two rows, so it serves to name the failing
        // row in the message.
        EXPECT_EQ(layout.box->size(), layout.size) << layout.buttonsY;
        EXPECT_EQ(layout.box->titleLabel()->geometry(), QRect(24, 24, 400, 24)) << layout.buttonsY;
        EXPECT_EQ(layout.box->contentLabel()->geometry(), layout.content) << layout.buttonsY;
        EXPECT_EQ(layout.box->okButton()->geometry(), QRect(24, layout.buttonsY, 208, 32)) << layout.buttonsY;
        EXPECT_EQ(layout.box->cancelButton()->geometry(), QRect(240, layout.buttonsY, 208, 32)) << layout.buttonsY;
    }
    EXPECT_TRUE(shortBox.okButton()->isDefault());
    EXPECT_TRUE(longBox.okButton()->isDefault());
    // The title in 18 pixels as plain text; the confirm button is the
    // primary one, the cancel button the secondary one.
    EXPECT_EQ(shortBox.titleLabel()->text(), QStringLiteral("Sign in"));
    EXPECT_EQ(shortBox.titleLabel()->textPixelSize(), 18);
    EXPECT_EQ(shortBox.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(shortBox.okButton()->text(), QStringLiteral("Sign in now"));
    EXPECT_EQ(shortBox.okButton()->buttonType(), ui_kit::TextPushButton::kPrimary);
    EXPECT_EQ(shortBox.cancelButton()->text(), ui_text::kCancel);
    EXPECT_EQ(shortBox.cancelButton()->buttonType(), ui_kit::TextPushButton::kSecondary);

    // One list for all three signals keeps their order. A caller may open something new on ok or
    // cancel, so the answer has to be reported before the close. The box does not delete itself on
    // closing, which is why the same stack object can be clicked a second time for cancel.
    QStringList order;
    QObject::connect(&shortBox, &UserLoginMessageBox::sigOkClicked, [&] { order << "ok"; });
    QObject::connect(&shortBox, &UserLoginMessageBox::sigCancelClicked, [&] { order << "cancel"; });
    QObject::connect(&shortBox, &UserLoginMessageBox::sigCloseWindow, [&] { order << "close"; });
    QTest::mouseClick(shortBox.okButton(), Qt::LeftButton);
    QTest::mouseClick(shortBox.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(order, QStringList({"ok", "close", "cancel", "close"}));
}

// The functions find the home window by themselves and return null when there is none, so callers
// have to check the result. The first line tests just that, before openWindow() is called.
TEST_F(HomeWindowTest, ErrorBoxesNeedAHomeWindow) {
    EXPECT_EQ(client_ui::home::showErrorMessageBox(), nullptr);
    openWindow();
    ui_kit::GlobalMessageFrame* frame = client_ui::home::showErrorMessageBoxWithText(
        QStringLiteral("Oops"), QStringLiteral("<b>literal</b>"), client_ui::home::kPromptMessageWindow);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(window_->messageWindow(), frame);
    auto* box = frame->findChild<ui_kit::ErrorMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->titleLabel()->text(), QStringLiteral("Oops"));
    Q_EMIT box->button()->clicked();
    EXPECT_TRUE(kit_test::waitUntil([&] { return window_->messageWindow() == nullptr; }));

    // A box keeps the frame type it was shown as; one that runs out of time
    // leaves the kit's error box in its place.
    frame = client_ui::home::showErrorMessageBoxWithText(QStringLiteral("Late"), QStringLiteral("text"),
                                                         client_ui::home::kGuestGuideMessageWindow);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kGuestGuideMessageWindow);
    // The timeout is triggered by emitting the signal, which spares the test a real delay. The
    // replacement is in place when the emit returns, with a new frame and the plain prompt type
    // instead of the guest guide type the late box had.
    Q_EMIT frame->sigTimeOutClose();
    ASSERT_NE(window_->messageWindow(), nullptr);
    EXPECT_NE(window_->messageWindow(), frame);
    EXPECT_NE(window_->messageWindow()->findChild<ui_kit::ErrorMessageBox*>(), nullptr);
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kPromptMessageWindow);
    window_->closeMessageWindow();
}

// A rename from the all-devices list asks in the home window's message
// window and waits there for the backend: the result ends that prompt, and
// a failure says so. The device details answer their own renames inside
// the dialog, so a result leaves them open.
// The title bar drags the window unless a message window shows over it; one
// made while the window is minimised stays hidden and blocks nothing.
TEST_F(HomeWindowTest, AMessageWindowStopsTheDragOnlyWhileItShows) {
    openWindow();
    const QPoint inTitle(300, 20);
    // The point (300, 20) lies inside the 48 pixel high bar and left of the first button at x 624.
    // The ASSERT makes sure it drags at all, or the later checks would say nothing.
    ASSERT_TRUE(window_->isInDragArea(inTitle));
    window_->showMessageWindow(errorBox(), false, false, client_ui::home::kPromptMessageWindow, false);
    ASSERT_TRUE(window_->messageWindow()->isVisible());
    EXPECT_FALSE(window_->isInDragArea(inTitle));
    window_->closeMessageWindow();
    EXPECT_TRUE(window_->isInDragArea(inTitle));

    window_->showMinimized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isMinimized(); }));
    // A frame made now exists but stays hidden, so the answer cannot come from the mere presence
    // of a message window. It has to depend on whether that window is visible.
    window_->showMessageWindow(errorBox(), false, false, client_ui::home::kPromptMessageWindow, false);
    ASSERT_NE(window_->messageWindow(), nullptr);
    ASSERT_FALSE(window_->messageWindow()->isVisible());
    EXPECT_TRUE(window_->isInDragArea(inTitle)) << "the hidden frame blocks nothing";
}

// The same result goes to two kinds of message window. The list's prompt waits for the backend and
// is ended by it, with an error box on failure and with nothing on success. The details dialog is
// no such prompt, so neither result may replace or close it.
TEST_F(HomeWindowTest, ARenameResultEndsTheListsPromptAndLeavesTheDetailsOpen) {
    openWindow();
    auto* page = qobject_cast<client_ui::all_device::AllDeviceView*>(window_->content()->currentContentPage());
    ASSERT_NE(page, nullptr);
    client_core::all_device::AllDeviceItemInfo peer;
    peer.deviceId = "d-peer";
    peer.deviceName = L"Peer PC";

    page->showRenamePrompt(peer);
    QPointer<ui_kit::GlobalMessageFrame> prompt = window_->messageWindow();
    ASSERT_NE(prompt, nullptr);
    ASSERT_NE(prompt->findChild<ui_kit::InputMessageBox*>(), nullptr);
    window_->content()->showRenameResult(false, "d-peer", L"Renamed PC");
    // The condition asks for a message window that is there and is not the prompt. A null one
    // would also differ from the prompt, but it would mean that the failure went unreported.
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->messageWindow() && window_->messageWindow() != prompt; }))
        << "the prompt waits for an answer that never ends it";
    EXPECT_NE(window_->messageWindow()->findChild<ui_kit::ErrorMessageBox*>(), nullptr);
    EXPECT_TRUE(kit_test::waitUntil([&] { return prompt.isNull(); }));

    page->showRenamePrompt(peer);
    ASSERT_NE(window_->messageWindow(), nullptr);
    window_->content()->showRenameResult(true, "d-peer", L"Renamed PC");
    EXPECT_EQ(window_->messageWindow(), nullptr);

    page->showDeviceDetail(peer);
    // The pointer is compared after a failed and a successful result, so that neither answer can
    // swap the dialog for another window. The search for an error box inside it covers the case
    // where the error is put into the same frame.
    QPointer<ui_kit::GlobalMessageFrame> details = window_->messageWindow();
    ASSERT_NE(details, nullptr);
    window_->content()->showRenameResult(false, "d-peer", L"Renamed PC");
    window_->content()->showRenameResult(true, "d-peer", L"Renamed PC");
    EXPECT_EQ(window_->messageWindow(), details);
    EXPECT_EQ(details->findChild<ui_kit::ErrorMessageBox*>(), nullptr);
}

// While a remote assistant is connected the clipboard carries files only as
// the user allows; a change of that setting reaches the running session.
TEST_F(HomeWindowTest, TheAssistanceFileSettingReachesTheRunningSession) {
    openWindow();
    HomePageContent* content = window_->content();
    // The service is taken once and asked again after every change, since the setting has to reach
    // the object already in use.
    const auto clipboard = content->clipboardFileService();
    ASSERT_NE(clipboard, nullptr);
    // Writes the preference and nothing else. A running session learns of it through
    // refreshAssistFileTransferSetting(), while a session that starts afterwards reads it by
    // itself.
    const auto allowFiles = [&](bool allowed) { core_->configStore()->userPreferences().setClipboardInAssist(allowed); };
    ControlledSessionInfo assistant;
    assistant.deviceId = "helper";
    assistant.platform = 8;
    assistant.userJoinType = client_core::controlled_session::kRemoteAssistJoinType;

    allowFiles(false);
    content->setControlledApplicationState(true, assistant);
    EXPECT_TRUE(clipboard->window().fileTransferBlocked());
    allowFiles(true);
    content->refreshAssistFileTransferSetting();
    EXPECT_FALSE(clipboard->window().fileTransferBlocked());
    allowFiles(false);
    content->refreshAssistFileTransferSetting();
    EXPECT_TRUE(clipboard->window().fileTransferBlocked());
    // The end of the session lifts the block although files are still not allowed, because the
    // restriction belongs to the session and not to the clipboard.
    content->setControlledApplicationState(false, assistant);
    EXPECT_FALSE(clipboard->window().fileTransferBlocked());

    // The setting holds only for remote assistance, not for other controllers.
    struct Case {
        const char* name;
        int32_t joinType;
        bool allowed;
        bool blocked;
    } cases[] = {
        {"assistance, files not allowed", client_core::controlled_session::kRemoteAssistJoinType, false, true},
        {"assistance, files allowed", client_core::controlled_session::kRemoteAssistJoinType, true, false},
        {"own device, files not allowed", 1, false, false},
        {"own device, files allowed", 1, true, false},
        {"unknown join, files not allowed", 0, false, false},
        {"unknown join, files allowed", 0, true, false},
    };
    // A transfer is blocked when the join type is remote assistance and files are not allowed; of
    // the six rows only the first meets both. The preference is set before the session begins, and
    // each row ends its session, so that a block cannot carry over to the next row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlledSessionInfo controller = assistant;
        controller.userJoinType = c.joinType;
        allowFiles(c.allowed);
        content->setControlledApplicationState(true, controller);
        EXPECT_EQ(clipboard->window().fileTransferBlocked(), c.blocked);
        content->setControlledApplicationState(false, controller);
    }
}

// Opens five prompts one after the other without closing them, as a new message window replaces
// the one before. After the loop the forced update prompt, the last row, is still open, and the
// checks that follow rely on that order.
TEST_F(HomeWindowTest, TakeOverAndForcedUpdatePromptsShowTheirTextsAndActOnConfirm) {
    openWindow();
    HomePageContent* content = window_->content();
    client_core::homeframe::HomeFrameOccupiedDevicePrompt control;
    control.request.deviceId = "busy-device";
    client_core::homeframe::HomeFrameFileTransferTakeover transfer;
    transfer.deviceId = "busy-device";
    struct Case {
        const char* name;
        std::function<void()> show;
        QString title;
        QString text;
        QString confirm;
    } cases[] = {
        {"control", [&] { content->confirmOccupiedDeviceControl(control); }, ui_text::kTakeOverDevice,
         ui_text::kThisDeviceIsCurrentlyBeingControlledTake, ui_text::kTakeOverDevice2},
        {"control, second screen",
         [&] {
             // The flag stays set after this row, because the lambda captures the request by
             // reference. The takeover prompt opened again at the end of the test is therefore the
             // second screen one.
             control.secondScreen = true;
             content->confirmOccupiedDeviceControl(control);
         },
         QString(), ui_text::kThisDeviceIsUsingTheWirelessSecondary2, ui_text::kContinueRemoteControl2},
        {"file transfer", [&] { content->confirmFileTransferTakeover(transfer); }, ui_text::kTakeOverDevice,
         ui_text::kDeviceIsUnderControlTakeOverTo, ui_text::kTakeOverDevice},
        {"file transfer, second screen",
         [&] {
             transfer.secondScreen = true;
             content->confirmFileTransferTakeover(transfer);
         },
         QString(), ui_text::kThisDeviceIsUsingTheWirelessSecondary, ui_text::kContinueFileTransfer},
        {"forced update", [&] { content->showForcedUpgradeRequired(); }, ui_text::kStartRemoteControlFailed,
         ui_text::kLocalVersionOutdated, ui_text::kUpdateNow3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        ASSERT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kPromptMessageWindow);
        auto* box = window_->messageWindow()->findChild<ui_kit::CommandMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->titleLabel()->text(), c.title);
        EXPECT_TRUE(box->contentLabel()->text().contains(c.text));
        EXPECT_EQ(box->okButton()->text(), c.confirm);
    }
    if (const QString dir = qEnvironmentVariable("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        QTest::qWait(100);
        window_->grab().save(dir + QStringLiteral("/home_forced_update.png"));
    }
    auto* box = window_->messageWindow()->findChild<ui_kit::CommandMessageBox*>();
    // This is still the forced update prompt. Its confirm button starts the update flow handed in
    // through the services, which the fixture counts.
    EXPECT_EQ(box->cancelButton()->text(), ui_text::kNotNow);
    QTest::mouseClick(box->okButton(), Qt::LeftButton);
    EXPECT_EQ(updateFlows_, 1);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window_->messageWindow() == nullptr; }));

    content->confirmOccupiedDeviceControl(control);
    QTest::mouseClick(window_->messageWindow()->findChild<ui_kit::CommandMessageBox*>()->okButton(), Qt::LeftButton);
    // Home toasts are found by their object name among the window's children, here and in the
    // other tests. The toast is there when the click returns.
    auto* toast = window_->findChild<ui_kit::ToastWidget*>(QStringLiteral("HomeToast"));
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->textLabel()->text(), ui_text::kTakingOverRemoteControl);
}

// The file-transfer takeover prompt: its Cancel asks for nothing, its
// confirm asks the home frame for the window on a cleaned room.
TEST_F(HomeWindowTest, TheFileTransferTakeoverOpensTheWindowOnlyOnConfirm) {
    // Creates the home frame model that the takeover is reported to. It has to be there before the
    // window is assembled, so that the content is bound to it.
    core_->modelContext()->createModels();
    openWindow();
    HomePageContent* content = window_->content();
    struct Opens {
        // Keeps a copy of each request, so the contents can be checked after the loop and not only
        // their number.
        void on(const client_core::homeframe::HomeFrameFileTransferOpenRequest& request) {
            requests.push_back(request);
        }
        std::vector<client_core::homeframe::HomeFrameFileTransferOpenRequest> requests;
    } opens;
    const auto frame = core_->modelContext()->homeFrameModel();
    ASSERT_TRUE(frame);
    const auto slot = utils::makeSignalSlot<const client_core::homeframe::HomeFrameFileTransferOpenRequest>(
        &opens, &Opens::on);
    // Connected before the first prompt, so that a request sent on Cancel would be counted as
    // well.
    frame->fileTransferOpenRequested.connect(slot);
    client_core::homeframe::HomeFrameFileTransferTakeover transfer;
    transfer.deviceId = "busy-device";
    // Cancel comes first. The count is then 0 after the first pass and 1 after the second; the
    // other way round, the request from OK would still be counted in the pass for Cancel.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        content->confirmFileTransferTakeover(transfer);
        ASSERT_NE(window_->messageWindow(), nullptr);
        auto* box = window_->messageWindow()->findChild<ui_kit::CommandMessageBox*>();
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(confirm ? box->okButton() : box->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return window_->messageWindow() == nullptr; }));
        EXPECT_EQ(opens.requests.size(), confirm ? 1u : 0u);
    }
    // The model belongs to the core and outlives this test body, while the receiver is a local.
    // The connection has to end before the receiver does.
    frame->fileTransferOpenRequested.disconnect(slot);
    ASSERT_EQ(opens.requests.size(), 1u);
    EXPECT_EQ(opens.requests[0].deviceId, "busy-device");
    EXPECT_TRUE(opens.requests[0].forceCleanRoom);
}

// The server's remote-assistance settings reach the home window through the
// home frame, and the window keeps the last of them.
TEST_F(HomeWindowTest, TheHomeWindowKeepsTheRemoteAssistanceSettingsTheServerSent) {
    core_->modelContext()->createModels();
    openWindow();
    HomePageContent* content = window_->content();
    // The optional is empty until the server has sent something, so code that reads it has to
    // check for a value first.
    EXPECT_FALSE(content->remoteAssistSetting().has_value());
    const auto frame = core_->modelContext()->homeFrameModel();
    ASSERT_TRUE(frame);
    // Two settings are sent in a row without running the event loop. Keeping the first, or only
    // remembering that one came, would fail the check for code 222222.
    for (const char* code : {"111111", "222222"}) {
        shared::misc::remote_assist::RemoteAssistSettingInfo info;
        info.enable_remote_assist = true;
        info.code = code;
        info.connect_type = 1;
        frame->remoteAssistSettingChanged.emit(nullptr, info);
    }
    // This wait comes first because the next one dereferences the optional, which must not happen
    // while it is empty.
    ASSERT_TRUE(kit_test::waitUntil([&] { return content->remoteAssistSetting().has_value(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return content->remoteAssistSetting()->code == "222222"; }));
    EXPECT_TRUE(content->remoteAssistSetting()->enable_remote_assist);
    EXPECT_EQ(content->remoteAssistSetting()->connect_type, 1u);
}

// One toast at a time, and none over a minimised window: it keeps the one
// it had.
TEST_F(HomeWindowTest, ToastsReplaceEachOtherButNotWhileMinimised) {
    openWindow();
    HomePageContent* content = window_->content();
    // A replaced toast can remain among the children for a while before it is deleted, so only the
    // visible ones are collected. The result is a list, which makes two toasts at once show up as
    // a failure.
    const auto shownToasts = [&] {
        QStringList texts;
        for (auto* toast : window_->findChildren<ui_kit::ToastWidget*>(QStringLiteral("HomeToast"))) {
            if (toast->isVisible()) texts << toast->textLabel()->text();
        }
        return texts;
    };
    // The duration 0 asks for the default, which the timer check below finds to be 3000
    // milliseconds.
    content->showToast(QStringLiteral("first"), 0);
    content->showToast(QStringLiteral("second"), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return shownToasts() == QStringList{QStringLiteral("second")}; }));
    for (auto* toast : window_->findChildren<ui_kit::ToastWidget*>(QStringLiteral("HomeToast"))) {
        if (!toast->isVisible()) continue;
        ASSERT_NE(toast->hideTimer(), nullptr);
        EXPECT_EQ(toast->hideTimer()->interval(), 3000) << "a home toast stays three seconds";
    }

    QSignalSpy minimised(window_.get(), &HomePageMainWindow::sigWindowMinimized);
    window_->showMinimized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isMinimized(); }));
    EXPECT_EQ(minimised.count(), 1);
    content->showToast(QStringLiteral("unseen"), 0);
    QStringList texts;
    // Unlike shownToasts, this collects hidden toasts as well. A toast that was created for the
    // minimised window but not yet shown would appear here.
    for (auto* toast : window_->findChildren<ui_kit::ToastWidget*>(QStringLiteral("HomeToast"))) {
        texts << toast->textLabel()->text();
    }
    EXPECT_FALSE(texts.contains(QStringLiteral("unseen")));
    EXPECT_TRUE(texts.contains(QStringLiteral("second"))) << "the old toast stays";
}

// The button's middle is 900 + 16 = 916, and half of the menu's 200 pixels to the left gives x
// 816; the y is 10 + 32 = 42, directly under the button. With an odd width of 201 the half pixel
// is dropped and the result is the same.
TEST(HelpMenuView, TheMenuOpensCentredUnderTheHelpButton) {
    EXPECT_EQ(client_ui::home::HelpMenuView::menuPosition(QRect(900, 10, 32, 32), 200), QPoint(816, 42));
    EXPECT_EQ(client_ui::home::HelpMenuView::menuPosition(QRect(900, 10, 32, 32), 201), QPoint(816, 42));
}

// With no coordinator the port answers by itself with an empty result, and does so before
// requestManualCheck returns. Callers that show a busy state until the answer comes depend on
// getting one in this case too.
TEST(HomeUpgradeDataPort, AManualCheckWithoutACoordinatorStillAnswersOnce) {
    QObject owner;
    client_ui::home::HomeUpgradeDataPort port(&owner, nullptr);
    int answers = 0;
    port.requestManualCheck([&](client_core::homepage::upgrade::UpgradeCheckResult result) {
        ++answers;
        EXPECT_TRUE(result.version.empty());
    });
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(port.initialNotifiedVersion().empty());
    EXPECT_TRUE(port.latestUpgradeVersion().empty());
    // Before any check the empty cached record answers for the empty version.
    EXPECT_TRUE(port.upgradeInfoForVersion("").has_value());
    // Any other version has no record yet, so the caller gets an empty optional and not a blank
    // record.
    EXPECT_FALSE(port.upgradeInfoForVersion("4.51.0.1").has_value());
}

// The coordinator's answer comes back through the event loop: an owner gone
// by then still leaves its caller with one (empty) answer.
TEST(HomeUpgradeDataPort, AManualCheckWhoseOwnerIsGoneStillAnswersOnce) {
    orvo_test::TempDir work("orvo-test-upgrade-port-");
    client_core::upgrade::UpgradeCoordinator::Options options;
    options.runningVersion = "4.50.0";
    options.onlineChecks = false;
    options.systemctlProgram.clear();
    // The preparation and the installation share one folder, while the socket and the results lie
    // beside it. All of them are in the temporary folder, so nothing of the machine's own upgrade
    // state is touched.
    options.preparation.directory = work.path() / "upgrade";
    options.installation.workDirectory = options.preparation.directory;
    options.installation.controlSocket = work.path() / "control.sock";
    options.installation.resultDirectory = work.path() / "results";
    client_core::upgrade::UpgradeCoordinator coordinator(std::move(options));
    // Held by a pointer so that the test can destroy it at a chosen moment, between the request
    // and the first turn of the event loop.
    auto owner = std::make_unique<QObject>();
    client_ui::home::HomeUpgradeDataPort port(owner.get(), &coordinator);
    int answers = 0;
    port.requestManualCheck([&](client_core::homepage::upgrade::UpgradeCheckResult result) {
        ++answers;
        EXPECT_TRUE(result.version.empty());
    });
    owner.reset();
    EXPECT_TRUE(kit_test::waitUntil([&] { return answers == 1; }));
    // One more round after the first answer, to catch a second one sent both by the port and on
    // behalf of the vanished owner.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 1);
}

// A check's record reaches the upgrade pages field by field.
TEST(HomeUpgradeDataPort, AVersionInfoKeepsEveryFieldOfTheCheck) {
    // The text fields carry different values, so a conversion that exchanged two of them would
    // fail. The present flag has no counterpart in the source record and is set by the conversion
    // itself.
    client_core::upgrade::UpgradeCheckInfo info;
    info.url = "https://cdn.example/orvo.deb";
    info.md5 = "0123abcd";
    info.version = "4.51.0.1";
    info.releaseType = "beta";
    info.subtitle = "Faster";
    info.versionCode = 4051;
    info.changeLogs = {"one", "two"};
    info.updateType = "UpdateForce";
    info.updatePromptType = "Popup";
    const auto converted = client_ui::home::toVersionInfo(info);
    EXPECT_TRUE(converted.present);
    EXPECT_EQ(converted.url, info.url);
    EXPECT_EQ(converted.md5, info.md5);
    EXPECT_EQ(converted.version, info.version);
    EXPECT_EQ(converted.releaseType, info.releaseType);
    EXPECT_EQ(converted.subtitle, info.subtitle);
    EXPECT_EQ(converted.versionCode, 4051);
    EXPECT_EQ(converted.changeLogs, info.changeLogs);
    EXPECT_EQ(converted.updateType, info.updateType);
    EXPECT_EQ(converted.updatePromptType, info.updatePromptType);
}

// A prepared package answers for its own version and is the newest one.
TEST(HomeUpgradeDataPort, APreparedPackageAnswersForItsVersion) {
    orvo_test::TempDir work("orvo-test-upgrade-port-");
    const std::string bytes = "the bytes of orvo 99.1.0.7";
    // The checksum is computed from the very bytes written as the package, and then put into the
    // ready marker and the ini section. The three have to agree for the package to count as
    // prepared.
    const std::string md5 = utils::string::md5Hex(bytes);
    work.writeFile("orvo_99.1.0.7_amd64.deb", bytes);
    work.writeFile("orvo_99.1.0.7_amd64.deb.ready", "99.1.0.7\n" + md5 + "\n");
    work.writeFile("prepared.ini", "[99.1.0.7]\nurl=https://cdn.example/orvo_99.1.0.7_amd64.deb\nmd5=" + md5 +
                                       "\nchange_log=Faster file transfer\n");
    // Built after the files are written: the version is asked for right below without a wait, so
    // the package has to be on disk by then.
    client_core::upgrade::UpgradeCoordinator coordinator(offlineCoordinatorOptions(work.path()));
    QObject owner;
    client_ui::home::HomeUpgradeDataPort port(&owner, &coordinator);
    EXPECT_EQ(port.latestUpgradeVersion(), "99.1.0.7");
    const auto prepared = port.upgradeInfoForVersion("99.1.0.7");
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->url, "https://cdn.example/orvo_99.1.0.7_amd64.deb");
    EXPECT_EQ(prepared->changeLogs, std::vector<std::string>{"Faster file transfer"});
    EXPECT_FALSE(port.upgradeInfoForVersion("99.1.0.8").has_value());
}

// The add-device guide's second step names the signed-in account as the
// login model shows it (the word after the first space of the nickname),
// whether the help menu or the all-devices page opened it.
TEST_F(HomeWindowTest, TheAddDeviceGuideNamesTheAccountAlikeFromEitherWayIn) {
    core_->modelContext()->createModels();
    shared::misc::user_login::UserLoginInfo user = orvo_test::signedInUser("u1");
    // The nickname has two words, so the expected line holds 1234 and not the full name. A way in
    // that took the nickname directly would show "user 1234" and fail.
    user.nickName = "user 1234";
    core_->modelContext()->loginModel()->onUserLoginInfo(user);
    openWindow();
    // Reads what the label really paints instead of its text property. The line may be drawn in
    // several pieces, which are joined here. Without a guide it returns a plain text, so that a
    // failure message tells this case from a wrong name.
    const auto paintedLoginLine = [this]() -> std::string {
        auto* frame = window_->messageWindow();
        auto* guide = frame ? frame->findChild<client_ui::all_device::UserHelpGuide*>() : nullptr;
        if (guide == nullptr) return "no guide";
        QString line;
        for (const ui_kit::DrawnText& piece :
             ui_kit::drawnTexts(guide->mobilePage()->findChild<QLabel*>(QStringLiteral("textLabel_2"))))
            line += piece.text;
        return line.toStdString();
    };
    const std::string expected = ui_text::kLogInWithTheCurrentPhoneNumber.arg(QStringLiteral("1234")).toStdString();
    window_->content()->helpMenuView()->showAddDeviceGuide();
    EXPECT_EQ(paintedLoginLine(), expected) << "from the help menu";
    // Closed before the second way in, or the reading below could come from the guide that the
    // help menu opened.
    window_->closeMessageWindow();
    auto* page = window_->findChild<client_ui::all_device::AllDeviceView*>();
    ASSERT_NE(page, nullptr);
    page->showAddDeviceGuide();
    EXPECT_EQ(paintedLoginLine(), expected) << "from the all-devices page";
    window_->closeMessageWindow();
}

// Walks through the help menu's entries as a guest, then through the update check in its different
// situations, and last through an entry while the machine is controlled. The parts share one
// window, so each closes its message window or toast before the next begins.
TEST_F(HomeWindowTest, TheHelpMenuEntriesReachTheirPromptsAndAnUpdateCheckAlwaysEnds) {
    openWindow();
    client_ui::home::HelpMenuView* help = window_->content()->helpMenuView();
    ASSERT_NE(help, nullptr);
    ASSERT_NE(help->presenter(), nullptr);

    // Nobody is signed in: each entry asks to sign in first.
    const struct {
        std::function<void()> click;
        QString title;
        QString text;
        QString source;
    } entries[] = {
        {[&] { help->userSafeLock(0, {}); }, ui_text::kSignInToEnableClientLock,
         ui_text::kLockTheClientToPreventUnauthorizedChanges, QStringLiteral("SoftwareLock")},
        {[&] { help->userFeedback(0, {}); }, ui_text::kSignInToSubmitFeedback, ui_text::kTrackYourFeedbackStatusAnytime,
         QString()},
        {[&] { help->customerService(0, {}); }, ui_text::kSignInToContactSupport,
         ui_text::kGetFastAccessToHumanSupport, QString()},
        {[&] { help->howToAddDevice(0, {}); }, ui_text::kSignInToAddDevices,
         ui_text::kAccessYourDevicesAnytimeForWorkGaming, QString()},
    };
    // The four boxes replace one another without being closed, and shownLoginBox() finds the
    // newest because it looks in the current message window. Only the lock entry names a login
    // source of its own; for the others it is empty.
    for (const auto& entry : entries) {
        entry.click();
        UserLoginMessageBox* box = shownLoginBox();
        ASSERT_NE(box, nullptr) << entry.title.toStdString();
        EXPECT_EQ(box->titleLabel()->text(), entry.title);
        EXPECT_TRUE(box->contentLabel()->text().contains(entry.text)) << entry.title.toStdString();
        EXPECT_EQ(box->okButton()->text(), ui_text::kLogIn);
        EXPECT_EQ(box->loginSource(), entry.source);
    }

    help->about(0, {});
    ASSERT_NE(window_->messageWindow(), nullptr);
    EXPECT_NE(window_->messageWindow()->findChild<client_ui::about::AboutView*>(), nullptr);
    // A window-modal box opens centred over the home window.
    if (const auto* modal = window_->messageWindow()->findChild<ui_kit::ModalBoxFrame*>()) {
        EXPECT_EQ(window_->messageWindow()->pos(),
                  window_->mapToGlobal(QPoint((window_->width() - modal->width()) / 2,
                                              (window_->height() - modal->height()) / 2)));
    } else {
        ADD_FAILURE() << "the About box has no modal frame";
    }
    if (const QString dir = qEnvironmentVariable("ORVO_SHOT_DIR"); !dir.isEmpty()) {
        // A separate modal window over the home window: grab the screen.
        ASSERT_TRUE(kit_test::waitUntil([&] { return window_->messageWindow()->isVisible(); }));
        QTest::qWait(200);
        window_->screen()
            ->grabWindow(0, window_->x(), window_->y(), window_->width(), window_->height())
            .save(dir + QStringLiteral("/home_about_box.png"));
    }
    window_->closeMessageWindow();

    // After a sign-in the presenter asks for the add-device guide.
    help->showAddDeviceGuide();
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kUserGuideMessageWindow);
    EXPECT_NE(window_->messageWindow()->findChild<client_ui::all_device::UserHelpGuide*>(), nullptr);
    window_->closeMessageWindow();

    // Without an upgrade coordinator every check still ends, as the latest
    // version, and the next check runs again.
    for (int round = 0; round < 2; ++round) {
        help->checkUpdate(0, {});
        ui_kit::ToastWidget* toast = nullptr;
        ASSERT_TRUE(kit_test::waitUntil([&] {
            // Looked up anew at each poll, since the toast of the round before may have been
            // deleted and a kept pointer would then be dangling.
            toast = window_->findChild<ui_kit::ToastWidget*>(QStringLiteral("HomeToast"));
            return toast && toast->isVisible();
        })) << "round "
            << round;
        EXPECT_EQ(toast->textLabel()->text(), ui_text::kAlreadyLatestVersion);
        ASSERT_NE(toast->hideTimer(), nullptr);
        EXPECT_EQ(toast->hideTimer()->interval(), 2000) << "shorter than other toasts";
        // Taken away so that the next wait cannot succeed on this round's toast.
        window_->content()->closeToast();
    }

    // A check asked from another window answers there while the home window
    // is away, and in the home window while that shows. A hidden or
    // minimised asking window leaves the answer to the home window.
    QWidget asking;
    asking.resize(400, 300);
    asking.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&asking));
    // Says on which window the answer came, by looking for a visible toast among that window's
    // children. Every use is followed by closeToast(), which keeps the answers of the different
    // situations apart.
    const auto answeredOn = [&](QWidget* host) {
        return kit_test::waitUntil([&] {
            auto* toast = host->findChild<ui_kit::ToastWidget*>(QStringLiteral("HomeToast"));
            return toast && toast->isVisible();
        });
    };
    // The cases in order: home window hidden, then minimised, both answered on the asking window;
    // home window shown, answered there; asking window hidden, answered on the home window as
    // well. A shown home window thus goes first, and the asking window is used when it is the one
    // the user can see.
    window_->hide();
    help->requestUpdateCheck(&asking);
    EXPECT_TRUE(answeredOn(&asking)) << "the home window is hidden";
    window_->content()->closeToast();
    window_->showMinimized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isMinimized(); }));
    help->requestUpdateCheck(&asking);
    EXPECT_TRUE(answeredOn(&asking)) << "the home window is minimised";
    window_->content()->closeToast();
    window_->showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    help->requestUpdateCheck(&asking);
    EXPECT_TRUE(answeredOn(window_.get())) << "the home window shows";
    for (const auto* stale : asking.findChildren<ui_kit::ToastWidget*>(QStringLiteral("HomeToast")))
        EXPECT_FALSE(stale->isVisible()) << "nothing new on the asking window";
    window_->content()->closeToast();
    asking.hide();
    help->requestUpdateCheck(&asking);
    EXPECT_TRUE(answeredOn(window_.get())) << "the asking window is hidden";
    window_->content()->closeToast();

    // While this machine is controlled, an entry's sign-in asks to end that
    // session first, in place of the entry's own texts.
    ControlledSessionInfo session;
    session.deviceId = "c1";
    session.userJoinType = 1;
    auto sessionPresenter = std::make_unique<client_core::controlled_session::HomeControlledSessionPresenter>();
    // The presenter is given the fixture's session model and not a local one, because the window
    // keeps the presenter until TearDown, after this function's locals are gone.
    sessionPresenter->setModel(&sessions_);
    window_->content()->setControlledSessionPresenter(std::move(sessionPresenter));
    // The session makes the content report itself as controlled, which the ASSERT confirms. From
    // then on the sign-in box has to carry the text about ending the session instead of the
    // entry's own.
    sessions_.applySession(session);
    ASSERT_TRUE(window_->content()->isControlledSessionActive());
    help->userFeedback(0, {});
    UserLoginMessageBox* box = shownLoginBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->titleLabel()->text(), ui_text::kLogInToKerrowin);
    EXPECT_TRUE(box->contentLabel()->text().contains(ui_text::kPCIsRemotelyControlledDisconnectToLog))
        << box->contentLabel()->text().toStdString();
    EXPECT_FALSE(box->contentLabel()->text().contains(ui_text::kTrackYourFeedbackStatusAnytime));
    EXPECT_EQ(box->okButton()->text(), ui_text::kDisconnectLogIn);
    window_->closeMessageWindow();
}

// Turned down, a sign-in box calls its caller's cancel and leaves the
// login window closed.
TEST_F(HomeWindowTest, ASignInBoxTurnedDownCallsItsCancelAndOpensNoLogin) {
    openWindow();
    int confirmed = 0;
    int cancelled = 0;
    UserLoginMessageOptions options;
    options.title = QStringLiteral("Sign in");
    options.content = QStringLiteral("to go on");
    options.confirmText = QStringLiteral("Sign in");
    // Separate counters show that turning the box down runs the cancel callback alone. It runs
    // once within the click, while the box itself goes away a little later.
    options.onConfirm = [&] { ++confirmed; };
    options.onCancel = [&] { ++cancelled; };
    ASSERT_NE(window_->showUserLoginMessageBox(options), nullptr);
    UserLoginMessageBox* box = shownLoginBox();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(kit_test::waitUntil([&] { return shownLoginBox() == nullptr; }));
    EXPECT_NE(window_->getExistGlobalWindowType(), client_ui::home::kLoginMessageWindow);
    EXPECT_EQ(confirmed, 0);
}

// A help entry's sign-in box, confirmed, opens the login window; the sign-in
// it asked for then carries out the entry itself.
TEST_F(HomeWindowTest, AHelpEntrysSignInBoxCarriesOutTheEntryOnceSignedIn) {
    core_->modelContext()->createModels();
    openWindow();
    client_ui::home::HelpMenuView* help = window_->content()->helpMenuView();
    ASSERT_NE(help, nullptr);
    help->howToAddDevice(0, {});
    UserLoginMessageBox* box = shownLoginBox();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->okButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return window_->getExistGlobalWindowType() == client_ui::home::kLoginMessageWindow; }));
    ASSERT_FALSE(window_->pendingLoginId().isEmpty());
    // The login model learns of the user before the window is told of the success. The entry
    // carried out by the success callback then finds somebody signed in and can open the guide.
    core_->modelContext()->loginModel()->onUserLoginInfo(orvo_test::signedInUser("u1"));
    // The pending id is read at this point because the window drops it once the request is
    // answered. The guide replaces the login window before the call returns.
    window_->onLoginSuccess(window_->pendingLoginId(), {});
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kUserGuideMessageWindow);
    ASSERT_NE(window_->messageWindow(), nullptr);
    EXPECT_NE(window_->messageWindow()->findChild<client_ui::all_device::UserHelpGuide*>(), nullptr);
    window_->closeMessageWindow();

    // Signed in with the lock off, the lock entry asks to turn it on;
    // confirmed, the lock is on and, without a PIN, asks for one.
    const auto lock = core_->modelContext()->safeLockModel();
    lock->setClientLockEnabled(false);
    help->userSafeLock(0, {});
    ASSERT_NE(window_->messageWindow(), nullptr);
    auto* prompt = window_->messageWindow()->findChild<ui_kit::CommandMessageBox*>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->titleLabel()->text(), ui_text::kEnableClientLock);
    // Looked for before the click, so that the PIN window found afterwards is known to come from
    // confirming and not from choosing the entry.
    EXPECT_EQ(window_->findChild<client_ui::safe_lock::SetSafeLockPinWindow*>(), nullptr);
    QTest::mouseClick(prompt->okButton(), Qt::LeftButton);
    EXPECT_TRUE(lock->clientLockEnabled());
    EXPECT_NE(window_->findChild<client_ui::safe_lock::SetSafeLockPinWindow*>(), nullptr);
}

// The About box and the add-device guide are window-modal boxes of their own
// size over the home window. On either desktop the whole home window is
// dimmed alike: far from the box and in the box's corners beside its card
// (no square of the box's own), and below the guide's card nothing of its
// rows shows.
TEST_F(HomeWindowTest, TheAboutBoxAndTheAddDeviceGuideDimTheWholeWindowOnEitherDesktop) {
    openWindow();
    client_ui::home::HelpMenuView* help = window_->content()->helpMenuView();
    ASSERT_NE(help, nullptr);
    // Computes the expected colour by painting the theme's veil over a single pixel of the colour
    // seen before. This goes through the same kind of blending as the window, so the test needs no
    // fixed colours and follows the theme.
    const auto veiled = [](QRgb colour) {
        QImage image(1, 1, QImage::Format_RGB32);
        image.fill(colour);
        QPainter painter(&image);
        painter.fillRect(image.rect(), ui_kit::themeColor(client::theme::kFillBlackAlpha77));
        return image.pixel(0, 0);
    };
    // Allows a difference of up to 6 in each colour channel, for the rounding of blending and
    // screen depth: 6 passes, 7 fails.
    const auto differ = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) > 6 || std::abs(qGreen(a) - qGreen(b)) > 6 || std::abs(qBlue(a) - qBlue(b)) > 6;
    };
    // Points of the home window outside the box's card, in the window's
    // coordinates: a grid away from the box, the box's corners and the band
    // under the guide's card.
    const auto pointsBesideTheCard = [&](const QRect& box, const QRect& card, bool underTheCard) {
        // The grid has a step of 60 pixels and leaves out the box with a border of 4 around it.
        // The corner points lie 3 pixels inside the box, where a box with a background of its own
        // would show as a square.
        QVector<QPoint> points;
        for (int y = 10; y < window_->height(); y += 60)
            for (int x = 10; x < window_->width(); x += 60)
                if (!box.adjusted(-4, -4, 4, 4).contains(x, y)) points << QPoint(x, y);
        for (const QPoint& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            points << corner + QPoint(corner.x() == box.left() ? 3 : -3, corner.y() == box.top() ? 3 : -3);
        // Starts 24 pixels below the card, clear of the shadow that ends after 16, and stops just
        // above the lower edge of the box. For boxes without underTheCard the loop does not run at
        // all.
        for (int x = card.left() + 10; underTheCard && x < card.right(); x += 40)
            for (int y = card.bottom() + 24; y < box.bottom() - 2; y += 8) points << QPoint(x, y);
        return points;
    };
    struct Box {
        const char* name;
        std::function<void()> open;
        QRect card;         // in the frame
        bool underTheCard;  // the guide's shadow ends 16 pixels below its card
    };
    const Box boxes[] = {
        {"about_box", [&] { help->about(0, {}); }, QRect(96, 96, 308, 372), false},
        {"add_device_guide", [&] { help->showAddDeviceGuide(); }, QRect(64, 32, 640, 440), true},
    };
    // The compositor lives for one pass of this loop. Both boxes are thus opened first on a plain
    // desktop and then on a composited one, where translucent windows are drawn in another way.
    for (const bool composited : {false, true}) {
        kit_test::Compositor compositor(composited);
        ASSERT_TRUE(compositor.ok()) << "no xcompmgr";
        for (const Box& box : boxes) {
            SCOPED_TRACE(std::string(box.name) + (composited ? " with xcompmgr" : " without a compositor"));
            QTest::qWait(100);
            // The picture without the box is the base for the expected colours. It has to be taken
            // after the box of the pass before has left the screen, hence the short wait above and
            // the wait for the frame's end at the bottom of the loop.
            const QImage before = kit_test::screenImage(*window_);
            box.open();
            QPointer<ui_kit::GlobalMessageFrame> frame = window_->messageWindow();
            ASSERT_NE(frame, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
            // Both origins are asked from the X server, so the difference gives the box's place
            // within the home window's picture whatever the window manager did with either.
            const QRect shownBox(kit_test::serverOrigin(*frame) - kit_test::serverOrigin(*window_), frame->size());
            const QVector<QPoint> points =
                pointsBesideTheCard(shownBox, box.card.translated(shownBox.topLeft()), box.underTheCard);
            QVector<QPoint> wrong;
            // Takes a new picture at each try, as the box may need some time to appear in full.
            // The points that do not match are kept outside the lambda, so the failure message can
            // tell how many there were and where the first one is.
            const auto dimmedAlike = [&] {
                const QImage after = kit_test::screenImage(*window_);
                wrong.clear();
                for (const QPoint& p : points)
                    if (QRect(QPoint(), after.size()).contains(p) &&
                        differ(after.pixel(p), veiled(before.pixel(p))))
                        wrong << p;
                return wrong.isEmpty();
            };
            // The message reads the first wrong point with value(0), which gives a default point
            // for an empty list instead of reading past its end.
            EXPECT_TRUE(compositor.waitUntilShown(dimmedAlike))
                << wrong.size() << " of " << points.size() << " points, the first at " << wrong.value(0).x() << ","
                << wrong.value(0).y();
            kit_test::saveScreenShot(*window_, QStringLiteral("home_%1_%2.png")
                                                   .arg(QLatin1String(box.name),
                                                        composited ? QStringLiteral("compositor")
                                                                   : QStringLiteral("no_compositor")),
                                     0);
            window_->closeMessageWindow();
            // Waits for the deletion and not just for the closing, so that the next picture of the
            // bare window is free of the veil.
            ASSERT_TRUE(kit_test::waitUntil([&] { return frame.isNull(); }));
        }
    }
}

// Opening the menu may block the code that opens it until the menu closes, so its contents are
// checked from a timer that runs meanwhile. The timer looks for the active popup, examines it, and
// closes it again, which lets the test go on.
TEST_F(HomeWindowTest, TheHelpButtonOpensTheMenuUnderIt) {
    openWindow();
    bool seen = false;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<ui_kit::CustomMenu*>(QApplication::activePopupWidget());
        if (menu) {
            seen = true;
            QStringList names;
            for (QAction* action : menu->actions()) names << action->objectName();
            EXPECT_TRUE(names.contains(QStringLiteral("check_update"))) << names.join(' ').toStdString();
            // What this client offers is enabled; the rest of the menu's
            // entries show greyed out.
            const QStringList offered = {"about",         "customer_service", "how_add_device",
                                         "help_safelock", "help_feedback",    "check_update"};
            int greyed = 0;
            for (QAction* action : menu->actions()) {
                // Separators and entries without an object name are left out, as the list of
                // offered entries works by name.
                if (action->isSeparator() || action->objectName().isEmpty()) continue;
                EXPECT_EQ(action->isEnabled(), offered.contains(action->objectName()))
                    << action->objectName().toStdString();
                // The entry as drawn greys out alike.
                const ui_kit::NewMenuObject* node = ui_kit::NewMenuObject::nodeOf(action);
                if (const auto* item = qobject_cast<ui_kit::MenuTextItemWidget*>(node ? node->itemWidget() : nullptr)) {
                    EXPECT_EQ(item->state() == ui_kit::kItemDisabled, !action->isEnabled())
                        << action->objectName().toStdString();
                }
                if (!action->isEnabled()) ++greyed;
            }
            // At least one entry has to be greyed out. Otherwise the comparison above would not
            // have covered the disabled state.
            EXPECT_GT(greyed, 0) << names.join(' ').toStdString();
            // Centred under the help button (768..816 in the title bar).
            EXPECT_NEAR(menu->x() + menu->width() / 2, window_->x() + 792, 2);
            if (const QString dir = qEnvironmentVariable("ORVO_SHOT_DIR"); !dir.isEmpty()) {
                QPixmap shot =
                    window_->screen()->grabWindow(0, window_->x(), window_->y(), window_->width(), window_->height());
                shot.save(dir + QStringLiteral("/home_help_menu.png"));
            }
            // Closes the menu so that its loop ends and the wait below can finish. A later tick of
            // the timer finds no popup and does nothing.
            menu->close();
        }
    });
    // Started before the button is pressed, as the test may not get control back while the menu is
    // open.
    poll.start();
    auto* help = window_->titleBar()->findChild<ui_kit::SvgPushButton*>(QStringLiteral("helpBtn"));
    ASSERT_NE(help, nullptr);
    Q_EMIT help->btnClicked();  // queued: the menu opens from the event loop
    EXPECT_TRUE(kit_test::waitUntil([&] { return seen; }));
}

// Signed out, the message-center button asks to sign in instead of opening
// the page; the unread badge grows with its count.
TEST_F(HomeWindowTest, TheMessageCenterAsksAGuestToSignInAndTheBadgeFitsItsCount) {
    openWindow();
    // The spy proves the other half of the case: for a guest the request to open the page is not
    // sent at all.
    QSignalSpy opened(window_->titleBar(), &client_ui::home::HomePageTitle::messageCenterOpenRequested);
    auto* button = window_->titleBar()->findChild<ui_kit::SvgPushButton*>(QStringLiteral("messageCenterBtn"));
    ASSERT_NE(button, nullptr);
    Q_EMIT button->btnClicked();
    ASSERT_TRUE(kit_test::waitUntil([&] { return shownLoginBox() != nullptr; }));
    EXPECT_EQ(shownLoginBox()->titleLabel()->text(), ui_text::kSignInToViewNotifications);
    EXPECT_TRUE(shownLoginBox()->contentLabel()->text().contains(ui_text::kStayUpdatedOnNewFeaturesAndOffers));
    EXPECT_EQ(shownLoginBox()->okButton()->text(), ui_text::kLogIn);
    EXPECT_EQ(opened.count(), 0);

    struct Case {
        int count;
        bool shown;
        QString text;
        QSize size;
    };
    // The order of the rows matters. The counts 0 and -3 hide the badge but leave its text and
    // size as they were, so they show the "99+" and 23 pixels of the row for 100 before them. The
    // others cover the limits of each width: 1 and 9 are 12 pixels wide, 10 and 99 are 18.
    const Case cases[] = {{7, true, "7", {12, 12}},    {42, true, "42", {18, 12}},   {100, true, "99+", {23, 12}},
                          {0, false, "99+", {23, 12}}, {-3, false, "99+", {23, 12}}, {1, true, "1", {12, 12}},
                          {9, true, "9", {12, 12}},    {10, true, "10", {18, 12}},   {99, true, "99", {18, 12}}};
    client_ui::home::NumberLabel* badge = window_->titleBar()->unreadBadge();
    EXPECT_EQ(badge->pos(), QPoint(697, 14)) << "on the message button's upper right";
    EXPECT_FALSE(badge->isVisible()) << "no badge before the first count";
    for (const Case& c : cases) {
        window_->titleBar()->setUnreadMessageCount(c.count);
        EXPECT_EQ(badge->isVisible(), c.shown) << c.count;
        EXPECT_EQ(badge->text(), c.text) << c.count;
        EXPECT_EQ(badge->size(), c.size) << c.count;
    }
    window_->titleBar()->setUnreadMessageCount(7);
    // The badge is painted into a transparent picture without the widget's background. What the
    // badge leaves unpainted therefore stays at alpha 0, and its real outline can be checked pixel
    // by pixel.
    QImage shot(badge->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    badge->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(shot.pixelColor(0, 0).alpha(), 0) << "a round badge leaves its corners clear";
    EXPECT_GT(shot.pixelColor(6, 2).red(), 150) << "red inside";
    // Two digits make a pill: its ends are round, its long sides straight.
    window_->titleBar()->setUnreadMessageCount(10);
    QImage pill(badge->size(), QImage::Format_ARGB32_Premultiplied);
    pill.fill(Qt::transparent);
    badge->render(&pill, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(pill.pixelColor(0, 0).alpha(), 0);
    EXPECT_GT(pill.pixelColor(4, 0).alpha(), 150) << "the top edge runs straight from the end's curve";
}

// The account popup stays on the screen under a button at its corner, and
// a long name shows on one line, cut at the right, whole in the tip.
TEST(HomeAccountView, ThePopupStaysOnScreenAndElidesALongName) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    QWidget host;
    client_ui::home::HomeAccountView account(&host);
    // The available area leaves out panels and docks, so the popup is kept clear of them too and
    // not just within the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* where;
        QRect anchor;
    };
    // The first anchor begins 40 pixels before the corner but is 48 wide and high, so it reaches
    // over both edges. A popup placed simply below it would lie outside the screen. The second one
    // touches the left edge, where a popup of 240 pixels aligned to the anchor's right side would
    // stick out.
    const Case cases[] = {{"bottom-right corner", QRect(area.right() - 40, area.bottom() - 40, 48, 48)},
                          {"left edge", QRect(area.left(), area.top() + 10, 48, 48)}};
    // The name is far wider than the popup and begins with markup characters. It so tests the
    // cutting and the plain text display at once.
    const QString name = QStringLiteral("<b>R&D</b> ") + QString(300, QLatin1Char('W'));
    for (const Case& c : cases) {
        // Stores the anchor for the popup that is shown next, so it has to be called before
        // showUserAccount() each time the place changes.
        account.onUserInfoClicked(c.anchor);
        account.showUserAccount();
        account.showUserInfo({name.toStdString(), {}});
        ASSERT_NE(account.popup(), nullptr);
        EXPECT_TRUE(area.contains(account.popup()->frameGeometry()))
            << c.where << " " << account.popup()->x() << "," << account.popup()->y() << " " << account.popup()->width()
            << "x" << account.popup()->height() << " in " << area.width() << "x" << area.height();
        account.closeAccountPopup();
    }
    // Pushed back against the edges it would cross, no further.
    account.onUserInfoClicked(cases[0].anchor);
    account.showUserAccount();
    EXPECT_EQ(account.popup()->geometry().bottomRight(), area.bottomRight());
    account.closeAccountPopup();
    account.onUserInfoClicked(cases[1].anchor);
    account.showUserAccount();
    // QRect::bottom() is the last row of the anchor, so adding 2 leaves one free row between the
    // anchor and the popup. Only the x position is pushed back here; the y is the usual one.
    EXPECT_EQ(account.popup()->pos(), QPoint(area.left(), cases[1].anchor.bottom() + 2));
    account.closeAccountPopup();
    // Away from the edges: just under the anchor, right edges aligned.
    const QRect middle(area.center(), QSize(48, 48));
    account.onUserInfoClicked(middle);
    account.showUserAccount();
    EXPECT_EQ(account.popup()->geometry().topRight(), QPoint(middle.right(), middle.bottom() + 2));
    EXPECT_EQ(account.popup()->width(), 240);
    account.closeAccountPopup();
    EXPECT_TRUE(account.shownName().startsWith(QStringLiteral("<b>R&D</b> W")));
    EXPECT_TRUE(account.shownName().endsWith(QChar(0x2026)));
    auto* label = account.popup()->findChild<QLabel*>(QStringLiteral("nameLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry().topLeft(), QPoint(16, 16));
    // The popup's 240 pixels less a margin of 16 on both sides leave 208 for the name, the width
    // to which it is cut.
    EXPECT_EQ(label->width(), 240 - 2 * 16);
    EXPECT_FALSE(label->wordWrap()) << "one line";
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << "a name is never markup";
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << "cut to the label's width";
    // Qt shows a tip that looks like markup as rich text. The name is therefore escaped there,
    // while the label gets the same protection from its plain text format.
    EXPECT_TRUE(label->toolTip().contains(QStringLiteral("&lt;b&gt;R&amp;D&lt;/b&gt;")))
        << "the tip shows markup as text";
}

// A guest's popup offers the sign-in and names no user; a user's popup is
// built anew, with the name in bold and the sign-out button. Each mode's
// popup is kept while it is shown again in that mode.
TEST(HomeAccountView, TheGuestAndTheUserPopupDifferInTextFontAndButton) {
    if (!kit_test::display()) GTEST_SKIP() << "no X server";
    QWidget host;
    client_ui::home::HomeAccountView account(&host);
    QSignalSpy collapsed(&account, &client_ui::home::HomeAccountView::collapsed);
    QSignalSpy login(&account, &client_ui::home::HomeAccountView::loginRequested);
    account.onUserInfoClicked(QRect(QGuiApplication::primaryScreen()->availableGeometry().center(), QSize(48, 48)));
    account.showGuestAccount();
    // Held in a QPointer, since the test later has to see that this popup was really deleted and
    // not only hidden.
    const QPointer<QWidget> guest = account.popup();
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(collapsed.count(), 0) << "showing is no collapse";
    auto* name = guest->findChild<QLabel*>(QStringLiteral("nameLabel"));
    auto* signIn = guest->findChild<QPushButton*>(QStringLiteral("loginBtn"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(name->text(), ui_text::kSignInToAccessAllKerrowinFeatures);
    EXPECT_EQ(name->font().pixelSize(), 14);
    EXPECT_FALSE(name->font().bold());
    EXPECT_EQ(signIn->text(), ui_text::kLogIn);
    // bottom() + 1 is the first row under the text, and 12 more rows separate it from the button.
    EXPECT_EQ(signIn->y(), name->geometry().bottom() + 1 + 12) << "12 pixels between the text and the button";
    account.showUserInfo({"Someone", {}});
    EXPECT_EQ(name->text(), ui_text::kSignInToAccessAllKerrowinFeatures) << "a guest's popup names no user";
    account.showGuestAccount();
    EXPECT_EQ(account.popup(), guest.data()) << "the same popup again";

    // One call does three things seen here: it hides the popup, reports the collapse once, and
    // asks for the login. The popup itself is kept, as a guest may open it again.
    account.requestLoginWindow();
    EXPECT_FALSE(guest->isVisible());
    EXPECT_EQ(collapsed.count(), 1) << "hiding the popup tells the title bar";
    EXPECT_EQ(login.count(), 1);

    account.showUserAccount();
    // No wait: the guest's popup is deleted while the user's is made. The pointers to its label
    // and button are invalid from here on, so the name is looked up again below.
    EXPECT_TRUE(guest.isNull()) << "a user's popup replaces the guest's";
    const QPointer<QWidget> user = account.popup();
    ASSERT_NE(user, nullptr);
    name = user->findChild<QLabel*>(QStringLiteral("nameLabel"));
    auto* signOut = user->findChild<QPushButton*>(QStringLiteral("logoutBtn"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(signOut, nullptr);
    EXPECT_EQ(name->text(), ui_text::kKerrowinUser);
    EXPECT_EQ(name->font().pixelSize(), 16);
    EXPECT_TRUE(name->font().bold());
    EXPECT_EQ(signOut->text(), ui_text::kQuit);
    // An empty nickname falls back to the general user name, so the popup is not left with a blank
    // line.
    account.showUserInfo({"", {}});
    EXPECT_EQ(account.shownName(), ui_text::kKerrowinUser) << "a user without a nickname";
    account.showUserInfo({"Ann", {}});
    EXPECT_EQ(account.shownName(), QStringLiteral("Ann"));
    account.showUserAccount();
    EXPECT_EQ(account.popup(), user.data());
    account.closeAccountPopup();
    // The second collapse comes from closing the user's popup. Replacing the guest's popup, which
    // was hidden already, added none.
    EXPECT_EQ(collapsed.count(), 2);
}

// Signing out from the account popup: its button closes the popup and asks
// in the home window's message box; cancelling keeps the account, OK signs
// out and hands over to the login window.
TEST_F(HomeWindowTest, TheAccountPopupsLogOutAsksInTheHomeWindowAndSignsOutOnOk) {
    openWindow();
    client_ui::home::HomeAccountView* account = window_->accountView();
    ASSERT_NE(account, nullptr);
    QSignalSpy confirmed(account, &client_ui::home::HomeAccountView::logoutConfirmed);
    // Returns the question only while it is visible, so the same lambda serves to wait for it to
    // come and for it to go.
    const auto question = [&]() -> ui_kit::CommandMessageBox* {
        auto* frame = window_->messageWindow();
        auto* box = frame ? frame->findChild<ui_kit::CommandMessageBox*>(QStringLiteral("logoutConfirmBox")) : nullptr;
        return box && box->isVisible() ? box : nullptr;
    };
    // Cancel is tried first: the count of confirmations has to stay at 0 then and reach 1 after
    // OK. In the other order a sign-out would come before the case that is to keep the account.
    for (const bool ok : {false, true}) {
        account->showUserAccount();  // as the presenter shows it to a signed-in user
        ASSERT_NE(account->popup(), nullptr);
        ASSERT_TRUE(kit_test::waitUntil([&] { return account->popup()->isVisible(); }));
        auto* leave = account->popup()->findChild<QPushButton*>(QStringLiteral("logoutBtn"));
        ASSERT_NE(leave, nullptr);
        QTest::mouseClick(leave, Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return question() != nullptr; })) << "the question stays to be answered";
        EXPECT_FALSE(account->popup()->isVisible());
        EXPECT_EQ(question()->titleLabel()->text(), ui_text::kLogOut);
        EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kPromptMessageWindow);
        EXPECT_EQ(question()->okButton()->text(), ui_text::kOK);
        if (const QString dir = qEnvironmentVariable("ORVO_SHOT_DIR"); !dir.isEmpty() && !ok) {
            QTest::qWait(100);
            window_->grab().save(dir + QStringLiteral("/home_logout_question.png"));
        }
        QTest::mouseClick(ok ? question()->okButton() : question()->cancelButton(), Qt::LeftButton);
        EXPECT_TRUE(kit_test::waitUntil([&] { return question() == nullptr; }));
        EXPECT_EQ(confirmed.count(), ok ? 1 : 0);
    }
    // The hand-over reaches the services later than the confirmation, so it is awaited separately.
    // One sign-out over both passes shows that cancelling caused none.
    EXPECT_TRUE(kit_test::waitUntil([&] { return logouts_ == 1; })) << "signed out once, after OK";
}

// Every button of the title bar, clicked as the user clicks it, asks for
// its own action and for nothing else; the upgrade button (shown once an
// update is found) asks for that update.
TEST_F(HomeWindowTest, EachTitleBarButtonAsksForItsOwnAction) {
    openWindow();
    client_ui::home::HomePageTitle* title = window_->titleBar();
    // All signals write into one list, so a button that also set off another's action would show
    // as an additional entry and not go unnoticed.
    std::vector<std::string> asked;
    using Title = client_ui::home::HomePageTitle;
    QObject::connect(title, &Title::sendUserInfoClicked, [&](const QRect&) { asked.push_back("account"); });
    QObject::connect(title, &Title::helpMenuRequested, [&](const QRect&) { asked.push_back("help"); });
    QObject::connect(title, &Title::sendUpgradeAppClicked, [&](const QString&, const QString& version) {
        asked.push_back("install:" + version.toStdString());
    });
    QObject::connect(title, &Title::sendManualUpdateClicked,
                     [&](const QString& version) { asked.push_back("update:" + version.toStdString()); });
    QObject::connect(title, &Title::messageCenterOpenRequested, [&] { asked.push_back("messages"); });
    QObject::connect(title, &Title::minimizeRequested, [&] { asked.push_back("minimize"); });
    QObject::connect(title, &Title::closeRequested, [&] { asked.push_back("close"); });
    QSignalSpy windowClose(window_.get(), &HomePageMainWindow::sigCloseWindow);
    // Popups (the help menu) run their own loop: close each as it opens. The
    // account popup is awaited open below and closed by the test itself.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup && popup != window_->accountView()->popup()) popup->close();
    });
    closer.start(20);
    const auto button = [&](const char* name) { return title->findChild<ui_kit::SvgPushButton*>(name); };
    struct Row {
        const char* control;
        ui_kit::SvgPushButton* button;
        std::vector<std::string> expected;
    } rows[] = {
        {"account", title->accountButton(), {"account"}},
        {"help", button("helpBtn"), {"help"}},
        {"message center (a guest is asked to sign in)", button("messageCenterBtn"), {}},
        {"minimize", button("minBtn"), {"minimize"}},
        {"close", button("closeBtn"), {"close"}},
    };
    // The window is shown again at the start of every row, because the row for the minimize button
    // leaves it minimised and the close button after it has to be clickable.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        ASSERT_NE(row.button, nullptr);
        asked.clear();
        window_->showNormal();
        ASSERT_TRUE(kit_test::waitUntil([&] { return row.button->isVisible(); }));
        QTest::mouseClick(row.button, Qt::LeftButton);
        // For the guest's message center nothing is expected, so this wait ends at once. The turn
        // of the event loop after it gives an unexpected signal the chance to arrive before the
        // lists are compared.
        EXPECT_TRUE(kit_test::waitUntil([&] { return asked.size() >= row.expected.size(); }));
        QTest::qWait(0);
        EXPECT_EQ(asked, row.expected);
        if (row.button == button("minBtn")) {
            EXPECT_TRUE(kit_test::waitUntil([&] { return window_->isMinimized(); })) << "the window goes down";
        }
        if (row.button == title->accountButton()) {
            EXPECT_TRUE(kit_test::waitUntil([&] {
                return window_->accountView()->popup() && window_->accountView()->popup()->isVisible();
            })) << "the account popup opens";
            // Just under the button, right edges aligned.
            const QRect anchor(row.button->mapToGlobal(QPoint(0, 0)), row.button->size());
            EXPECT_EQ(window_->accountView()->popup()->geometry().topRight(),
                      QPoint(anchor.right(), anchor.bottom() + 2));
            window_->accountView()->closeAccountPopup();
        }
        // Closes the sign-in box that the message center opened for the guest. Left open, it would
        // lie over the window when the next button is clicked.
        window_->closeMessageWindow();
    }
    EXPECT_TRUE(kit_test::waitUntil([&] { return windowClose.count() == 1; })) << "the close button closes the window";
    EXPECT_EQ(logouts_, 0);

    // An update found by the help menu's check shows the upgrade button.
    window_->content()->helpMenuView()->notifyManualUpdateFound("9.9.9");
    window_->showNormal();
    ASSERT_TRUE(kit_test::waitUntil([&] { return title->upgradeButton()->isVisible(); }));
    // Without an update the tip is the plain word; the version found by the check is added to it,
    // here 9.9.9.
    EXPECT_EQ(title->upgradeButton()->toolTipText(), ui_text::kUpgrade + QStringLiteral(" 9.9.9"));
    asked.clear();
    QTest::mouseClick(title->upgradeButton(), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !asked.empty(); }));
    // An update found by a manual check is asked for as "update", not as "install", since no
    // prepared package stands behind it. The next test covers the prepared case.
    EXPECT_EQ(asked, (std::vector<std::string>{"update:9.9.9"}));
}

// The title bar's "upgrade ready" button shows the prepared version's prompt
// with its change log; the client is handed to the installer only when the
// user confirms there. A version with nothing prepared shows nothing.
TEST_F(HomeWindowTest, TheUpgradeReadyButtonAsksWithTheChangeLogAndInstallsOnlyOnConfirm) {
    orvo_test::TempDir work("orvo-test-home-upgrade-");
    const std::string bytes = "the bytes of orvo 99.1.0.7";
    const std::string md5 = utils::string::md5Hex(bytes);
    work.writeFile("orvo_99.1.0.7_amd64.deb", bytes);
    work.writeFile("orvo_99.1.0.7_amd64.deb.ready", "99.1.0.7\n" + md5 + "\n");
    work.writeFile("prepared.ini", "[99.1.0.7]\nurl=https://cdn.example/orvo_99.1.0.7_amd64.deb\nmd5=" + md5 +
                                       "\nchange_log=Faster file transfer, Quieter fans\n");
    std::filesystem::create_directories(work.path() / "results");
    // The service has to listen on the socket before the coordinator can send anything to it. It
    // records the requests, which is how the test sees that an install was asked for.
    client_core::upgrade::testing::ServiceStandIn service(work.path() / "control.sock", true);
    client_core::upgrade::UpgradeCoordinator coordinator(offlineCoordinatorOptions(work.path()));
    // Makes sure the coordinator accepts the prepared files. If it did not, the prompt below would
    // stay away for a reason that has nothing to do with the button.
    ASSERT_TRUE(coordinator.findPreparedPackage("99.1.0.7"));
    // Set before the window is opened, because openWindow() hands the pointer on to the assembler.
    coordinator_ = &coordinator;
    openWindow();
    coordinator.setMainWindow(window_.get());
    client_ui::home::HomePageTitle* title = window_->titleBar();
    using client_ui::upgrade::UpgradePromptWidget;
    const auto prompt = [&] { return window_->findChild<UpgradePromptWidget*>(); };

    // Nothing prepared for the version asked for: no prompt, no install.
    Q_EMIT title->sendUpgradeAppClicked(QStringLiteral("click_upgrade_home_page"), QStringLiteral("99.2.0"));
    QCoreApplication::processEvents();
    EXPECT_EQ(prompt(), nullptr);

    // Makes the upgrade button appear for this version, after which a click on it carries the
    // version along.
    coordinator.announceReadyVersion("99.1.0.7");
    ASSERT_TRUE(kit_test::waitUntil([&] { return title->upgradeButton()->isVisible(); }));
    const struct {
        const char* answer;
        std::function<QPushButton*(UpgradePromptWidget*)> button;
        size_t requests;
    } rows[] = {
        {"later", [](UpgradePromptWidget* p) { return p->cancelButton(); }, 0},
        {"update now", [](UpgradePromptWidget* p) { return p->okButton(); }, 1},
    };
    // Created after the request for 99.2.0 above, so it holds only the clicks on the button.
    QSignalSpy installs(title, &client_ui::home::HomePageTitle::sendUpgradeAppClicked);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        QTest::mouseClick(title->upgradeButton(), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return prompt() && prompt()->isVisible(); }));
        ASSERT_FALSE(installs.isEmpty());
        EXPECT_EQ(installs.last().at(0).toString(), QStringLiteral("click_upgrade_home_page")) << "where the user asked";
        EXPECT_EQ(installs.last().at(1).toString(), QStringLiteral("99.1.0.7"));
        // The change log is stored as one line with commas, "Faster file transfer, Quieter fans",
        // and shown with one entry per line and no space left in front.
        EXPECT_EQ(prompt()->changeLog()->scene()->text(), QStringLiteral("Faster file transfer\nQuieter fans"));
        EXPECT_EQ(prompt()->messageLabel()->text(), ui_text::kPleaseUpdateToTheNewVersion1.arg(QStringLiteral("99.1.0")))
            << "three parts of the version";
        EXPECT_TRUE(service.requests().empty()) << "nothing is installed before the answer";
        EXPECT_TRUE(window_->isVisible());
        // "Later" is the first row, so the service has received 0 requests after it and 1 after
        // "update now". A prompt that installed in either case would fail in the first row.
        QTest::mouseClick(row.button(prompt()), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return prompt() == nullptr; }));
        EXPECT_TRUE(kit_test::waitUntil([&] { return service.requests().size() == row.requests; }));
        QCoreApplication::processEvents();
        // The wait above succeeds at once when 0 requests are expected. After another round of
        // events the number is compared again, which catches a request that came late.
        ASSERT_EQ(service.requests().size(), row.requests);
    }
    // rfind with position 0 tests for a prefix: the request begins with the command and the full
    // path of the package, and what follows is left open.
    EXPECT_EQ(service.requests()[0].rfind("UPGRADE\n" + (work.path() / "orvo_99.1.0.7_amd64.deb").string(), 0), 0u);
    // The coordinator is a local of this test and ends before TearDown runs. The window that was
    // given its pointer has to go first.
    window_.reset();
    coordinator_ = nullptr;
}

// A guest's account popup: "log in" closes the popup and asks the app, once,
// for the login window; it signs nobody out.
// What the presenter reports without a page of its own shows as the
// window's toast, in the words of the case.
TEST_F(HomeWindowTest, ThePresentersNoticesShowAsToastsInTheirOwnWords) {
    openWindow();
    HomePageContent* content = window_->content();
    const struct {
        const char* name;
        std::function<void()> report;
        QString text;
    } cases[] = {
        {"feedback page without a token", [&] { content->openFeedbackPage({}, {}); },
         ui_text::kRequestDataErrorPleaseCheckYourNetwork},
        {"file transfer to an outdated device", [&] { content->showFileTransferUnavailable(true, L"den"); },
         ui_text::kTheControlledDeviceVersionIsOutdatedUpgrade},
        {"file transfer to an offline device", [&] { content->showFileTransferUnavailable(false, L"den"); },
         ui_text::kDevice1IsOffline.arg(QStringLiteral("den"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.report();
        ui_kit::ToastWidget* toast = nullptr;
        // The wait includes the text, so a toast left from the case before cannot satisfy it. The
        // message shows the words found, or that there was no toast at all.
        ASSERT_TRUE(kit_test::waitUntil([&] {
            toast = window_->findChild<ui_kit::ToastWidget*>(QStringLiteral("HomeToast"));
            return toast && toast->isVisible() && toast->textLabel()->text() == c.text;
        })) << (toast ? toast->textLabel()->text().toStdString() : "no toast");
        content->closeToast();
    }
}

// The guest guide's two ways in: remote assistance opens its page; the
// user's own devices need a sign-in first, and while this computer is
// being controlled the sign-in first asks to end that session.
TEST_F(HomeWindowTest, TheGuestGuidesChoicesOpenTheAssistancePageOrTheSignIn) {
    openWindow();
    HomePageContent* content = window_->content();
    // Opens a new guide for each choice, because choosing something ends the one before. It uses
    // EXPECT and returns the page, as ASSERT cannot be used in a function that returns a value;
    // the callers do the ASSERT.
    const auto showGuide = [&] {
        window_->showMessageWindow(new client_ui::all_device::GuestGuidePage(), true, false,
                                   client_ui::home::kGuestGuideMessageWindow, false);
        auto* page = window_->messageWindow()->findChild<client_ui::all_device::GuestGuidePage*>();
        EXPECT_NE(page, nullptr);
        return page;
    };

    auto* guide = showGuide();
    ASSERT_NE(guide, nullptr);
    QTest::mouseClick(guide->remoteAssistItem(), Qt::LeftButton, {}, QPoint(200, 40));
    EXPECT_TRUE(kit_test::waitUntil([&] {
        return qobject_cast<client_ui::remote_assist::RemoteAssistPage*>(content->currentContentPage()) != nullptr;
    })) << "the remote assistance page shows";
    EXPECT_NE(window_->getExistGlobalWindowType(), client_ui::home::kLoginMessageWindow);

    guide = showGuide();
    ASSERT_NE(guide, nullptr);
    QTest::mouseClick(guide->ownDeviceItem(), Qt::LeftButton, {}, QPoint(200, 40));
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return window_->getExistGlobalWindowType() == client_ui::home::kLoginMessageWindow; }));
    EXPECT_NE(window_->messageWindow()->findChild<client_ui::login::NewLoginMainWindow*>(), nullptr);
    window_->closeMessageWindow();

    ControlledSessionInfo session;
    session.deviceId = "c1";
    session.userJoinType = 1;
    // The incoming session as its model reports it.
    auto presenter = std::make_unique<client_core::controlled_session::HomeControlledSessionPresenter>();
    presenter->setModel(&sessions_);
    // The content takes over the presenter, while the model stays with the fixture, which destroys
    // the window first.
    content->setControlledSessionPresenter(std::move(presenter));
    auto* sessions = &sessions_;
    sessions->applySession(session);
    ASSERT_TRUE(content->isControlledSessionActive());
    guide = showGuide();
    ASSERT_NE(guide, nullptr);
    QTest::mouseClick(guide->ownDeviceItem(), Qt::LeftButton, {}, QPoint(200, 40));
    UserLoginMessageBox* box = nullptr;
    ASSERT_TRUE(kit_test::waitUntil([&] { return (box = shownLoginBox()) != nullptr; }));
    EXPECT_EQ(box->titleLabel()->text(), ui_text::kLogInToKerrowin);
    EXPECT_EQ(box->okButton()->text(), ui_text::kDisconnectLogIn);
    EXPECT_EQ(window_->messageWindow()->findChild<client_ui::login::NewLoginMainWindow*>(), nullptr)
        << "no sign-in while the session runs";
    // Confirming ends the incoming session and then opens the login window. The checks below make
    // sure that the session really ended in the model and was not merely hidden from the content.
    QTest::mouseClick(box->okButton(), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] {
        return window_->getExistGlobalWindowType() == client_ui::home::kLoginMessageWindow &&
               window_->messageWindow()->findChild<client_ui::login::NewLoginMainWindow*>() != nullptr;
    })) << "the sign-in follows";
    EXPECT_FALSE(sessions->isConnected()) << "the incoming session ended";
    EXPECT_FALSE(content->isControlledSessionActive());
}

// The favourites route opens its page. A route to the remote assistance
// page that carries a partner's codes opens the page with the partner's
// code filled in; a later route keeps the open page.
TEST_F(HomeWindowTest, RoutesOpenTheFavouritesAndTheAssistancePageWithThePartnersCode) {
    openWindow();
    HomePageContent* content = window_->content();
    using client_core::navigation::HomeNavigationKind;
    client_core::navigation::HomeNavigationRequest favourites;
    favourites.kind = HomeNavigationKind::FavoriteDevice;
    favourites.itemId = client_core::navigation::HomeNavigationItemIds().remoteAssistFavoriteId;
    // navigate() returns whether the route was accepted. The ASSERT comes before the page is
    // looked at, as a refused route would leave the earlier page current.
    ASSERT_TRUE(content->navigate(favourites));
    EXPECT_NE(qobject_cast<client_ui::favorite_device::FavoriteDeviceView*>(content->currentContentPage()), nullptr);

    client_core::navigation::HomeNavigationRequest assist;
    assist.kind = HomeNavigationKind::RemoteAssist;
    assist.itemId = client_core::navigation::HomeNavigationItemIds().remoteAssistStartId;
    assist.remoteAssistArgs = client_core::navigation::RemoteAssistRouteArgs{"123456789", "abcd1234", false};
    ASSERT_TRUE(content->navigate(assist));
    QPointer<client_ui::remote_assist::RemoteAssistPage> page =
        qobject_cast<client_ui::remote_assist::RemoteAssistPage*>(content->currentContentPage());
    ASSERT_NE(page, nullptr);
    // The partner's device code shows in the page's code field.
    const auto shownPartner = [&] {
        // The field is read through its text property, so the test does not need its type, and the
        // spaces that group the digits are removed before comparing. A field that is hidden on the
        // page gives an empty string.
        auto* edit = page->findChild<QWidget*>(QStringLiteral("remoteIdEdit"));
        QString digits = edit && edit->isVisibleTo(page) ? edit->property("text").toString() : QString();
        return digits.remove(QLatin1Char(' '));
    };
    EXPECT_TRUE(kit_test::waitUntil([&] { return shownPartner() == QStringLiteral("123456789"); }))
        << shownPartner().toStdString();

    // A second route with another code has to reach the page already open. The same page pointer
    // with the new code shows that it was updated and not built again.
    assist.remoteAssistArgs = client_core::navigation::RemoteAssistRouteArgs{"987654321", "", false};
    ASSERT_TRUE(content->navigate(assist));
    EXPECT_EQ(content->currentContentPage(), page.data()) << "the open page is kept";
    EXPECT_TRUE(kit_test::waitUntil([&] { return shownPartner() == QStringLiteral("987654321"); }))
        << shownPartner().toStdString();
    // A route without codes only brings the page to the front. Clearing the field here would throw
    // away what the user had entered.
    assist.remoteAssistArgs.reset();
    ASSERT_TRUE(content->navigate(assist));
    EXPECT_EQ(content->currentContentPage(), page.data());
    EXPECT_EQ(shownPartner(), QStringLiteral("987654321")) << "a route without codes changes nothing";
}

// The window does not open the login by itself here but passes the wish on as a signal. The popup
// closes, the signal comes once, and neither the confirmation nor the hand-over of a sign-out may
// follow.
TEST_F(HomeWindowTest, TheAccountPopupsLogInAsksTheAppForTheLoginWindow) {
    openWindow();
    client_ui::home::HomeAccountView* account = window_->accountView();
    ASSERT_NE(account, nullptr);
    QSignalSpy loginAsked(window_.get(), &HomePageMainWindow::sigLoginRequested);
    QSignalSpy logoutAsked(account, &client_ui::home::HomeAccountView::logoutConfirmed);
    account->showGuestAccount();  // as the presenter shows it to a guest
    ASSERT_NE(account->popup(), nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return account->popup()->isVisible(); }));
    auto* login = account->popup()->findChild<QPushButton*>(QStringLiteral("loginBtn"));
    ASSERT_NE(login, nullptr);
    QTest::mouseClick(login, Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return loginAsked.count() == 1; })) << "no login window asked for";
    EXPECT_FALSE(account->popup()->isVisible());
    // One more turn of the event loop before counting again, in case the request is sent a second
    // time through another path.
    QTest::qWait(0);
    EXPECT_EQ(loginAsked.count(), 1);
    EXPECT_EQ(logoutAsked.count(), 0);
    EXPECT_EQ(logouts_, 0);
}

// A guest's first start shows the guest guide once per installation, and
// only when the start-up allows it.
TEST_F(HomeWindowTest, TheGuestGuideShowsOnceOnAStartThatAllowsIt) {
    openWindow();
    QCoreApplication::processEvents();
    EXPECT_NE(window_->getExistGlobalWindowType(), client_ui::home::kGuestGuideMessageWindow) << "not allowed";
    window_.reset();

    // Set between two windows, since the function is copied when the next one is assembled. The
    // third window below gets it too, so only the stored record can keep the guide away there.
    guestGuideAllowed_ = [] { return true; };
    openWindow();
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return window_->getExistGlobalWindowType() == client_ui::home::kGuestGuideMessageWindow; }));
    // True means that the guide has been shown. The record lives in the config store and so
    // survives the window that set it.
    EXPECT_TRUE(core_->configStore()->showGuestGuide());
    window_.reset();

    openWindow();
    QCoreApplication::processEvents();
    EXPECT_NE(window_->getExistGlobalWindowType(), client_ui::home::kGuestGuideMessageWindow) << "shown once";
}

// An install from the operations channel starts without the guest's
// first-run guide, also on a start that would allow it.
TEST_F(HomeWindowTest, AnOpsChannelInstallShowsNoGuestGuide) {
    orvo_test::TempDir machine("orvo-test-home-ops-");
    utils::IniSettingsFile(machine.path() / "install_config.ini").setValue("Install", "LastChannel", "support42");
    // The override lasts only for reading the channel and is removed on the next line but one, so
    // that later tests do not look into a folder that is deleted with this one.
    shared::business_state::setMachineDataDirectoryOverride(machine.path());
    const std::string channel = shared::environment::getLastInstallChannel();
    shared::business_state::setMachineDataDirectoryOverride({});
    // The channel is read once per process and kept. If another test caused that earlier, the
    // folder prepared here comes too late, and the case is skipped instead of testing the wrong
    // channel.
    if (channel != "support42") GTEST_SKIP() << "the install channel was read earlier in this process";

    guestGuideAllowed_ = [] { return true; };
    openWindow();
    // The guide check runs two posted turns after assembling; two more
    // turns of our own come after it.
    bool settled = false;
    QTimer::singleShot(0, [&] { QTimer::singleShot(0, [&] { settled = true; }); });
    ASSERT_TRUE(kit_test::waitUntil([&] { return settled; }));
    EXPECT_NE(window_->getExistGlobalWindowType(), client_ui::home::kGuestGuideMessageWindow);
    // The guide is suppressed without being recorded, so the stored flag goes on meaning that it
    // was really seen.
    EXPECT_FALSE(core_->configStore()->showGuestGuide()) << "not marked as shown either";
}

// An assisted session that connected opens its own session window, one per
// partner: a second request or the remote-assistance page's activation
// raises it, and signing out closes it.
TEST_F(HomeWindowTest, AConnectedAssistanceOpensOneSessionWindowPerPartner) {
    openWindow();
    client_core::remote_assist::RemoteAssistControlWindowRequestData request;
    request.remoteAssistId = "246813579";
    request.verifyCode = "Zq7p2w";
    request.options.device_name = "Partner <i>PC</i>";
    request.options.publisher_device_id = "pub-road";
    request.options.publisher_platform = 8;

    // A copy with the partner's device id removed. Such a request must not leave an empty window
    // behind, so the manager is asked for windows under this id.
    auto invalid = request;
    invalid.options.publisher_device_id.clear();
    window_->content()->openRemoteAssistControlWindow(invalid);
    EXPECT_TRUE(sessionWindows_->remoteAssistWindows("246813579").empty()) << "no partner device: nothing opens";

    // No engine runs here, so the session fails and its window closes soon
    // after: everything below runs before the event loop gets that far.
    window_->content()->openRemoteAssistControlWindow(request);
    const auto windows = sessionWindows_->remoteAssistWindows("246813579");
    ASSERT_EQ(windows.size(), 1u);
    // Watched through a QPointer because the window deletes itself after closing, at a time the
    // test does not control.
    QPointer<client_ui::video_ui::VideoMainWindow> assisted = windows.front();
    EXPECT_EQ(assisted->sessionKind(), 2);
    EXPECT_EQ(assisted->deviceId(), "246813579");
    // The partner's name comes from outside and holds markup characters; the title has to carry
    // them unchanged.
    EXPECT_EQ(assisted->windowTitle(), "Partner <i>PC</i>");
    EXPECT_TRUE(assisted->isVisible());
    EXPECT_FALSE(window_->content()->hasMultipleActiveSessions()) << "one session alone";

    window_->content()->openRemoteAssistControlWindow(request);
    EXPECT_EQ(sessionWindows_->remoteAssistWindows("246813579").size(), 1u) << "a second request reuses it";
    EXPECT_FALSE(window_->content()->hasMultipleActiveSessions());
    auto second = request;
    second.remoteAssistId = "135792468";
    second.options.publisher_device_id = "pub-second";
    window_->content()->openRemoteAssistControlWindow(second);
    ASSERT_EQ(sessionWindows_->remoteAssistWindows("135792468").size(), 1u);
    EXPECT_TRUE(window_->content()->hasMultipleActiveSessions()) << "two partners";
    // The same window can be found in two ways, by the partner's device id and by the assistance
    // id. An id that belongs to no open session returns false.
    EXPECT_TRUE(window_->content()->activateRemoteAssistWindow("pub-road")) << "found by the partner's device";
    EXPECT_TRUE(window_->content()->activateRemoteAssistWindow("246813579"));
    EXPECT_FALSE(window_->content()->activateRemoteAssistWindow("111111111"));

    EXPECT_TRUE(window_->content()->closeAllSessionWindows());
    // The manager forgets the window at once, while the object lives on until the event loop
    // deletes it. A new request in between therefore opens a new window and does not raise one
    // that is closing.
    EXPECT_TRUE(sessionWindows_->remoteAssistWindows("246813579").empty())
        << "released at once, before the window's own deletion";
    EXPECT_FALSE(assisted.isNull());
    ASSERT_TRUE(kit_test::waitUntil([&] { return assisted.isNull(); }));
    EXPECT_FALSE(window_->content()->activateRemoteAssistWindow("246813579")) << "a closed window is forgotten";

    // Signed out, the account's assisted sessions close as well.
    window_->content()->openRemoteAssistControlWindow(request);
    ASSERT_EQ(sessionWindows_->remoteAssistWindows("246813579").size(), 1u);
    assisted = sessionWindows_->remoteAssistWindows("246813579").front();
    window_->content()->onLoggedOut();
    // Right after the sign-out the window still exists but is no longer visible. Its deletion
    // follows later, as above.
    EXPECT_FALSE(assisted.isNull() || assisted->isVisible());
}

// Signing out closes what the account opened, refuses an assistance
// request still waiting and hands over to the login window; during an
// incoming session it first ends the session and gives its overlay time.
TEST_F(HomeWindowTest, SigningOutClosesTheAccountsWindowsAndHandsOverToTheLoginWindow) {
    client_ui::notify_center::MainlineNotifyCenterPolicy policy(nullptr, nullptr);
    auto* boxes = client_ui::notify_center::NotifyBoxManager::instance();
    // The box manager is one object for the whole process and the policy is a local of this test.
    // It has to be taken out again at the end, or the manager would keep a pointer to an object
    // that is gone.
    boxes->setPolicy(&policy);
    openWindow();
    HomePageContent* content = window_->content();
    client_core::remote_assist::RemoteAssistControlWindowRequestData request;
    request.remoteAssistId = "246813579";
    request.verifyCode = "Zq7p2w";
    request.options.publisher_device_id = "pub-road";
    content->openRemoteAssistControlWindow(request);
    ASSERT_EQ(sessionWindows_->remoteAssistWindows("246813579").size(), 1u);
    QPointer<client_ui::video_ui::VideoMainWindow> assisted = sessionWindows_->remoteAssistWindows("246813579").front();
    content->onRemoteAssistRequestReceived("ctl-9", L"Helper");
    QPointer<client_ui::notify_center::RemoteAssistRequestBox> box;
    // The request box is not part of the home window, so the top-level windows are searched. The
    // search is repeated until the box exists and is visible.
    ASSERT_TRUE(kit_test::waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!box) box = top->findChild<client_ui::notify_center::RemoteAssistRequestBox*>();
        }
        return box && box->isVisible();
    }));

    // Without an incoming session the hand-over happens within the call, so the count is 1 right
    // away. The session window and the request box go away a little later.
    content->logout(true);
    EXPECT_EQ(logouts_, 1);
    EXPECT_TRUE(kit_test::waitUntil([&] { return assisted.isNull(); }));
    ASSERT_TRUE(kit_test::waitUntil([&] { return box.isNull() || !box->isVisible(); }));
    if (box) { EXPECT_TRUE(box->isAnswered()) << "declined, not left open"; }

    // During an incoming session the hand-over waits for the session's end.
    client_core::controlled_session::HomeControlledSessionModel sessions;
    auto presenter = std::make_unique<client_core::controlled_session::HomeControlledSessionPresenter>();
    presenter->setModel(&sessions);
    content->setControlledSessionPresenter(std::move(presenter));
    ControlledSessionInfo incoming;
    incoming.deviceId = "controller-1";
    incoming.userJoinType = 1;
    sessions.applySession(incoming);
    ASSERT_TRUE(content->isControlledSessionActive());
    content->logout(true);
    EXPECT_FALSE(content->isControlledSessionActive()) << "ended here first";
    // The count is still 1 when the call returns and becomes 2 after a delay. The session has
    // ended by then, which the check above has already seen.
    EXPECT_EQ(logouts_, 1);
    EXPECT_TRUE(kit_test::waitUntil([&] { return logouts_ == 2; }));
    // The boxes are closed while the policy is still in place, and only then is it removed.
    boxes->closeAll();
    boxes->setPolicy(nullptr);
    window_.reset();  // before the session model goes
}

// The settings page's keep-awake switch reaches the shell through the home
// content at once.
TEST_F(HomeWindowTest, TheSettingsPageKeepAwakeSettingLeavesThroughTheContent) {
    openWindow();
    HomePageContent* content = window_->content();
    // Watches the content's own signal, since the shell is connected to the content and does not
    // know the settings page.
    QSignalSpy preventSleep(content, &HomePageContent::preventSleep);
    client_core::navigation::HomeNavigationRequest settings;
    settings.kind = client_core::navigation::HomeNavigationKind::Settings;
    ASSERT_TRUE(content->navigate(settings));
    auto* page = qobject_cast<client_ui::settings::SettingsPage*>(content->currentContentPage());
    ASSERT_NE(page, nullptr);
    Q_EMIT page->preventSleep(1);
    Q_EMIT page->preventSleep(0);
    // Both values have arrived without the event loop running, in the order in which they were
    // sent.
    ASSERT_EQ(preventSleep.count(), 2);
    EXPECT_EQ(preventSleep.at(0).at(0).toInt(), 1);
    EXPECT_EQ(preventSleep.at(1).at(0).toInt(), 0);
}

// The first device list of a signed-in user with only this machine shows
// the add-device guide, once per installation.
TEST_F(HomeWindowTest, TheAddDeviceGuideShowsOnceForAUserWithOneDevice) {
    openWindow();
    HomePageContent* content = window_->content();
    client_core::homeframe::HomeFrameLoginStatus status;
    status.signedIn = true;
    // The content has to know that somebody is signed in before the list arrives, because the
    // guide is not meant for guests.
    content->setLoginState(status);
    // Neither an empty list nor one with a second device asks for the guide. The events are
    // processed before the check, since the guide is shown in a later turn and would otherwise be
    // missed.
    for (const int devices : {0, 2}) {
        client_core::my_device::MyDeviceDeviceListChangedEvent other;
        other.devices.resize(devices);
        content->onDeviceListChanged(other);
        QCoreApplication::processEvents();
        EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kNoMessageWindow) << devices << " devices";
    }

    client_core::my_device::MyDeviceDeviceListChangedEvent one;
    one.devices.resize(1);
    // Signed out before the guide's turn came: no guide, and a guest gets
    // no guide from a device list either.
    content->onDeviceListChanged(one);
    // The state changes between the list and the processing of events. The guide already asked for
    // has to look at the state again when its turn comes, and the flag must not be set for a guide
    // that was not seen.
    status.signedIn = false;
    content->setLoginState(status);
    content->onDeviceListChanged(one);
    QCoreApplication::processEvents();
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kNoMessageWindow) << "signed out meanwhile";
    EXPECT_FALSE(core_->configStore()->globalPreferences().showUserGuide());
    status.signedIn = true;
    content->setLoginState(status);

    // The same list as before now leads to the guide. This also shows that the dropped attempts
    // did not use up the one time.
    content->onDeviceListChanged(one);
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return window_->getExistGlobalWindowType() == client_ui::home::kUserGuideMessageWindow; }));
    EXPECT_TRUE(core_->configStore()->globalPreferences().showUserGuide());
    window_->closeMessageWindow();
    ASSERT_TRUE(
        kit_test::waitUntil([&] { return window_->getExistGlobalWindowType() == client_ui::home::kNoMessageWindow; }));

    content->onDeviceListChanged(one);
    QCoreApplication::processEvents();
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kNoMessageWindow) << "shown once";
}

// A signed-in user is never reminded to sign in, and the check leaves the
// guest's reminder record alone.
TEST_F(HomeWindowTest, ASignedInUserIsNeverRemindedToSignIn) {
    core_->modelContext()->createModels();
    // Signed in before the window is assembled, so that the check made there already finds a user.
    core_->modelContext()->loginModel()->onUserLoginInfo(orvo_test::signedInUser("u1"));
    const int64_t yesterday = QDateTime::currentSecsSinceEpoch() - 86400;
    reminders().setLastRemindTime(yesterday);
    reminders().setDayRemind(false);
    openWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(shownLoginBox(), nullptr);
    // For a guest the check would have stored the current time. The unchanged value shows that it
    // stopped before touching the record, so the count of days starts from the old time if the
    // user signs out.
    EXPECT_EQ(reminders().lastRemindTime(), yesterday);
    EXPECT_FALSE(reminders().dayRemind());
    // With the day flag set, a guest would get the reminder after remote assistance. That nothing
    // comes is thus due to the signed-in user, and the record for this reminder stays unset as
    // well.
    reminders().setDayRemind(true);
    window_->remindLoginAfterRemoteAssist();
    QCoreApplication::processEvents();
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kNoMessageWindow);
    EXPECT_FALSE(reminders().controlledRemind());
}

// An open login window is not covered by a reminder to sign in.
TEST_F(HomeWindowTest, AReminderGivesWayToAnOpenLoginWindow) {
    openWindow();
    window_->showLoginWindow(0, {}, {}, QStringLiteral("test"), nullptr, nullptr);
    QPointer<ui_kit::GlobalMessageFrame> login = window_->messageWindow();
    ASSERT_NE(login, nullptr);
    // Lifts the condition that would hold the reminder back anyway, leaving the open login window
    // as the reason for its absence.
    reminders().setDayRemind(true);
    window_->remindLoginAfterRemoteAssist();
    QCoreApplication::processEvents();
    // The same frame has to be current still. A reminder that replaced it would also have
    // cancelled the login request the user is working on.
    EXPECT_EQ(window_->messageWindow(), login.data());
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kLoginMessageWindow);
    EXPECT_EQ(shownLoginBox(), nullptr);
}

// A shown message window holds the home window still; none, or one asked
// for without content, lets it move again.
TEST_F(HomeWindowTest, AMessageWindowHoldsTheHomeWindowUntilItCloses) {
    openWindow();
    // A point of the title bar that drags the window while nothing is open.
    std::optional<QPoint> grip;
    // Searches the row at y 12 in steps of 8 for a point that drags, so the test does not depend
    // on where the title bar puts its buttons.
    for (int x = 0; x < window_->width() && !grip; x += 8)
        if (window_->isInDragArea(QPoint(x, 12))) grip = QPoint(x, 12);
    ASSERT_TRUE(grip.has_value());
    const auto held = [&] { return !window_->isInDragArea(*grip); };
    EXPECT_FALSE(held());
    // With false as the second argument the frame is a child that covers the whole home window;
    // with true, as further down, it is a separate window that is modal to the home window.
    auto* veil = window_->showMessageWindow(errorBox(), false, false, client_ui::home::kPromptMessageWindow, false);
    ASSERT_NE(veil, nullptr);
    EXPECT_FALSE(veil->isWindow()) << "a veil inside the window";
    EXPECT_EQ(veil->size(), window_->size());
    ASSERT_TRUE(kit_test::waitUntil([&] { return held(); }));
    // Null content is a valid request: it closes the message window that is open, returns null and
    // resets the type. The window can then be dragged again at once.
    EXPECT_EQ(window_->showMessageWindow(nullptr, false, false, client_ui::home::kPromptMessageWindow, false),
              nullptr);
    EXPECT_EQ(window_->messageWindow(), nullptr);
    EXPECT_EQ(window_->getExistGlobalWindowType(), client_ui::home::kNoMessageWindow);
    EXPECT_FALSE(held());

    auto* modal = window_->showMessageWindow(errorBox(), true, false, client_ui::home::kPromptMessageWindow, false);
    ASSERT_NE(modal, nullptr);
    EXPECT_TRUE(modal->isWindow());
    EXPECT_EQ(modal->windowModality(), Qt::WindowModal);
    window_->closeMessageWindow();
    // The modal frame does not lie in the home window, but closing it has to leave the window free
    // to move in the same way.
    EXPECT_FALSE(held());
}

}  // namespace
