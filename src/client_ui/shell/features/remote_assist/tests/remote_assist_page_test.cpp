// The remote-assistance page on a real display, over a stand-in home window:
// the view calls reach the content, the code prompt is replaced and closed
// as the presenter asks, the connection error box ends the attempt, and
// without a home window no box is shown and nothing breaks.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <functional>

#include <QPushButton>
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/all_device/tests/null_home_window.h"
#include "client_ui/shell/features/remote_assist/custom_verify_code_msg_box.h"
#include "client_ui/shell/features/remote_assist/password_input_widget.h"
#include "client_ui/shell/features/remote_assist/remote_assist_content.h"
#include "client_ui/shell/features/remote_assist/remote_assist_history_item.h"
#include "client_ui/shell/features/remote_assist/remote_assist_history_panel.h"
#include "client_ui/shell/features/remote_assist/remote_assist_page.h"
#include "client_ui/shell/features/remote_assist/remote_assist_smart_paste_widget.h"
#include "client_ui/shell/features/remote_assist/remote_assist_user_guide.h"
#include "client_ui/shell/features/remote_assist/remote_assist_waiting_widget.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "shared/reporting/tests/recorded_report_names.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "tests/support/qt_ui_delegate.h"

namespace client_ui::remote_assist {
namespace {

namespace core = client_core::remote_assist;

// Takes the place of the home window and writes down what the page asks of it, so that tests can
// check toasts and sign-in requests in order. Everything it does not override comes from
// NullHomeWindow.
class StandInHome : public home::testing::NullHomeWindow {
public:
    explicit StandInHome(QWidget* window) : window_(window) {}
    void showToast(const QString& text, int kind) override { toasts.append({text, kind}); }
    // Hands out the test's own window; openFrames looks for message frames among that window's
    // children.
    QWidget* pageView() const override { return window_; }
    // Both callbacks are dropped, so asking for the sign-in window does not sign anybody in. A
    // test that needs a sign-in reports it through the login model.
    void showLoginWindow(const QString& source, std::function<void()>, std::function<void()>) override {
        loginWindows.append(source);
    }

    QList<QPair<QString, int>> toasts;
    QStringList loginWindows;

private:
    QWidget* window_;
};

class RemoteAssistPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp before a page exists, so page_ stays null; TearDown still runs and
        // merely clears the delegate.
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        window_.resize(760, 700);
        page_ = new RemoteAssistPage(&window_, nullptr);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        // The global delegate now points at a member of this fixture, so TearDown must take it
        // back before the fixture is destroyed.
        home::setMainWindowDelegate(&home_);
    }
    void TearDown() override { home::setMainWindowDelegate(nullptr); }

    // Remote assistance on, its settings changeable, the id 987654321.
    static core::RemoteAssistSettingsViewData enabledWithId() {
        core::RemoteAssistSettingsViewData settings;
        settings.enabled = settings.settingsEnabled = settings.hasAssistId = true;
        settings.assistId = "987654321";
        return settings;
    }
    // Gives null when no child has both this name and this type, which is why callers assert the
    // result first.
    ui_kit::IconTextButton* verifyTypeButton() const {
        return page_->content()->findChild<ui_kit::IconTextButton*>(QStringLiteral("verifyTypeBtn"));
    }
    // Counts visible frames only, because a closed frame can remain a child of the window until it
    // is deleted.
    QList<ui_kit::GlobalMessageFrame*> openFrames() const {
        QList<ui_kit::GlobalMessageFrame*> open;
        for (auto* frame : window_.findChildren<ui_kit::GlobalMessageFrame*>()) {
            if (frame->isVisible()) open.append(frame);
        }
        return open;
    }
    bool frameShows(ui_kit::GlobalMessageFrame* frame, const QString& text) const {
        for (auto* label : frame->findChildren<QLabel*>()) {
            // Hidden labels are passed over, so a text counts as shown only if the user could see
            // it.
            if (!label->isVisible()) continue;
            // Rich-text labels carry the text escaped: markup from a peer shows as text.
            const bool rich = label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text());
            // In a rich-text label the searched text is escaped first, so it is found only if the
            // peer's markup was escaped as well; a plain label is searched for the text as it
            // stands.
            if (label->text().contains(rich ? text.toHtmlEscaped() : text)) return true;
        }
        return false;
    }
    void shot(const char* name) {
        const QByteArray dir = qgetenv("ORVO_SHOT_DIR");
        if (!dir.isEmpty()) window_.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QLatin1String(name)));
    }

    QWidget window_;
    // Declared after window_ because members are initialised in order and this one takes the
    // window's address.
    StandInHome home_{&window_};
    // Not owned here. A test that deletes the page itself sets this back to null.
    RemoteAssistPage* page_ = nullptr;
};

