// What a session window tells the user: the reason a session ended on a
// connection error (over the home window), connection errors that let the
// session go on (a toast in the window, one at a time), and error boxes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/home_notice.h"
#include "client_ui/shell/features/video_ui/session_content.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/tests/test_screens.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::video_ui {
namespace {

// One call of the home toast sink as SetUp records it, so that a test can still read the words and
// the kind after the window that sent them has deleted itself.
struct HomeToast {
    QString text;
    int kind = -1;
};

// A toast for the home window reaches it only while the home window
// listens, and the caller learns whether it did.
TEST(HomeNotice, AToastIsTakenOnlyWhileTheHomeWindowListens) {
    // Text and kind are joined into one string, so the single comparison at the end covers both
    // values and the number of calls: "Disconnected" with kind 3 is kept as "Disconnected 3".
    std::vector<QString> shown;
    setHomeToastSink([&](const QString& text, int kind) { shown.push_back(QString("%1 %2").arg(text).arg(kind)); });
    EXPECT_TRUE(showHomeToast("Disconnected", 3));
    // A null sink ends the listening. The next call must return false and add nothing, and the
    // lambda must not outlive the local vector it writes to.
    setHomeToastSink(nullptr);
    EXPECT_FALSE(showHomeToast("Lost", 3));
    EXPECT_EQ(shown, std::vector<QString>{"Disconnected 3"});
}

// A shown session window over a recording peer, and the toasts it leaves
// over the home window.
class SessionNoticeTest : public ::testing::Test {
protected:
    // Without a display the ASSERT leaves before a sink, model or presenter exists. GoogleTest
    // then skips the test body but still runs TearDown, which finds windows_ empty.
    void SetUp() override {
        ASSERT_TRUE(kit_test::display());
        setHomeToastSink([this](const QString& text, int kind) { homeToasts_.push_back({text, kind}); });
        model_ = std::make_shared<client_core::video::VideoModel>(
            "dev-1", false, std::make_shared<client_core::video::testing::RecordingSessionPeer>());
        // All windows of a test share this presenter, which makes them windows of one session. The
        // tests drive it directly, by calling its error handler or emitting its signals, and not
        // through the model.
        presenter_ = std::make_shared<VideoPresenter>(model_, "dev-1", "Office");
    }
    // The sink goes first because it captures this fixture: a window deleted below could otherwise
    // still write to homeToasts_. A window that closed and deleted itself has left a null
    // QPointer, and deleting null does nothing.
    void TearDown() override {
        setHomeToastSink(nullptr);
        for (const QPointer<VideoMainWindow>& window : windows_) delete window.data();
    }

    // The window lives on the heap and deletes itself when a session error closes it. A test that
    // expects this has to hold the result in a QPointer, since a raw pointer would dangle. Calling
    // this twice gives two windows on the same presenter.
    VideoMainWindow* openWindow(int sessionKind = 1) {
        auto* window = new VideoMainWindow("dev-1", "", sessionKind);
        window->becomePrimary();
        window->setDeviceName("Office");
        window->attachPresenter(presenter_);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        windows_.push_back(window);
        return window;
    }

    // Gives an empty string for a missing toast as well as for a missing label, so comparing with
    // QString() is how a test says "no toast here".
    static QString toastText(VideoMainWindow* window) {
        ui_kit::ToastWidget* toast = window->currentToast();
        return toast && toast->textLabel() ? toast->textLabel()->text() : QString();
    }