TEST_F(RemoteAssistPageTest, ViewCallsReachTheContent) {
    core::RemoteAssistSettingsViewData settings = enabledWithId();
    settings.verifyCode = "k2m9p4x7";
    page_->showRemoteAssistSettings(settings);
    page_->setPartnerIdText("123456789", false);
    page_->setConnectEnabled(true);
    // The nine digits are shown in groups of three, though the settings carry them without spaces.
    EXPECT_EQ(page_->findChild<QLabel*>(QStringLiteral("localIDLabel"))->text(), QStringLiteral("987 654 321"));
    EXPECT_EQ(page_->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), ui_text::kRemoteAssistance);
    // The page keeps its own size inside the larger 760 by 700 window.
    EXPECT_EQ(page_->size(), QSize(680, 632));
    shot("remote_assist_page.png");

    page_->setConnectLoading({});
    EXPECT_TRUE(page_->content()->isConnectLoading());
    // The end of a session must also clear the loading state that setConnectLoading put on the
    // connect button.
    page_->remoteControlFinish();
    EXPECT_FALSE(page_->content()->isConnectLoading());

    // A favourite's answer: saved, refused for this device, or failed.
    page_->showFavoriteResult({true, false});
    page_->showFavoriteResult({false, true});
    page_->showFavoriteResult({false, false});
    page_->showNetworkErrorToast();
    // Four calls must give exactly four toasts, and the size is asserted before they are indexed.
    // The success is of kind 1, the three failures of kind 3.
    ASSERT_EQ(home_.toasts.size(), 4);
    EXPECT_EQ(home_.toasts[0], qMakePair(ui_text::kFavoritedSuccessfully, 1));
    EXPECT_EQ(home_.toasts[1], qMakePair(ui_text::kCannotFavoriteThisDevice, 3));
    EXPECT_EQ(home_.toasts[2], qMakePair(ui_text::kFavoriteFailed, 3));
    EXPECT_EQ(home_.toasts[3], qMakePair(ui_text::kNetworkErrorPleaseCheckYourNetworkOr, 3));
}

// A new page tells its presenter it is shown: the guide, never seen, opens at
// its first step. A history row's start reaches the presenter and comes back
// as the partner's id in the entry.
TEST_F(RemoteAssistPageTest, ANewPageOpensTheGuideAndAHistoryStartFillsTheEntry) {
    // The guide does not have to exist as soon as the page is shown, so its creation is waited
    // for.
    ASSERT_TRUE(kit_test::waitUntil([&] { return page_->content()->userGuide() != nullptr; }));
    EXPECT_EQ(page_->content()->userGuide()->currentStep(), 0);
    // "remoteIdEdit" is a composite control; the text the user types sits in the QLineEdit inside
    // it.
    auto* entry = page_->content()->findChild<QWidget*>(QStringLiteral("remoteIdEdit"))->findChild<QLineEdit*>();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->text().isEmpty());
    // Emitting the content's signal does what a start from a history row does. The entry is read
    // right afterwards without waiting, so the whole way to the presenter and back must run within
    // this call.
    Q_EMIT page_->content()->sigHistoryStartRemoteAssistRequested(QStringLiteral("123456789"), QString(),
                                                                   QStringLiteral("pub-1"));
    EXPECT_EQ(entry->text(), QStringLiteral("123456789"));
}

TEST_F(RemoteAssistPageTest, ANewCodePromptReplacesTheOpenOne) {
    // With no prompt open, each of these three calls must do nothing and leave no frame behind.
    page_->showPasswordError();
    page_->closePasswordPrompt();
    page_->closePrompts();
    EXPECT_TRUE(openFrames().isEmpty()) << "nothing open, nothing done";

    page_->showPasswordPrompt({"123456789", "", false});
    // A QPointer turns null when the widget is deleted, which later proves that the first prompt
    // is gone and not merely hidden.
    QPointer<PasswordInputWidget> first = page_->passwordPrompt();
    ASSERT_TRUE(first);
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().size() == 1; }));
    page_->showPasswordPrompt({"123456789", "", true});
    // One open frame would not be enough, since that was already true before the replacement; the
    // first prompt must have been destroyed too.
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().size() == 1 && !first; }));
    PasswordInputWidget* second = page_->passwordPrompt();
    ASSERT_NE(second, nullptr);
    // The third field was true this time, and the prompt's height is what shows that it opened in
    // its error state.
    EXPECT_EQ(second->height(), 284) << "shown in its error state at once";
    shot("remote_assist_page_password_prompt.png");

    // The key goes straight to the frame, so the result does not depend on which widget has the
    // focus.
    QTest::keyEvent(QTest::Press, openFrames().first(), Qt::Key_Escape);
    EXPECT_EQ(openFrames().size(), 1) << "Escape does not close the prompt";
    page_->closePrompts();
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().isEmpty(); }));
    // The page's pointer to the prompt may clear later than the frame disappears, so it gets a
    // wait of its own.
    EXPECT_TRUE(kit_test::waitUntil([&] { return page_->passwordPrompt() == nullptr; }));
}

TEST_F(RemoteAssistPageTest, WaitingBoxIsReplacedAndItsCancelClosesIt) {
    page_->showWaitingPrompt("123456789");
    QPointer<RemoteAssistWaitingWidget> first = page_->waitingBox();
    ASSERT_TRUE(first);
    page_->showPasswordPrompt({"123456789", "", false});
    // Opening the code prompt must not close the waiting box: a new prompt replaces one of its own
    // sort, so two frames are expected.
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().size() == 2; }))
        << "code prompt and waiting box together";
    page_->closePasswordPrompt();
    page_->showWaitingPrompt("123456789");
    // Of the three frames opened so far, the code prompt and the first waiting box must be gone,
    // leaving the second waiting box.
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().size() == 1 && !first; }));
    auto* notice = page_->waitingBox()->findChild<QLabel*>(QStringLiteral("noticeLabel"));
    EXPECT_EQ(notice->text(), ui_text::kWaitingForHost1ToApproveControl.arg(QStringLiteral("123 456 789")));
    shot("remote_assist_page_waiting.png");

    // The spy is set on the replacement box, and before the click, because the box closes as a
    // result of it.
    QSignalSpy cancelled(page_->waitingBox(), &RemoteAssistWaitingWidget::sigCancelRemoteControl);
    QTest::mouseClick(page_->waitingBox()->findChild<QPushButton*>(QStringLiteral("cancelBtn")), Qt::LeftButton);
    ASSERT_EQ(cancelled.count(), 1);
    // The signal carries the id without spaces although the notice displays it as "123 456 789".
    EXPECT_EQ(cancelled[0][0].toString(), QStringLiteral("123456789"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().isEmpty(); }));
}

TEST_F(RemoteAssistPageTest, ConnectErrorTextsAndClosingEndsTheAttempt) {
    // Each error holds the partner id, a message and a kind. Without a message the kind chooses
    // the texts: 2 declined, 0 network, 1 a wrong id. A message given is shown as it is, and an
    // empty title in the table means that the title is not compared.
    const struct {
        core::RemoteAssistConnectErrorData error;
        QString title;
        QString content;
    } cases[] = {
        {{"123456789", L"", 2},
         ui_text::kUnableToInitiateRemoteAssistance2,
         ui_text::kHost1DeclinedTheRemoteControlRequest.arg(QStringLiteral("123 456 789"))},
        {{"123456789", L"", 0}, ui_text::kUnableToInitiateRemoteAssistance, ui_text::kPleaseCheckTheNetworkStatusOrTry},
        {{"123456789", L"<b>relay</b> down", 0}, QString(), QStringLiteral("<b>relay</b> down")},
        {{"1", L"", 1}, ui_text::kRemoteFailed, ui_text::kDeviceIDIsIncorrectOrDoesNot},
    };
    for (const auto& c : cases) {
        page_->setConnectLoading({});
        // Both prompts are opened on purpose, so that the single frame expected below proves that
        // the error box closed the two of them.
        page_->showPasswordPrompt({"123456789", "", false});
        page_->showWaitingPrompt("123456789");
        page_->showConnectError(c.error);
        ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().size() == 1; })) << c.content.toStdString();
        ui_kit::GlobalMessageFrame* frame = openFrames().first();
        if (!c.title.isEmpty()) { EXPECT_TRUE(frameShows(frame, c.title)) << c.title.toStdString(); }
        // For the row with markup in its message, this passes only if the tags show up as literal
        // text.
        EXPECT_TRUE(frameShows(frame, c.content)) << c.content.toStdString();
        if (c.error.kind == 2) shot("remote_assist_page_declined.png");
        // While the error box is open the attempt still counts as running; closing the box is what
        // ends it.
        EXPECT_TRUE(page_->content()->isConnectLoading());
        frame->close();
        ASSERT_TRUE(kit_test::waitUntil([&] { return !page_->content()->isConnectLoading(); }))
            << "closing the error box ends the attempt";
    }
}