    std::vector<HomeToast> homeToasts_;
    std::shared_ptr<client_core::video::VideoModel> model_;
    std::shared_ptr<VideoPresenter> presenter_;
    // QPointer and not raw pointers, because windows that closed during the test would otherwise
    // be deleted a second time in TearDown.
    std::vector<QPointer<VideoMainWindow>> windows_;
};

// Each case needs a window of its own, as the error closes it. The cases fix the order of choice:
// an offline code names the device even if a message came along (2003 with "room is gone"), then a
// non-empty message is shown as it is (1120), and only then the text with the bare number (500).
TEST_F(SessionNoticeTest, ARefusedConnectionClosesTheWindowAndTellsTheHomeWindowWhy) {
    struct Case {
        const char* name;
        int32_t code;
        const char* message;
        QString shown;
    };
    for (const Case& c : {
             Case{"offline wins over the message", 2003, "room is gone", ui_text::kDevice1IsOffline.arg("Office")},
             Case{"offline without message", 2001, "", ui_text::kDevice1IsOffline.arg("Office")},
             Case{"the backend's own reason", 1120, "Token refused", "Token refused"},
             Case{"no reason given", 500, "", ui_text::kConnectionErrorErrorCode1.arg(500)},
         }) {
        // Emptied for each case, so that the count of one below speaks of this case alone.
        homeToasts_.clear();
        QPointer<VideoMainWindow> window = openWindow();
        // The road of a refused room token: the session's model hands the
        // error to the presenter, which tells each window.
        presenter_->onSignalServerError({c.code, c.message});
        // Checked straight after the call without waiting: the home window is told synchronously,
        // while the window's own end may come later. The ASSERT also guards the [0] accesses that
        // follow.
        ASSERT_EQ(homeToasts_.size(), 1u) << c.name;
        EXPECT_EQ(homeToasts_[0].text, c.shown) << c.name;
        EXPECT_EQ(homeToasts_[0].kind, kConnectionErrorToastKind) << c.name;
        // The wait also separates the cases. The presenter is shared, so a window still attached
        // would hear the next case's error too and could add to its toasts.
        ASSERT_TRUE(kit_test::waitUntil([&] { return window.isNull(); })) << c.name << ": the window closes";
    }
}

TEST_F(SessionNoticeTest, OnlyTheFirstWindowOfTheSessionTellsTheHomeWindow) {
    QPointer<VideoMainWindow> first = openWindow();
    QPointer<VideoMainWindow> second = openWindow();
    presenter_->onSignalServerError({1120, "Token refused"});
    // Both windows hear the same error and both close, yet the home window gets one toast and not
    // one per window.
    EXPECT_EQ(homeToasts_.size(), 1u);
    ASSERT_TRUE(kit_test::waitUntil([&] { return first.isNull() && second.isNull(); })) << "both close";
}

TEST_F(SessionNoticeTest, AnEngineConnectErrorEndsTheSessionOnlyForCodesOneAndFour) {
    // The raw pointer makes the calls and the guard shows when the window is gone. Once the wait
    // for code 4 has succeeded, the raw pointer dangles and must not be used.
    VideoMainWindow* window = openWindow();
    QPointer<VideoMainWindow> guard(window);
    window->onConnectServerError(-1, 7);
    EXPECT_EQ(toastText(window), ui_text::kConnectionErrorErrorCode1.arg(7));
    // Keeps hold of the toast for code 7. The one for code 9 becomes the current toast at once,
    // but the old object is deleted later, hence the wait for null.
    QPointer<ui_kit::ToastWidget> first = window->currentToast();
    window->onConnectServerError(-1, 9);
    EXPECT_EQ(toastText(window), ui_text::kConnectionErrorErrorCode1.arg(9));
    EXPECT_TRUE(kit_test::waitUntil([&] { return first.isNull(); })) << "one toast at a time";
    // Codes 7 and 9 let the session go on, so they stay inside the window and the home window
    // hears nothing.
    EXPECT_TRUE(homeToasts_.empty());

    window->onConnectServerError(-1, 4);
    ASSERT_TRUE(kit_test::waitUntil([&] { return guard.isNull(); })) << "code 4 ends the session";
    ASSERT_EQ(homeToasts_.size(), 1u);
    // An ending code is told in words without its number, unlike the toasts for 7 and 9 above.
    EXPECT_EQ(homeToasts_[0].text, ui_text::kRemoteControlHasBeenDisconnected);

    // A window of the kind without a home window closes without telling it.
    homeToasts_.clear();
    QPointer<VideoMainWindow> bare = openWindow(kContentKindWithoutHomeNotice);
    // Uses code 1, so this step also shows that the second of the two ending codes closes a
    // window.
    bare->onConnectServerError(-1, 1);
    ASSERT_TRUE(kit_test::waitUntil([&] { return bare.isNull(); }));
    EXPECT_TRUE(homeToasts_.empty());
}

// A toast takes the kind it is given, one it does not know shows plainly;
// the session's own message is a plain toast of three seconds.
TEST_F(SessionNoticeTest, AToastShowsItsKindAndTheSessionsMessageIsPlain) {
    VideoMainWindow* window = openWindow();
    struct Row {
        int kind;
        ui_kit::ToastType shown;
    };
    // The last two rows lie just outside the kinds tested as known: one past kWithBtn, and -1.
    // Both must fall back to kNoIcon instead of being cast to a value the enum does not have.
    for (const Row& row : {Row{static_cast<int>(ui_kit::ToastType::kWarning), ui_kit::ToastType::kWarning},
                           Row{static_cast<int>(ui_kit::ToastType::kWithBtn), ui_kit::ToastType::kWithBtn},
                           Row{static_cast<int>(ui_kit::ToastType::kWithBtn) + 1, ui_kit::ToastType::kNoIcon},
                           Row{-1, ui_kit::ToastType::kNoIcon}}) {
        // The duration is given in seconds while the timer counts milliseconds, so 7 becomes an
        // interval of 7000.
        ui_kit::ToastWidget* toast = window->showToast(row.kind, "kind", QString(), 7);
        ASSERT_NE(toast, nullptr) << row.kind;
        EXPECT_EQ(toast->toastType(), row.shown) << row.kind;
        ASSERT_NE(toast->hideTimer(), nullptr);
        EXPECT_EQ(toast->hideTimer()->interval(), 7000) << row.kind;
    }
    window->onShowToastMessage("from the session");
    EXPECT_EQ(toastText(window), "from the session");
    EXPECT_EQ(window->currentToast()->toastType(), ui_kit::ToastType::kNoIcon);
    EXPECT_EQ(window->currentToast()->hideTimer()->interval(), 3000);
}

TEST_F(SessionNoticeTest, AnErrorBoxNeitherBlocksMovesNorShowsOverAMinimisedWindow) {
    VideoMainWindow* window = openWindow();
    window->showErrorMessageBox("Operation failed", "<b>peer</b> text");
    ASSERT_TRUE(window->messageWindow());
    // The box exists at this point, as the line above proves. isMessageBoxVisible() therefore does
    // not mean "a box is open" but whether one holds the window in place.
    EXPECT_FALSE(window->isMessageBoxVisible()) << "an error box leaves moving the window free";
    auto* content = window->messageWindow()->findChild<QLabel*>("contentLabel");
    ASSERT_TRUE(content);
    // The peer's text must arrive escaped, "<b>" as "&lt;b&gt;", because a QLabel that detects
    // rich text would otherwise render the tags as formatting.
    EXPECT_TRUE(content->text().contains("&lt;b&gt;peer&lt;/b&gt; text")) << content->text().toStdString();

    // The first box has to go, or messageWindow() could still return it at the end and hide
    // whether a second one was made.
    window->closeMessageWindow();
    window->showMinimized();
    // The window manager carries out the minimising in its own time, so the state is awaited
    // before the next box is asked for.
    ASSERT_TRUE(kit_test::waitUntil([&] { return window->isMinimized(); }));
    window->showErrorMessageBox("Operation failed", "hidden");
    EXPECT_FALSE(window->messageWindow());
}

// A peer with several screens: the screen of the first tab is a screen the
// window holds, so its error shows there as any other's.
TEST_F(SessionNoticeTest, TheFirstTabsScreenShowsItsError) {
    QPointer<VideoMainWindow> window = openWindow();
    window->applyControlledVersion("5.0.0.0");
    std::vector<shared::streaming::ScreenSource> screens{test_screens::screen(1), test_screens::screen(2)};
    // The presenter's state takes the list first, while it is still full: applyScreenSources works
    // on the caller's vector and removes the screens the window takes.
    presenter_->screenState()->mergeScreenState(screens);
    window->applyScreenSources({}, screens);
    // indexOf maps a screen id to a tab position. Screen 1 sits at position 0, a valid result that
    // must not be read as "not found".
    ASSERT_EQ(window->tabWidget()->indexOf(1), 0);
    window->showFailureMessage(1, L"the first screen failed");
    VideoMessageFrame* frame = window->messageWindow();
    ASSERT_NE(frame, nullptr);
    auto* label = frame->findChild<QLabel*>("contentLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains("the first screen failed")) << label->text().toStdString();
}

// The session's viewing notices: each with its own words, in the window the
// notice names, and none for a window that has gone.
TEST_F(SessionNoticeTest, EachViewingNoticeHasItsWordsAndReachesTheWindowItNames) {
    QPointer<VideoMainWindow> first = openWindow();
    QPointer<VideoMainWindow> second = openWindow();
    const auto errorText = [](VideoMainWindow* window) {
        VideoMessageFrame* frame = window->messageWindow();
        auto* label = frame ? frame->findChild<QLabel*>("contentLabel") : nullptr;
        return label ? label->text() : QString();
    };
    // Emits the presenter's signal by hand, with the window as the target and the tool that was
    // wanted. Both windows share the presenter, so the checks also look at the window that was not
    // named.
    const auto penFailed = [&](VideoMainWindow* window, interfaces::ViewingTool tool) {
        interfaces::IVideoWindow* const target = window;
        const interfaces::ViewingTool wanted = tool;
        presenter_->viewing_pen_toggle_failed_signal_.emit(presenter_.get(), target, wanted);
    };
    const auto inputBlocked = [&](VideoMainWindow* window) {
        interfaces::IVideoWindow* const target = window;
        presenter_->viewing_input_blocked_signal_.emit(presenter_.get(), target);
    };

    // The tool wanted decides the words: failing to reach the pen means annotation could not be
    // enabled, failing to reach the hand means it could not be disabled.
    penFailed(first, interfaces::ViewingTool::kPen);
    EXPECT_EQ(toastText(first), ui_text::kFailedToEnableAnnotationTryAgain);
    ASSERT_NE(first->currentToast(), nullptr);
    EXPECT_EQ(first->currentToast()->toastType(), ui_kit::ToastType::kNoIcon);
    ASSERT_NE(first->currentToast()->hideTimer(), nullptr);
    EXPECT_EQ(first->currentToast()->hideTimer()->interval(), 3000) << "a viewing notice stays three seconds";
    EXPECT_EQ(toastText(second), QString()) << "the notice names the first window";
    penFailed(second, interfaces::ViewingTool::kHand);
    EXPECT_EQ(toastText(second), ui_text::kFailedToDisableAnnotationTryAgain);
    EXPECT_EQ(toastText(first), ui_text::kFailedToEnableAnnotationTryAgain) << "the first window's toast stays";

    inputBlocked(second);
    // Filling the placeholder with nothing leaves the fixed words in front of it, so the test need
    // not know what is put there. This relies on the placeholder standing at the end of the text.
    EXPECT_TRUE(toastText(second).startsWith(ui_text::kYouAreInViewMode1.arg(QString())))
        << toastText(second).toStdString();
    EXPECT_EQ(toastText(first), ui_text::kFailedToEnableAnnotationTryAgain) << "another window's key, not this one's";

    // This signal and the next carry no target window, unlike the two above.
    presenter_->viewing_pen_locked_signal_.emit(presenter_.get());
    EXPECT_EQ(toastText(first), ui_text::kTheHostDeviceIsLockedAnnotationIs);
    // This notice comes as an error box and not as a toast, so it is read through errorText.
    presenter_->viewing_pen_unavailable_signal_.emit(presenter_.get());
    EXPECT_TRUE(errorText(first).contains(ui_text::kTheHostDeviceIsNotSignedIn)) << errorText(first).toStdString();

    // A closed window hears no more of the session.
    delete second.data();
    // Closes the box left by the earlier notice, so that the last check can only find a new one.
    first->closeMessageWindow();
    inputBlocked(first);
    EXPECT_TRUE(toastText(first).startsWith(ui_text::kYouAreInViewMode1.arg(QString())));
    // As this signal names no window, emitting it now also shows that no connection still calls
    // into the deleted second window, while the first goes on hearing it.
    presenter_->viewing_pen_unavailable_signal_.emit(presenter_.get());
    EXPECT_TRUE(errorText(first).contains(ui_text::kTheHostDeviceIsNotSignedIn)) << errorText(first).toStdString();
}

}  // namespace
}  // namespace client_ui::video_ui