// A share link that could not be made: the home window's default error box.
TEST_F(RemoteAssistPageTest, OperationFailedShowsTheDefaultErrorBox) {
    page_->showOperationFailed();
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().size() == 1; }));
    ui_kit::GlobalMessageFrame* frame = openFrames().first();
    // The box is recognised by its two texts, since any other message would also be one open
    // frame.
    EXPECT_TRUE(frameShows(frame, ui_text::kOperationFailed));
    EXPECT_TRUE(frameShows(frame, ui_text::kPleaseCheckTheNetworkStatusOrTry));
    frame->close();
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().isEmpty(); }));
}

// The page's own controls reach its presenter (here one without models,
// which answers as it does when orvo_server is out of reach).
TEST_F(RemoteAssistPageTest, ControlsReachThePresenter) {
    core::RemoteAssistSettingsViewData settings;
    // No assist id is set here, and that is what makes the switch's change fail in the first row.
    settings.enabled = settings.settingsEnabled = true;
    page_->showRemoteAssistSettings(settings);
    // act does what the user would do and reached is polled until it holds, because the answers
    // may arrive through the event loop.
    struct Row {
        const char* control;
        std::function<void()> act;
        std::function<bool()> reached;
    };
    auto* toggle = page_->findChild<ui_kit::ToggleSwitch*>(QStringLiteral("enableToggleSwitch"));
    ASSERT_NE(toggle, nullptr);
    // Remembered before the click, so that "put back" is measured against what the switch really
    // showed.
    const bool shownOn = toggle->value();
    const Row rows[] = {
        {"the switch, without an assist id: put back and the server named unreachable",
         [&] {
             const QPoint center = toggle->rect().center();
             // The real pointer is moved as well, and its arrival awaited, since the display may
             // apply the new position later than the call returns.
             QCursor::setPos(toggle->mapToGlobal(center));
             ASSERT_TRUE(kit_test::waitUntil([&] { return QCursor::pos() == toggle->mapToGlobal(center); }));
             QTest::mouseClick(toggle, Qt::LeftButton, {}, center);
         },
         [&] {
             // Waiting for the animation to end keeps a passing state from counting: the switch
             // must have come to rest on its old value with exactly one box open.
             return !toggle->isAnimating() && toggle->value() == shownOn && openFrames().size() == 1 &&
                    frameShows(openFrames().first(), ui_text::kCannotConnectToTheServerPleaseCheck);
         }},
        {"the code prompt's Cancel ends the attempt",
         [&] {
             // The rows share one page, so the box left open by the row before is closed first.
             for (auto* frame : openFrames()) frame->close();
             page_->setConnectLoading({});
             page_->showPasswordPrompt({"123456789", "", false});
             ASSERT_TRUE(kit_test::waitUntil([&] { return window_.findChild<PasswordInputWidget*>() != nullptr; }));
             // The button is looked up inside the prompt because other boxes name their cancel
             // button "cancelBtn" too.
             QTest::mouseClick(window_.findChild<PasswordInputWidget*>()->findChild<QPushButton*>(
                                   QStringLiteral("cancelBtn")),
                               Qt::LeftButton);
         },
         [&] { return !page_->content()->isConnectLoading(); }},
        {"clear history, confirmed: the presenter, without a history model, says the network failed",
         [&] {
             // One history entry is listed first, and the clear button is waited for until it can
             // be clicked.
             page_->showHistoryList({{"123456789", "pub-1", "", "Office", false}});
             auto* clear = page_->findChild<QWidget*>(QStringLiteral("historyClearBtn"));
             ASSERT_TRUE(kit_test::waitUntil([&] { return clear->isVisible(); }));
             QTest::mouseClick(clear, Qt::LeftButton, {}, QPoint(5, 5));
             ui_kit::CommandMessageBox* box = nullptr;
             ASSERT_TRUE(kit_test::waitUntil([&] {
                 // Looked up anew on each poll, because the confirmation box may appear only after
                 // the click has been handled.
                 box = window_.findChild<ui_kit::CommandMessageBox*>(QStringLiteral("clearHistoryBox"));
                 return box && box->isVisible();
             }));
             QTest::mouseClick(box->okButton(), Qt::LeftButton);
         },
         [&] {
             return !home_.toasts.isEmpty() &&
                    home_.toasts.back().first == ui_text::kNetworkErrorPleaseCheckYourNetworkOr;
         }},
        {"a history row's unfavourite: the presenter, without a history model, says the network failed",
         [&] {
             // The row before leaves this same toast text at the end of the list; without clearing
             // it, the check would pass before anything had happened.
             home_.toasts.clear();
             Q_EMIT page_->content()->sigUnfavoriteHistoryItemRequested(QStringLiteral("123456789"),
                                                                        QStringLiteral("pub-1"));
         },
         [&] {
             return !home_.toasts.isEmpty() &&
                    home_.toasts.back().first == ui_text::kNetworkErrorPleaseCheckYourNetworkOr;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        // An ASSERT inside act returns from that lambda only, so the loop goes on to poll the
        // row's result.
        row.act();
        EXPECT_TRUE(kit_test::waitUntil(row.reached));
    }
}

TEST_F(RemoteAssistPageTest, PageWithItsOwnPresenterWorksWithoutAClientCore) {
    // The scene host's constructor: a presenter of its own whose models are missing.
    auto* page = new RemoteAssistPage(&window_, static_cast<core::IRemoteAssistWindowHost*>(nullptr));
    page->show();
    QSignalSpy submitted(page->content(), &RemoteAssistContent::sigInputSubmitRequested);
    // The submit, the two starts and the close are passed to a page whose presenter has no models;
    // the test asks that all of them are survived.
    page->onInputSubmitRequested(QStringLiteral("123456789"), QString(), false);
    page->onStartRemoteAssistRequested(QString(), QStringLiteral("abcd1234"), false);
    page->applyStartRequest(QStringLiteral("123456789"), QString(), false);
    page->closeContent();
    // closeContent removes this second page from the window, which leaves the fixture's page as
    // the only one.
    ASSERT_TRUE(kit_test::waitUntil([&] { return window_.findChildren<RemoteAssistPage*>().size() == 1; }));
}

TEST_F(RemoteAssistPageTest, LoginRequiredBoxAsksToSignIn) {
    int confirms = 0;
    for (const bool confirm : {false, true, true}) {
        page_->showRemoteAssistStartLoginRequired({"123456789", "", 0, 0, 1700000000});
        ASSERT_EQ(openFrames().size(), 1);
        auto* box = openFrames().at(0)->findChild<ui_kit::CommandMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(frameShows(openFrames().at(0), ui_text::kSignInToUseRemoteAssistance));
        EXPECT_TRUE(frameShows(openFrames().at(0), ui_text::kSignInToControlOtherDevicesUsing));
        EXPECT_EQ(box->okButton()->text(), ui_text::kLogIn);
        if (confirm) shot("remote_assist_login_required.png");
        QTest::mouseClick(confirm ? box->okButton() : box->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().isEmpty(); }));
        if (confirm) ++confirms;
        // The sign-in window may be asked for after the box has closed. On the cancelled pass the
        // counts already agree at 0, so this returns at once.
        kit_test::waitUntil([&] { return home_.loginWindows.size() == confirms; });
        EXPECT_EQ(home_.loginWindows.size(), confirms) << "confirming opens the sign-in window, cancelling does not";
        // Each request must also name "assistance" as its source.
        EXPECT_EQ(home_.loginWindows.count(QStringLiteral("assistance")), confirms);
    }
    // Two confirmed boxes would leave two waiters if the older were kept. Searching direct
    // children only counts those that belong to the page itself.
    EXPECT_EQ(
        page_->findChildren<QObject*>(QStringLiteral("remoteAssistSignInWaiter"), Qt::FindDirectChildrenOnly).size(), 1)
        << "a newer sign-in request replaces the older one: only the last start goes on after signing in";
    // Signing in never comes here (no client core): the page may go meanwhile.
    delete page_;
    page_ = nullptr;
    // Lets the event loop run, so that anything still queued for the deleted page would show
    // itself here.
    QTest::qWait(20);
}

// The start the box held back goes on once the user is signed in (not on a
// guest sign-in), and a user signed in already goes on at the confirm
// itself, without a sign-in window.
TEST_F(RemoteAssistPageTest, TheStartTheBoxHeldBackGoesOnOnceTheUserSignsIn) {
    // Declared before the core, which holds its address, so that it is destroyed after it.
    orvo_test::QtUiDelegate delegate;
    client_core::ClientCore core(&delegate);
    core.modelContext()->createModels();
    // Category 1 makes a user with a userId, category 2 a guest with a guestId. Both report
    // success, so the page has to look further than the success flag.
    const auto signIn = [&](int category) {
        shared::misc::user_login::UserLoginInfo info;
        info.loginType = 3;
        info.loginResultCategory = category;
        info.isLoginSuccess = true;
        info.userId = category == 1 ? "u1" : "";
        info.guestId = category == 2 ? "g1" : "";
        core.modelContext()->loginModel()->onUserLoginInfo(info);
    };
    // Opens the box for the same partner each time and confirms it. It returns once the box has
    // closed; what the confirm sets off may come later.
    const auto confirmBox = [&] {
        page_->showRemoteAssistStartLoginRequired({"123456789", "", 0, 0, QDateTime::currentSecsSinceEpoch()});
        ASSERT_EQ(openFrames().size(), 1);
        auto* box = openFrames().at(0)->findChild<ui_kit::CommandMessageBox*>();
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().isEmpty(); }));
    };
    // Counts the starts still held back for a sign-in: one while waiting, none once the start has
    // gone on.
    const auto waiters = [&] {
        return page_->findChildren<QObject*>(QStringLiteral("remoteAssistSignInWaiter"), Qt::FindDirectChildrenOnly)
            .size();
    };

    confirmBox();
    ASSERT_TRUE(kit_test::waitUntil([&] { return home_.loginWindows.size() == 1; }));
    EXPECT_FALSE(page_->content()->isConnectLoading()) << "nothing starts before the sign-in";
    signIn(2);
    QTest::qWait(20);  // the sign-in's answer is queued: a guest's must start nothing
    EXPECT_FALSE(page_->content()->isConnectLoading()) << "a guest sign-in";
    // The guest's sign-in must not use up the waiter, or the user's sign-in that follows would
    // start nothing.
    EXPECT_EQ(waiters(), 1);
    signIn(1);
    EXPECT_TRUE(kit_test::waitUntil([&] { return page_->content()->isConnectLoading(); }))
        << "the start did not go on after the sign-in";
    EXPECT_TRUE(kit_test::waitUntil([&] { return waiters() == 0; })) << "the start goes on once";

    // Ends the first attempt, so that a loading state seen after the next confirm can come only
    // from the second start.
    page_->remoteControlFinish();
    confirmBox();
    // Checked without waiting: for a signed-in user the start has to go on as part of the confirm.
    EXPECT_TRUE(page_->content()->isConnectLoading()) << "signed in already: the start goes on at the confirm";
    QTest::qWait(20);  // the sign-in window would be offered queued
    // The one request is from the first round, so the count must not have grown.
    EXPECT_EQ(home_.loginWindows.size(), 1) << "no sign-in window for a signed-in user";
    page_->remoteControlFinish();
}