#include "client_core/video/presenter/video_report_adapter.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "shared/business/business_state/business_data_paths.h"

namespace client_ui::video_ui {
namespace {

// The prompt about an unconfigured privacy screen: its "Don't show again"
// keeps it from coming back for this device.
TEST_F(SessionNoticeTest, ThePrivacyPromptsButtonSuppressesItForTheDevice) {
    // Supplies the config store in which the button's choice is kept and looked up below.
    content_test::TestClientCore core("orvo-privacy-prompt-");
    VideoMainWindow* window = openWindow();
    window->showPrivacyScreenNotSetPrompt();
    ui_kit::ToastWidget* toast = window->currentToast();
    ASSERT_NE(toast, nullptr);
    QPushButton* button = toast->actionButton();
    ASSERT_NE(button, nullptr);
    // The button is not visible at once, and the click below is meant for a button the user can
    // see.
    ASSERT_TRUE(kit_test::waitUntil([&] { return button->isVisible(); }));
    EXPECT_EQ(button->text(), ui_text::kDontShowAgain);
    EXPECT_EQ(toast->toastType(), ui_kit::ToastType::kWithBtn);
    ASSERT_NE(toast->hideTimer(), nullptr);
    EXPECT_EQ(toast->hideTimer()->interval(), 5000) << "the prompt stays five seconds";
    // The state before the click, without which the later check could pass on a suppression that
    // was already there.
    EXPECT_FALSE(core.configStore()->privacyScreenPrompts().isSuppressed("dev-1"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(
        kit_test::waitUntil([&] { return core.configStore()->privacyScreenPrompts().isSuppressed("dev-1"); }));
    // The suppression is kept by device id, so another device still gets its prompt.
    EXPECT_FALSE(core.configStore()->privacyScreenPrompts().isSuppressed("dev-2"));
}

TEST_F(SessionNoticeTest, TheSessionEndReportNamesThisClientsVersion) {
    VideoMainWindow* window = openWindow();
    std::vector<client_core::video::VideoReportEvent> events;
    window->videoWidget()->setReportCallback(
        [&](const client_core::video::VideoReportEvent& e) { events.push_back(e); });
    window->videoWidget()->stopRenderSurface();
    // Searched by name, so other events reported on the way do not disturb the test. There is no
    // wait: the report is made during stopRenderSurface().
    const auto end =
        std::find_if(events.begin(), events.end(), [](const auto& e) { return e.name == "event_control_end"; });
    ASSERT_NE(end, events.end());
    const auto state = std::find_if(end->fields.begin(), end->fields.end(),
                                    [](const auto& field) { return field.first == "state_string"; });
    ASSERT_NE(state, end->fields.end());
    // std::get throws if the field holds another type than a string, which fails the test as well.
    EXPECT_EQ(std::get<std::string>(state->second), shared::business_state::getAppVersion());
    // The comparison above would also pass if getAppVersion() itself returned this fixed text, so
    // it is ruled out separately.
    EXPECT_NE(std::get<std::string>(state->second), "V5.0.42");
}

}  // namespace
}  // namespace client_ui::video_ui