TEST_F(RemoteAssistPageTest, WithoutAHomeWindowNothingIsShown) {
    // Takes the home window away after the page was built, so each call below has to cope with
    // finding none.
    home::setMainWindowDelegate(nullptr);
    // A code is given along with the id, so a prompt that did open would have something to submit
    // by itself.
    page_->showPasswordPrompt({"123456789", "abcd1234", false});
    EXPECT_EQ(page_->passwordPrompt(), nullptr);
    page_->showFavoriteResult({true, false});
    page_->setConnectLoading({});
    page_->showConnectError({"123456789", L"", 2});
    // Normally closing the error box ends the attempt. With no box to close, the page has to end
    // it directly.
    EXPECT_FALSE(page_->content()->isConnectLoading()) << "an error that cannot be shown still ends the attempt";
    page_->showServerUnreachable();
    QTest::qWait(600);  // past the prompt's auto-submit delay: nothing may run
    EXPECT_TRUE(openFrames().isEmpty());
    EXPECT_TRUE(home_.toasts.isEmpty());
}

// What the presenter tells the page shows on its content: the history's
// spinner and a tile's favourite mark, the settings greyed, the copied
// bubble, the copied share text, a partner started from the history in the
// id field, the smart-paste card and the partner the page is connected to.
TEST_F(RemoteAssistPageTest, PresenterCallsShowOnTheContent) {
    core::RemoteAssistSettingsViewData settings = enabledWithId();
    settings.verifyCode = "k2m9p4x7";
    page_->showRemoteAssistSettings(settings);
    page_->setPageAvailability({true, true});
    // One tile, not a favourite yet, gives the later favourite row something to change.
    page_->showHistoryList({{"123456789", "pub-1", "", "Office", false}});
    RemoteAssistContent* content = page_->content();
    auto* spinner = content->findChild<QWidget*>(QStringLiteral("historyLoadingSpinner"));
    auto* copyButton = content->findChild<QWidget*>(QStringLiteral("copyBtn"));
    auto* idField = content->findChild<ui_kit::LineEditWidget*>(QStringLiteral("remoteIdEdit"));
    ASSERT_TRUE(spinner && copyButton && idField);
    // Several widgets may carry this name, so the bubble counts as shown if one of them is
    // visible.
    const auto copiedBubbleShown = [&] {
        const auto bubbles = content->findChildren<QWidget*>(QStringLiteral("copyWidget"));
        return std::any_of(bubbles.begin(), bubbles.end(), [](QWidget* w) { return w->isVisible(); });
    };
    struct Row {
        const char* call;
        std::function<void()> tell;
        std::function<bool()> shown;
    };
    // The order matters: "history loaded", "settings usable again" and "copied bubble gone" each
    // undo the row before them, and so prove a change and not just a starting state.
    const Row rows[] = {
        {"history loading", [&] { page_->setHistoryLoading(true); }, [&] { return spinner->isVisible(); }},
        {"history loaded", [&] { page_->setHistoryLoading(false); }, [&] { return !spinner->isVisible(); }},
        {"a tile favourited",
         [&] {
             // The update names the same partner and device as the listed tile; 1 is the new
             // favourite mark.
             page_->updateHistoryItem({"123456789", "pub-1", 1});
         },
         [&] {
             // The size is tested before the first tile is read, and it also shows that the update
             // changed the tile without adding another.
             return content->historyPanel()->tiles().size() == 1 && content->historyPanel()->tiles()[0]->isFavorite();
         }},
        {"settings greyed", [&] { page_->setSettingsEnabled(false); }, [&] { return !copyButton->isEnabled(); }},
        {"settings usable again", [&] { page_->setSettingsEnabled(true); }, [&] { return copyButton->isEnabled(); }},
        {"copied", [&] { page_->showCopiedTip(); }, copiedBubbleShown},
        {"copied bubble gone", [&] { page_->hideCopiedTip(); }, [&] { return !copiedBubbleShown(); }},
        {"share text",
         [&] {
             page_->copyShareText({"987654321", "k2m9p4x7", "https://x.example/s", 0});
         },
         [&] { return QGuiApplication::clipboard()->text().contains(QStringLiteral("987654321")); }},
        {"started from the history",
         [&] {
             page_->startRemoteAssistFromHistory({"555666777", "abcd1234"});
         },
         [&] { return idField->text().remove(QLatin1Char(' ')) == QStringLiteral("555666777"); }},
        {"smart paste found a code",
         [&] {
             page_->showSmartPasteCard({1, "ab12cd34"});
         },
         [&] { return content->smartPasteCard()->isVisible(); }},
        {"connected partner",
         [&] {
             page_->setCurrentPartner({"123456789", ""});
         },
         [&] { return content->currentPartnerId() == QStringLiteral("123456789"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        row.tell();
        EXPECT_TRUE(kit_test::waitUntil(row.shown));
    }
}

// A code typed into the dialog and saved reaches the presenter, which
// reports the change.
TEST_F(RemoteAssistPageTest, ASavedCustomCodeReachesThePresenter) {
    // Created before the dialog is saved, so the report cannot be missed. The filter keeps just
    // the code-change event, so other reports do not disturb the count.
    shared::reporting::testing::RecordedReportNames reported(
        [](const shared::reporting::testing::ReportCall& call, std::vector<std::string>& out) {
            if (call.name == "event_code_change") out.push_back(call.name);
        });
    page_->showCustomVerifyCodeDialog({0, 1, true});
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().size() == 1; }));
    auto* box = openFrames().first()->findChild<CustomVerifyCodeMsgBox*>();
    ASSERT_NE(box, nullptr);
    auto* entry = box->findChild<QWidget*>(QStringLiteral("codeEdit"))->findChild<QLineEdit*>();
    ASSERT_NE(entry, nullptr);
    // Typed as key events, so the code passes through the entry's input handling, and Save must
    // have become enabled as a result.
    QTest::keyClicks(entry, QStringLiteral("abcd1234"));
    auto* save = box->findChild<QPushButton*>(QStringLiteral("saveBtn"));
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    // Exactly one name is expected: one save gives one report of the change.
    EXPECT_TRUE(kit_test::waitUntil([&] { return reported.names().size() == 1; }));
}

// The custom-code dialog is titled for setting or for changing the code;
// cancelling a change begun from the verification-type menu puts the menu
// button's text back, and the dialog's own close closes its window.
TEST_F(RemoteAssistPageTest, CustomCodeDialogTitleAndCancel) {
    core::RemoteAssistSettingsViewData settings = enabledWithId();
    page_->showRemoteAssistSettings(settings);
    ui_kit::IconTextButton* typeButton = verifyTypeButton();
    ASSERT_NE(typeButton, nullptr);
    // The label that belongs to the rendered type; a restore must bring back exactly this text.
    const QString shownType = typeButton->text();
    struct Case {
        int32_t mode;
        bool restoreOnCancel;
        QString title;
    };
    // Mode 0 sets a code and mode 1 changes one. Only the second asks for the button's text to be
    // restored on cancel, so the table covers both outcomes.
    for (const Case& c : {Case{0, false, ui_text::kSetCustomCode}, Case{1, true, ui_text::kChangeCustomCode}}) {
        SCOPED_TRACE(c.mode);
        // A text no method has, so a restored label cannot be mistaken for one that was left
        // alone.
        typeButton->setText(QStringLiteral("picked in the menu"));
        page_->showCustomVerifyCodeDialog({c.mode, 1, c.restoreOnCancel});
        ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().size() == 1; }));
        auto* box = openFrames().first()->findChild<CustomVerifyCodeMsgBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("titleLabel"))->text(), c.title);
        QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("cancelBtn")), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().isEmpty(); })) << "cancel closes the window";
        if (c.restoreOnCancel) {
            // The restore comes through the event loop and may follow the closing of the window,
            // hence a wait of its own.
            EXPECT_TRUE(kit_test::waitUntil([&] { return typeButton->text() == shownType; }))
                << typeButton->text().toStdString();
        } else {
            // The restore would be queued: let it run before looking.
            QCoreApplication::processEvents();
            EXPECT_EQ(typeButton->text(), QStringLiteral("picked in the menu")) << "no restore asked for";
        }
    }
}

// Escape closes the custom-code dialog as its cancel does: the method
// picked in the menu is taken back. A saved code keeps it.
TEST_F(RemoteAssistPageTest, EscapeOnTheCustomCodeDialogTakesThePickedMethodBack) {
    core::RemoteAssistSettingsViewData settings = enabledWithId();
    page_->showRemoteAssistSettings(settings);
    ui_kit::IconTextButton* typeButton = verifyTypeButton();
    ASSERT_NE(typeButton, nullptr);
    const QString shownType = typeButton->text();

    typeButton->setText(QStringLiteral("picked in the menu"));
    page_->showCustomVerifyCodeDialog({0, 1, true});
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().size() == 1; }));
    auto* box = openFrames().first()->findChild<CustomVerifyCodeMsgBox*>();
    ASSERT_NE(box, nullptr);
    // The key is sent to the dialog's box and not to the frame around it, so the box's own
    // handling of Escape is what gets tested.
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().isEmpty(); })) << "Escape closes the dialog";
    EXPECT_TRUE(kit_test::waitUntil([&] { return typeButton->text() == shownType; }))
        << typeButton->text().toStdString();

    // The first half put the label back, so the picked text is set again before the saving case.
    typeButton->setText(QStringLiteral("picked in the menu"));
    // Restore on cancel is asked for here as well, so a label that stays put shows that saving
    // does not count as a cancel.
    page_->showCustomVerifyCodeDialog({0, 1, true});
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().size() == 1; }));
    box = openFrames().first()->findChild<CustomVerifyCodeMsgBox*>();
    ASSERT_NE(box, nullptr);
    auto* entry = box->findChild<ui_kit::LineEditWidget*>();
    ASSERT_NE(entry, nullptr);
    // The code is put into the control directly, since this test is about what happens on saving
    // and not about typing.
    entry->setText(QStringLiteral("Road2024ab"));
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("saveBtn")), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return openFrames().isEmpty(); })) << "saving closes the dialog";
    QTest::qWait(50);  // queued restores would have run by now
    EXPECT_EQ(typeButton->text(), QStringLiteral("picked in the menu")) << "the next render relabels it";
}

}  // namespace
}  // namespace client_ui::remote_assist
