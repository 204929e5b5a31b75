// The content window's answers to what the controlled side reports and its
// questions before the screen layout changes, in a real session window over
// a recording peer: each box checked against the presenter calls its
// answer makes.
#include "client_ui/shell/features/video_ui/menus/new_menu_method_object.h"
#include "client_ui/shell/features/video_ui/mini_window/desktop_status_toast.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/title_bar/title_section_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/title_tool_widget.h"
#include "client_ui/shell/features/video_ui/title_bar/video_content_title.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/svg_icon_check_box.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "shared/business/feature/feature_ability_config.h"
#include "utils/log/log_test_util.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace client_ui::video_ui {
namespace {

// A stream that takes true colour without HDR and HDR without true colour.
std::string streamCapability() {
    // The two candidates differ only in chroma sampling and bit depth: (3, false) gives chroma 3
    // with 8 bits, (1, true) gives chroma 1 with 10 bits. As none has both, turning one mode on
    // has to turn the other off.
    const auto candidate = [](int chroma, bool hdr) {
        return "{\"chroma_sampling\":" + std::to_string(chroma) + ",\"max_frame_quality\":4,\"result\":0," +
               "\"bit_depth\":" + (hdr ? "10" : "8") + ",\"video_codec\":2,\"max_width\":3840,\"max_height\":2160}";
    };
    return "{\"frame_quality_capability\":[" + candidate(3, false) + "," + candidate(1, true) + "]}";
}

// Adds the peer's starting abilities and helpers to find what is on the screen. The helpers look
// everything up anew on each call, since boxes and toasts come and go during a test. Two screens
// are set up, and the tests address them as 1 and 2, using numbers such as 7 or 42 for a screen
// that is not shown.
class ContentPromptsTest : public content_test::ContentSessionTest {
protected:
    ContentPromptsTest() {
        setup_.controlledVersion = "4.1.0.0";
        setup_.screens = 2;
    }
    // This is the peer that tests start from. Those that need another version or capture setting
    // replace it later through setControlledVersion and setPeerFlags.
    void prepareModel() override {
        qz_pb::FeatureFlag flags;
        flags.set_ff_capture_setting(6);
        peer_->setPeerFlags(flags);
        model_->parseStreamCapability(streamCapability());
    }

    // The question box over the window, or null.
    VideoQuestionMessageBox* questionBox() const {
        // An answered box can still be found for a moment, so tests wait for null before they open
        // the next one. Otherwise they could pick up the old box.
        VideoMessageFrame* frame = window_->messageWindow();
        return frame ? frame->findChild<VideoQuestionMessageBox*>() : nullptr;
    }
    // A picture of the screen once the box over the window is up.
    void shootBox(const char* name) {
        // Without the variable this does nothing, so an ordinary run neither waits nor writes
        // pictures. A failed ASSERT here leaves only this helper, not the test that called it.
        if (qEnvironmentVariableIsEmpty("ORVO_SHOT_DIR")) return;
        VideoMessageFrame* frame = window_->messageWindow();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        QTest::qWait(100);
        content_test::shootScreen(name);
    }
    // An empty string stands for no box as well as for no title label, which lets a wait loop poll
    // this while one box replaces another.
    QString boxTitle() const {
        VideoQuestionMessageBox* box = questionBox();
        auto* title = box ? box->findChild<ui_kit::ThemedLabel*>("titleLabel") : nullptr;
        return title ? title->text() : QString();
    }
    // Null without a box, so tests assert questionBox() before they use the result.
    QPushButton* button(const char* name) const {
        VideoQuestionMessageBox* box = questionBox();
        return box ? box->findChild<QPushButton*>(name) : nullptr;
    }
    // The last message to the peer asks for a super screen the size of the
    // screen the window is on, in pixels and in its own orientation (the
    // test display is wider than high).
    void expectSuperScreenOfTheLocalSize() const {
        // Size times pixel ratio gives physical pixels: 1920 x 1080 at ratio 2 is expected as 3840
        // x 2160. Insisting on a wide display makes swapped width and height show up as a
        // mismatch.
        const QSize local = content_->screen()->size() * content_->screen()->devicePixelRatio();
        ASSERT_GT(local.width(), local.height());
        ASSERT_FALSE(peer_->messages.empty());
        // Only the last message is looked at, so call this right after the click, before anything
        // else is sent to the peer.
        ASSERT_TRUE(peer_->messages.back().rpc_request().has_enter_super_screen_req());
        const auto& sent = peer_->messages.back().rpc_request().enter_super_screen_req().resolution();
        EXPECT_EQ(sent.width(), local.width());
        EXPECT_EQ(sent.height(), local.height());
    }
    // A hidden toast counts as no toast. Closing the old one first is therefore enough to tell a
    // new report from a leftover.
    QString toastText() const {
        ui_kit::ToastWidget* toast = content_->toast();
        return toast && toast->isVisible() ? toast->textLabel()->text() : QString();
    }
};

TEST_F(ContentPromptsTest, VirtualDisplayAnswersAreTakenOncePerPendingSequence) {
    // The answer carries its sequence number and one entry: a key and a JSON text with the error
    // code. The tests use key -5 for the universal screen and -6 for true colour.
    VideoContentWindow::VirtualDisplayResponse response{7, {{-5, R"({"error_code":0})"}}};
    content_->onVirtualDisplayResponse(response);  // never asked for
    EXPECT_EQ(content_->toast(), nullptr);

    // Adding the same number twice must still leave one entry. If the two were counted, 7 would
    // remain pending after the first answer and the repeated one would be taken again.
    content_->addPendingVirtualDisplaySeq(7);
    content_->addPendingVirtualDisplaySeq(7);
    EXPECT_TRUE(content_->isVirtualDisplaySeqPending(7));
    content_->onVirtualDisplayResponse(response);
    EXPECT_EQ(toastText(), ui_text::kUniversalScreenCreatedSuccessfullyOtherDisplaysOn);
    EXPECT_FALSE(content_->isVirtualDisplaySeqPending(7)) << "one entry, consumed once";

    // A repeated answer, and a code outside 32 bits, show nothing new.
    content_->toast()->closeToast();
    content_->onVirtualDisplayResponse(response);
    // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would become 0, the success code,
    // and a success toast would appear.
    content_->addPendingVirtualDisplaySeq(8);
    content_->onVirtualDisplayResponse({8, {{-5, R"({"error_code":4294967296})"}}});
    EXPECT_TRUE(toastText().isEmpty());

    // An ordinary failure code still gets through afterwards, so the silence above came from the
    // answers themselves and not from a window that had stopped listening.
    content_->addPendingVirtualDisplaySeq(9);
    content_->onVirtualDisplayResponse({9, {{-5, R"({"error_code":12})"}}});
    EXPECT_EQ(toastText(), ui_text::kFailedToCreateUniversalScreenErrorCode.arg(12));
}

// Codes 0 to 5 each have their toast and colour state; a code past them
// shows nothing and leaves the state as it was.
TEST_F(ContentPromptsTest, TrueColourAnswersSetTheScreenState) {
    // The texts are held by pointer so that null can mark a code without a toast.
    struct Case {
        int code;
        bool trueColor;
        const QString* text;  // null: an unknown code
    };
    const Case cases[] = {{0, true, &ui_text::kTrueColorModeEnabled},
                          {5, false, &ui_text::kTrueColorModeDisabled},
                          {3, true, &ui_text::kTheSetImageQualityIsNotSupported},
                          {1, false, &ui_text::kTheHostDeviceDoesNotSupportTrue},
                          {2, false, &ui_text::kThisDeviceDoesNotSupportEnablingTrue},
                          {4, true, &ui_text::kCurrentImageQualityIsNotSupportedIn},
                          {6, true, nullptr},
                          {-1, false, nullptr}};
    uint64_t seq = 100;
    for (const Case& c : cases) {
        if (content_->toast()) content_->toast()->closeToast();
        // A known code starts from the opposite state, so it passes only if the answer really sets
        // it: code 0 expects true and starts at false. An unknown code starts from the expected
        // state and must leave it there, as 6 does with true.
        presenter_->screenState()->setTrueColor(c.text ? !c.trueColor : c.trueColor);
        // Each case needs a fresh number, because an answer is taken only while its number is
        // pending and uses it up.
        content_->addPendingVirtualDisplaySeq(++seq);
        content_->onVirtualDisplayResponse({seq, {{-6, QStringLiteral(R"({"error_code":%1})").arg(c.code).toStdString()}}});
        EXPECT_EQ(presenter_->isTrueColorOn(), c.trueColor) << c.code;
        EXPECT_EQ(toastText(), c.text ? *c.text : QString()) << c.code;
    }
}

// While an upgrade result waits for the peer's desktop, the refusals (1 to
// 4) wait too; the answers that switch true colour on (0) or off (5) do not.
TEST_F(ContentPromptsTest, TrueColourRefusalsWaitWhileAnUpgradeResultIsHeld) {
    // With the peer's interface reported as not ready, the upgrade result is held instead of
    // shown. The assertion makes sure of that, since without a held result the refusals would show
    // their toasts.
    model_->onClientUiReadyState(false);
    presenter_->onControlledVersionResult({1, "UpdateRemind", "4.50.0.0"});
    ASSERT_TRUE(presenter_->hasPendingControlledVersionResult());
    struct Case {
        int code;
        const QString* text;  // null: nothing shown, the state left as it was
        bool trueColor;
    };
    const Case cases[] = {{0, &ui_text::kTrueColorModeEnabled, true},
                          {1, nullptr, false},
                          {2, nullptr, false},
                          {3, nullptr, false},
                          {4, nullptr, false},
                          {5, &ui_text::kTrueColorModeDisabled, false}};
    uint64_t seq = 200;
    for (const Case& c : cases) {
        if (content_->toast()) content_->toast()->closeToast();
        // Every case starts at false, so codes 3 and 4 are told apart from the test above, where
        // they switch true colour on. For code 5 the state cannot change here and the toast is the
        // evidence.
        presenter_->screenState()->setTrueColor(false);
        content_->addPendingVirtualDisplaySeq(++seq);
        content_->onVirtualDisplayResponse({seq, {{-6, QStringLiteral(R"({"error_code":%1})").arg(c.code).toStdString()}}});
        EXPECT_EQ(presenter_->isTrueColorOn(), c.trueColor) << c.code;
        EXPECT_EQ(toastText(), c.text ? *c.text : QString()) << c.code;
    }
}

// The session menu's colour entries switch the shown screen between true
// and normal colour; its HDR entry carries the state it shows (0: off, so
// HDR goes on; 1: on, so it goes off); its super screen exit asks first.
TEST_F(ContentPromptsTest, TheSessionMenusColourAndHdrEntriesSwitchTheScreen) {
    NewMenuMethodObject menu(presenter_.get(), "dev-1", 1, 1, content_);
    // The entries are called by name, with a state and a text. invokeMethod returns false when no
    // method matches, so a renamed entry or changed parameter types fails at the ASSERT_TRUE.
    const auto choose = [&](const char* entry, int state, const QString& text) {
        return QMetaObject::invokeMethod(&menu, entry, Q_ARG(int, state), Q_ARG(QString, text));
    };
    // For this entry the text picks the mode; the state is 0 in both calls.
    ASSERT_TRUE(choose("changeColorSampling", 0, QStringLiteral("true_color")));
    EXPECT_TRUE(presenter_->isTrueColorOn());
    ASSERT_TRUE(choose("changeColorSampling", 0, QStringLiteral("normal_color")));
    EXPECT_FALSE(presenter_->isTrueColorOn());
    ASSERT_TRUE(choose("enableHDR", 0, QString()));
    EXPECT_TRUE(presenter_->isHdrOn());
    ASSERT_TRUE(choose("enableHDR", 1, QString()));
    EXPECT_FALSE(presenter_->isHdrOn());

    // Its entry to leave the super screen asks first.
    ASSERT_TRUE(choose("quitSuperScreen", 0, QString()));
    // This question is a VideoMessageBox, which has a type, and not the VideoQuestionMessageBox
    // that questionBox() looks for.
    VideoMessageFrame* frame = window_->messageWindow();
    auto* leave = frame ? frame->findChild<VideoMessageBox*>() : nullptr;
    ASSERT_NE(leave, nullptr) << "no question before leaving the super screen";
    EXPECT_EQ(leave->type(), MessageBoxHelper::kLeaveSuperScreen);
}

TEST_F(ContentPromptsTest, TrueColourAndHdrBoxesSwitchTheOtherModeOffFirst) {
    content_->askForTrueColor(42);  // not a shown screen
    EXPECT_EQ(questionBox(), nullptr);

    // HDR is set directly on the screen state to create the conflict. The box then has to resolve
    // it with one click that turns HDR off and true colour on.
    presenter_->screenState()->setHdr(true);
    content_->askForTrueColor(1);
    ASSERT_NE(questionBox(), nullptr);
    EXPECT_EQ(boxTitle(), ui_text::kFailedToEnableTrueColor);
    EXPECT_EQ(button("okBtn")->text(), ui_text::kDisableHDRAndEnableTrueColor);
    shootBox("prompt_true_color");
    QTest::mouseClick(button("okBtn"), Qt::LeftButton);
    EXPECT_FALSE(presenter_->isHdrOn());
    EXPECT_TRUE(presenter_->isTrueColorOn());
    EXPECT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; }));

    // The way back relies on the state left by the first half: true colour is on now, so asking
    // for HDR meets the opposite conflict.
    content_->askForHDR(1);
    ASSERT_NE(questionBox(), nullptr);
    EXPECT_EQ(button("okBtn")->text(), ui_text::kDisableTrueColorAndEnableHDR);
    QTest::mouseClick(button("okBtn"), Qt::LeftButton);
    EXPECT_FALSE(presenter_->isTrueColorOn());
    EXPECT_TRUE(presenter_->isHdrOn());
}

TEST_F(ContentPromptsTest, AFailedSuperScreenAfterAFrameRateChangeRestoresTheFrameRate) {
    // 30 with count 2 is the state to return to. Both numbers differ from the 120 and 4 passed
    // below, so a rollback that restores only one of them is noticed.
    presenter_->setFrameRateState(30, 2);
    content_->showFpsNotSupportSuperScreenMessageBox(1, 120, 4);
    ASSERT_NE(questionBox(), nullptr);
    EXPECT_EQ(boxTitle(), ui_text::kUnableToSwitchToTheSpecifiedFrame);
    shootBox("prompt_frame_rate");
    QTest::mouseClick(button("okBtn"), Qt::LeftButton);
    // The new rate applies as soon as the user confirms, before the peer has answered. That is why
    // the old one has to be remembered until the result arrives.
    EXPECT_EQ(presenter_->frameRate(), 120);
    EXPECT_TRUE(content_->frameRateRollbackPending());
    EXPECT_TRUE(content_->superScreenPending());
    EXPECT_TRUE(window_->superScreenFlag());
    expectSuperScreenOfTheLocalSize();

    // A result other than 0 is a failure: the rate goes back from 120 to 30, the count to 2, and
    // both waiting marks are cleared.
    content_->onSuperScreenEnterResult(3);
    EXPECT_EQ(presenter_->frameRate(), 30);
    EXPECT_EQ(presenter_->frameRateCount(), 2);
    EXPECT_FALSE(content_->frameRateRollbackPending());
    EXPECT_FALSE(content_->superScreenPending());
    EXPECT_EQ(toastText(), ui_text::kFailedToCreateSuperScreenErrorCode.arg(3));

    // Cancelling only reports the click: the frame rate stays.
    EXPECT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; }));
    content_->showFpsNotSupportSuperScreenMessageBox(1, 144, 5);
    ASSERT_NE(questionBox(), nullptr);
    QTest::mouseClick(button("cancelBtn"), Qt::LeftButton);
    EXPECT_EQ(presenter_->frameRate(), 30);
    EXPECT_FALSE(content_->superScreenPending());

    // A failure with no frame rate change waiting leaves the frame rate alone.
    content_->onSuperScreenEnterResult(4);
    EXPECT_EQ(presenter_->frameRate(), 30);
    EXPECT_EQ(presenter_->frameRateCount(), 2);
    EXPECT_EQ(toastText(), ui_text::kFailedToCreateSuperScreenErrorCode.arg(4));

    // A super screen entered keeps the new frame rate, and a later failure
    // has nothing to roll back.
    EXPECT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; }));
    // The third round confirms 144 and gets result 0, which drops the remembered rate. The failure
    // with code 5 that follows must leave 144 in place and not bring back 30.
    content_->showFpsNotSupportSuperScreenMessageBox(1, 144, 5);
    ASSERT_NE(questionBox(), nullptr);
    QTest::mouseClick(button("okBtn"), Qt::LeftButton);
    content_->onSuperScreenEnterResult(0);
    EXPECT_FALSE(content_->frameRateRollbackPending());
    content_->onSuperScreenEnterResult(5);
    EXPECT_EQ(presenter_->frameRate(), 144);
}

TEST_F(ContentPromptsTest, TheSuperScreenIsEnteredOrLeftOnlyWhenTheQuestionIsConfirmed) {
    // Cancelling must leave both marks untouched: the window's own flag and the content's wait for
    // a super screen.
    content_->showSwitchSuperScreenMessageBox(1);
    ASSERT_NE(questionBox(), nullptr);
    EXPECT_EQ(boxTitle(), ui_text::kAreYouSureYouWantToUse);
    QTest::mouseClick(button("cancelBtn"), Qt::LeftButton);
    EXPECT_FALSE(window_->superScreenFlag());
    EXPECT_FALSE(content_->superScreenPending());
    ASSERT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; }));

    content_->showSwitchSuperScreenMessageBox(7);
    EXPECT_EQ(questionBox(), nullptr) << "no question for a screen the window does not show";

    // Counted before the question opens, so the later comparison shows that at least one message
    // went out between here and the click.
    const size_t sent = sentCount();
    content_->showSwitchSuperScreenMessageBox(1);
    ASSERT_NE(questionBox(), nullptr);
    QTest::mouseClick(button("okBtn"), Qt::LeftButton);
    EXPECT_TRUE(window_->superScreenFlag());
    EXPECT_TRUE(content_->superScreenPending());
    EXPECT_GT(sentCount(), sent) << "the peer is asked for the super screen";
    expectSuperScreenOfTheLocalSize();
    ASSERT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; }));
    // The flag is lowered by hand, because leaving raises it as well and the checks below could
    // not tell a new change from this one.
    window_->setSuperScreenFlag(false);

    // Leaving asks with a box that can be told not to ask again: ticked and
    // confirmed, the next leave goes ahead at once.
    const auto leaveBox = [&]() -> VideoMessageBox* {
        // The type is checked too, so that another VideoMessageBox over the window is not mistaken
        // for the leave question.
        VideoMessageFrame* frame = window_->messageWindow();
        auto* box = frame ? frame->findChild<VideoMessageBox*>() : nullptr;
        return box && box->type() == MessageBoxHelper::kLeaveSuperScreen ? box : nullptr;
    };
    // The order matters. The unticked round comes first and must not store anything, which the
    // second round proves by getting its box again; after the ticked round no box comes up any
    // more.
    for (const bool tick : {false, true}) {
        SCOPED_TRACE(tick ? "ticked" : "not ticked");
        window_->setSuperScreenFlag(false);
        const size_t beforeLeave = sentCount();
        content_->showSuperScreenMessageBox(false, 1, 0, 0);
        ASSERT_NE(leaveBox(), nullptr);
        if (tick) {
            auto* never = leaveBox()->findChild<QWidget*>("checkAll");
            ASSERT_NE(never, nullptr);
            // The click goes to 8 pixels from the left at half height, where the tick mark is
            // expected, and not to the middle of the wide widget. The assertion after it catches a
            // click that missed.
            QTest::mouseClick(never, Qt::LeftButton, {}, QPoint(8, never->height() / 2));
            ASSERT_TRUE(leaveBox()->neverShowChecked());
        }
        QTest::mouseClick(leaveBox()->findChild<QPushButton*>("okBtn"), Qt::LeftButton);
        EXPECT_TRUE(window_->superScreenFlag());
        EXPECT_GT(sentCount(), beforeLeave) << "the peer is asked to leave";
        ASSERT_TRUE(kit_test::waitUntil([&] { return leaveBox() == nullptr; }));
    }
    window_->setSuperScreenFlag(false);
    // Third leave, with the choice stored: no box, but the flag is raised and the peer gets its
    // message just as after a click on the button.
    const size_t beforeUnasked = sentCount();
    content_->showSuperScreenMessageBox(false, 1, 0, 0);
    EXPECT_EQ(leaveBox(), nullptr) << "not asked again";
    EXPECT_TRUE(window_->superScreenFlag());
    EXPECT_GT(sentCount(), beforeUnasked);
}

// Once confirmed, the super screen is waited for until a screen list the peer
// applied holds it; a list it did not apply, or one without it, keeps waiting.
TEST_F(ContentPromptsTest, TheSuperScreenIsWaitedForUntilAnAppliedListHoldsIt) {
    content_->showSwitchSuperScreenMessageBox(1);
    ASSERT_NE(questionBox(), nullptr);
    QTest::mouseClick(button("okBtn"), Qt::LeftButton);
    ASSERT_TRUE(content_->superScreenPending());

    // Screen 1 is turned into a super screen by its flag and a size of 3840 x 1080. The same entry
    // is used in a refused and in an applied list, so only the first argument differs in its
    // effect.
    shared::streaming::ScreenSource super = content_test::remoteScreen(1);
    super.isSuperScreen = true;
    super.current.width = 3840;
    super.current.height = 1080;
    content_->onScreenListUpdated(false, {super});
    EXPECT_TRUE(content_->superScreenPending()) << "a list the peer did not apply";
    content_->onScreenListUpdated(true, {content_test::remoteScreen(1), content_test::remoteScreen(2)});
    EXPECT_TRUE(content_->superScreenPending()) << "no super screen in the list";
    // The super screen stands second in this list, behind an ordinary one, so a check of the first
    // entry alone would not end the wait.
    content_->onScreenListUpdated(true, {content_test::remoteScreen(2), super});
    EXPECT_FALSE(content_->superScreenPending());
}

TEST_F(ContentPromptsTest, AScaleThePeersSystemCannotTakeIsToldAsSuch) {
    // The report starts at the presenter and may need the event loop to reach the toast, hence the
    // wait. On a timeout the message prints what was shown instead.
    presenter_->showDpiScaleUnsupported(1, 2);
    EXPECT_TRUE(kit_test::waitUntil([&] { return toastText() == ui_text::kTheHostOSDoesNotSupportThese; }))
        << toastText().toStdString();
}

TEST_F(ContentPromptsTest, ALinuxPeerIsNeverOfferedTheSuperScreenForAResolution) {
    peer_->peerPlatform = 8;
    content_->showSuperScreenMessageBox(true, 1, 5120, 1440);
    ASSERT_NE(questionBox(), nullptr);
    // The title differs from the one used for a peer that may be offered the super screen, and the
    // box leaves only one button: there is nothing to choose, and OK just closes it.
    EXPECT_EQ(boxTitle(), ui_text::kUnableToSwitchToTheSpecifiedResolution2);
    // isVisibleTo asks whether the button would show along with its box, so the result does not
    // depend on the box itself being on the screen already.
    EXPECT_FALSE(button("cancelBtn")->isVisibleTo(questionBox()));
    QTest::mouseClick(button("okBtn"), Qt::LeftButton);
    EXPECT_FALSE(window_->superScreenFlag());
}

// A resolution the screen cannot show, confirmed: a peer that takes the
// super screen (a new enough version with the capture setting for it) is
// asked for it; another is shown as outdated instead, and the window does
// not go super.
TEST_F(ContentPromptsTest, AResolutionTheScreenCannotShowGoesSuperOnlyOnAPeerThatCan) {
    // The built-in feature table, whatever table an earlier test loaded.
    ASSERT_TRUE(shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault());
    struct Row {
        const char* version;
        int captureSetting;
        bool superScreen;
    };
    for (const Row& row : {Row{"4.1.0.0", 6, false}, Row{"4.30.0", 4, false}, Row{"4.30.0", 6, true}}) {
        SCOPED_TRACE(std::string(row.version) + " capture " + std::to_string(row.captureSetting));
        model_->setControlledVersion(row.version);
        qz_pb::FeatureFlag flags;
        flags.set_ff_capture_setting(row.captureSetting);
        peer_->setPeerFlags(flags);
        window_->setSuperScreenFlag(false);
        content_->showSuperScreenMessageBox(true, 1, 5120, 1440);
        ASSERT_NE(questionBox(), nullptr);
        ASSERT_EQ(boxTitle(), ui_text::kUnableToSwitchToTheSpecifiedResolution);
        // Counted once the box is up, so that only messages caused by the click are compared. For
        // the two refused rows the count must stay exactly the same.
        const size_t sent = sentCount();
        QTest::mouseClick(button("okBtn"), Qt::LeftButton);
        EXPECT_EQ(window_->superScreenFlag(), row.superScreen);
        EXPECT_EQ(sentCount() > sent, row.superScreen) << "whether the peer is asked for the resolution";
        if (row.superScreen) {
            EXPECT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; }));
        } else {
            // The outdated notice takes the place of the question, possibly a little later.
            // Waiting on the title works across the change, as it is empty while neither box is
            // there.
            EXPECT_TRUE(kit_test::waitUntil([&] { return boxTitle() == ui_text::kHostVersionOutdated; }))
                << "the outdated peer is not told: " << boxTitle().toStdString();
            // The notice is closed without an answer, so the next row starts with no box over the
            // window.
            window_->closeMessageWindow();
            EXPECT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; }));
        }
    }
}

TEST_F(ContentPromptsTest, PeerTextsAndStagesReachTheUserAsWritten) {
    // The peer's text contains markup on purpose. Both the plain text format and the unchanged
    // tags are checked, since a label left to detect rich text would show a bold word instead.
    content_->showPeerMessage(L"<b>bold</b> from the peer");
    ASSERT_NE(content_->toast(), nullptr);
    EXPECT_EQ(content_->toast()->textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(toastText(), QStringLiteral("<b>bold</b> from the peer"));

    // Until the first frame the surface's status card names the stage.
    DesktopStatusToast* status = content_->videoWidget()->statusToast();
    ASSERT_TRUE(status->isVisible());
    for (const auto& [stage, text] :
         {std::pair{4, ui_text::kOptimizingRoute}, std::pair{5, ui_text::kTransferring}}) {
        content_->showConnectStage(-1, stage);
        EXPECT_EQ(status->statusText(), text) << "stage " << stage;
    }
    // Neither stage 3 nor stage 9 may alter the card, so it still shows the text of stage 5, the
    // last one that has words of its own.
    content_->showConnectStage(-1, 3);  // logged only
    content_->showConnectStage(-1, 9);
    EXPECT_EQ(status->statusText(), ui_text::kTransferring);
    // A connection error that leaves the session open ends the wait; its
    // log line keeps the words that the log readers look for.
    orvo_test::StderrCapture log;
    // The capture has to exist before the call, or the log line would be missed. The card goes
    // away and the error is shown in the window's own toast, not in the one that toastText()
    // reads.
    content_->onConnectServerError(-1, 7);
    EXPECT_NE(log.finish().find("Ciritical error 7"), std::string::npos);
    EXPECT_FALSE(status->isVisible());
    ASSERT_NE(window_->currentToast(), nullptr);
    EXPECT_EQ(window_->currentToast()->textLabel()->text(), ui_text::kConnectionErrorErrorCode1.arg(7));

    content_->onRelayStateChanged(true, true, true);
    EXPECT_EQ(toastText(), ui_text::kSwitchedToSecureRelayConnection);
    content_->onRelayStateChanged(false, false, true);
    EXPECT_EQ(toastText(), ui_text::kTooManyRequestsPleaseWait);
}

// Each report of the session shows its own text as its own kind of toast
// for three seconds; the codes it does not know show nothing, and over a
// mini window the relay's changes stay quiet.
TEST_F(ContentPromptsTest, EachSessionReportShowsItsOwnToastForThreeSeconds) {
    // A row holds the call to make and what it must show. The kind is only compared for rows that
    // show a toast, so its value in the silent rows has no meaning.
    struct Row {
        const char* report;
        std::function<void()> make;
        const QString* text;  // null: no toast
        ui_kit::ToastType kind;
    };
    const Row rows[] = {
        {"session failed -9", [&] { content_->onVideoSessionFailed(-9); },
         &ui_text::kTheHostDeviceSessionChangedTheScreen, ui_kit::ToastType::kNoIcon},
        {"session failed -4", [&] { content_->onVideoSessionFailed(-4); },
         &ui_text::kTheControlledDevicesOSIsOutdatedForced, ui_kit::ToastType::kInfo},
        {"session failed -5", [&] { content_->onVideoSessionFailed(-5); }, nullptr, ui_kit::ToastType::kNoIcon},
        {"capability 1", [&] { content_->onVideoCapabilityUnsupported(1); },
         &ui_text::kTheHostDeviceOSDoesNotSupport, ui_kit::ToastType::kCritical},
        {"capability 2", [&] { content_->onVideoCapabilityUnsupported(2); },
         &ui_text::kTheHostOSDoesNotSupportThese, ui_kit::ToastType::kCritical},
        {"capability 3", [&] { content_->onVideoCapabilityUnsupported(3); }, nullptr, ui_kit::ToastType::kNoIcon},
        {"relay switched", [&] { content_->onRelayStateChanged(true, true, false); },
         &ui_text::kSwitchedToSecureRelayConnection, ui_kit::ToastType::kInfo},
        {"relay switching", [&] { content_->onRelayStateChanged(true, false, true); },
         &ui_text::kSwitchingConnectionChannel, ui_kit::ToastType::kNoIcon},
        {"relay too frequent", [&] { content_->onRelayStateChanged(false, false, true); },
         &ui_text::kTooManyRequestsPleaseWait, ui_kit::ToastType::kNoIcon},
        {"relay unchanged", [&] { content_->onRelayStateChanged(false, false, false); }, nullptr,
         ui_kit::ToastType::kNoIcon},
        {"super screen made", [&] { content_->onSuperScreenEnterResult(0); },
         &ui_text::kSuperScreenCreatedSuccessfullyTheControlledDevices, ui_kit::ToastType::kInfo},
        {"peer message", [&] { content_->showPeerMessage(L"from the peer"); }, nullptr, ui_kit::ToastType::kInfo},
    };
    const QString peerText = QStringLiteral("from the peer");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.report);
        if (content_->toast()) content_->toast()->closeToast();
        row.make();
        // The peer's message is the one row whose words are no interface text, so its pointer is
        // null although a toast is expected. It is recognised by its name; changing that name in
        // the table means changing it here.
        const bool peer = std::string(row.report) == "peer message";
        if (!row.text && !peer) {
            EXPECT_TRUE(toastText().isEmpty()) << toastText().toStdString();
            continue;
        }
        ASSERT_NE(content_->toast(), nullptr);
        EXPECT_EQ(toastText(), peer ? peerText : *row.text);
        EXPECT_EQ(content_->toast()->toastType(), row.kind);
        ASSERT_NE(content_->toast()->hideTimer(), nullptr);
        // The interval is in milliseconds. Checking the timer spares the test from waiting three
        // seconds for each row.
        EXPECT_EQ(content_->toast()->hideTimer()->interval(), 3000);
        // Centred across the picture, 80 below its top.
        const ui_kit::ToastWidget* toast = content_->toast();
        // In a content 1000 wide, a toast 200 wide must stand at x = 500 - 100 = 400, y = 80.
        // Halves are cut separately, as integers.
        EXPECT_EQ(toast->pos(), QPoint(content_->width() / 2 - toast->width() / 2, 80));
    }

    content_->toast()->closeToast();
    // While overlays are hidden a toast could be kept back and shown later. So the test looks for
    // a pending one first, and then restores the overlays to see that none appears.
    content_->hideOverlaysForMiniMode();
    content_->onRelayStateChanged(true, true, false);
    EXPECT_FALSE(content_->hasPendingToast()) << "the relay's change over a mini window";
    content_->restoreOverlaysFromMiniMode();
    EXPECT_TRUE(toastText().isEmpty());
}

// A mini window has no room for the questions: none of them opens there. A
// virtual screen that could not be made says so with its code; code 0 is no
// failure.
TEST_F(ContentPromptsTest, NoQuestionOpensOverAMiniWindowAndAFailedVirtualScreenSaysItsCode) {
    content_->hideOverlaysForMiniMode();
    // Each ask would open a box in an ordinary window, with screen 1 being shown. Mini mode is
    // thus the only reason for the silence.
    const std::pair<const char*, std::function<void()>> asks[] = {
        {"true colour", [&] { content_->askForTrueColor(1); }},
        {"hdr", [&] { content_->askForHDR(1); }},
        {"super screen resolution", [&] { content_->showSuperScreenMessageBox(true, 1, 5120, 1440); }},
        {"leave super screen", [&] { content_->showSuperScreenMessageBox(false, 1, 0, 0); }},
        {"remove virtual screen", [&] { content_->showRemoveVirtualDisplayMessageBox(1, "Virtual"); }},
    };
    for (const auto& [name, ask] : asks) {
        ask();
        // Two places are checked because the question about removing a virtual screen is reached
        // through removalBox(), the others through the window's message frame.
        EXPECT_EQ(window_->messageWindow(), nullptr) << name;
        EXPECT_EQ(content_->removalBox(), nullptr) << name;
    }
    content_->restoreOverlaysFromMiniMode();

    // Code 0 goes first, while no toast is up, so that an empty text really means that nothing was
    // shown.
    content_->onCreateVirtualDisplayFailed(0);
    EXPECT_TRUE(toastText().isEmpty());
    content_->onCreateVirtualDisplayFailed(5);
    EXPECT_EQ(toastText(), ui_text::kFailedToCreateVirtualScreenErrorCode.arg(5));
    EXPECT_EQ(content_->toast()->toastType(), ui_kit::ToastType::kCritical);
}

TEST_F(ContentPromptsTest, ThePresentersReportsReachTheContentThroughTheSessionWindow) {
    // A relay switch the peer's version cannot take asks for its update.
    presenter_->setRelayMode(1, true);
    ASSERT_NE(questionBox(), nullptr);
    EXPECT_EQ(boxTitle(), ui_text::kHostVersionOutdated);
    EXPECT_FALSE(questionBox()->findChild<QWidget*>("iconLabel")->isHidden()) << "a missing feature shows the icon";
    EXPECT_EQ(button("okBtn")->text(), ui_text::kUpdateNow4);
    EXPECT_EQ(button("cancelBtn")->text(), ui_text::kLater3);

    // The request number must match the pending sequence 31, or the answer would be dropped like
    // one never asked for. The JSON text with the error code is the third part of the entry, after
    // the key and an empty string.
    RpcErrorCode answer;
    answer.requestId = 31;
    answer.errors.push_back({-5, "", R"({"error_code":0})"});
    content_->addPendingVirtualDisplaySeq(31);
    window_->onVirtualDisplayCreateError(answer);
    EXPECT_EQ(toastText(), ui_text::kUniversalScreenCreatedSuccessfullyOtherDisplaysOn);
}

TEST_F(ContentPromptsTest, ThePeersNoticesReachTheUserThroughTheSessionWindow) {
    // The calls go through the interface pointer, so they check the session window's passing on of
    // reports and not just the content's handling of them.
    interfaces::IVideoWindow* session = window_;
    struct Case {
        const char* name;
        std::function<void()> report;
        const QString* shown;
    };
    const Case cases[] = {
        {"os too old", [&] { session->showCapabilityUnsupported(1); }, &ui_text::kTheHostDeviceOSDoesNotSupport},
        {"os lacks features", [&] { session->showCapabilityUnsupported(2); }, &ui_text::kTheHostOSDoesNotSupportThese},
        {"relay switching", [&] { session->showRelaySwitchState(true, false, false); },
         &ui_text::kSwitchingConnectionChannel},
        {"super screen made", [&] { session->onEnterSuperScreenResult(0); },
         &ui_text::kSuperScreenCreatedSuccessfullyTheControlledDevices},
        {"update package ready", [&] { session->onControlledUpdatePackageReady(); },
         &ui_text::kTheHostDeviceWillCompleteUpdatingAnd},
        {"session changed", [&] { session->showVideoSessionError(-1, -9, "moved"); },
         &ui_text::kTheHostDeviceSessionChangedTheScreen},
        {"forced screen failed", [&] { session->showVideoSessionError(-1, -4, ""); },
         &ui_text::kTheControlledDevicesOSIsOutdatedForced},
    };
    // Toasts are not closed between the cases. Each case names a different text, so the wait ends
    // only when the new report has replaced the words of the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.report();
        EXPECT_TRUE(kit_test::waitUntil([&] { return toastText() == *c.shown; })) << toastText().toStdString();
    }

    // The first argument false means leaving, as it does for the content's own question, and the
    // box is again of the typed kind.
    session->promptSuperScreen(false, 1, {});
    VideoMessageFrame* frame = window_->messageWindow();
    ASSERT_NE(frame, nullptr) << "leaving the universal screen asks first";
    auto* box = frame->findChild<VideoMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->findChild<ui_kit::ThemedLabel*>("titleLabel")->text(), ui_text::kExitUniversalScreen);
}

TEST_F(ContentPromptsTest, TheTitleBarNamesTheDeviceAndDrivesTheSessionWindow) {
    auto* title = window_->findChild<VideoContentTitle*>("VideoContentTitle");
    ASSERT_NE(title, nullptr);
    // The name is given with tags and must come back from the title bar with the same tags, as
    // text and not as markup.
    window_->applyDeviceName(L"<i>Lab</i> PC");
    EXPECT_EQ(title->titleSection()->titleText(), QStringLiteral("<i>Lab</i> PC"));
    // Two tabs, one for each screen set up in the fixture's constructor.
    EXPECT_EQ(title->tabCount(), 2);
    EXPECT_EQ(title->tabWidget(), window_->tabWidget());
    QTest::mouseClick(title->titleTool()->findChild<ui_kit::SvgPushButton*>("minBtn"), Qt::LeftButton);
    // Minimizing goes through the window system, so the state may change only some time after the
    // click.
    EXPECT_TRUE(kit_test::waitUntil([&] { return window_->isMinimized(); }));
}

TEST_F(ContentPromptsTest, FileTransferIsRefusedToRemoteAssistanceAndToATooOldPeer) {
    model_->setControlledVersion("1.0.0");
    content_->startFileTransfer();
    EXPECT_EQ(toastText(), ui_text::kTheControlledDeviceVersionIsOutdatedUpgrade);

    // A second window, built with 2 as its last argument, plays the remote assistance session. Its
    // toast is read from its own content, since toastText() only knows the fixture's.
    VideoMainWindow assist("dev-2", "Helper", 2);
    auto* assistContent = assist.findChild<VideoContentWindow*>("VideoContentWindow");
    ASSERT_NE(assistContent, nullptr);
    assistContent->startFileTransfer();
    ASSERT_NE(assistContent->toast(), nullptr);
    EXPECT_EQ(assistContent->toast()->textLabel()->text(), ui_text::kRemoteAssistDoesntSupportFileTransfer);
}

TEST_F(ContentPromptsTest, AForcedUpgradeIsAnsweredOnlyWithItsButtons) {
    // The fields are the result code, the kind of update and the version offered.
    VideoContentWindow::ControlledUpgradeResult result{1, "UpdateForce", "5.0.0"};
    content_->showControlledUpgradePrompt(result, true);
    ASSERT_NE(questionBox(), nullptr);
    EXPECT_EQ(button("cancelBtn")->text(), ui_text::kExitRemoteControl);
    shootBox("prompt_forced_upgrade");
    QTest::keyClick(window_->messageWindow(), Qt::Key_Escape);
    QTest::keyClick(window_->messageWindow(), Qt::Key_Return);
    // The pause gives a box that was wrongly dismissed by a key the time to go away. Checked at
    // once, it might still be found and the test would pass without reason.
    QTest::qWait(50);
    ASSERT_NE(questionBox(), nullptr) << "keys do not dismiss a forced update";
    QTest::mouseClick(button("okBtn"), Qt::LeftButton);
    EXPECT_TRUE(content_->upgradeTriggered());
}

TEST_F(ContentPromptsTest, ASecondUpgradeResultRestartsThePendingTimer) {
    VideoContentWindow::ControlledUpgradeResult first{1, "UpdateRemind", "5.0.0"};
    // A minute is far longer than the test runs, so neither timer fires and only their replacement
    // is observed.
    content_->startControlledUpgradePromptTimer(first, 60000);
    // The QPointer turns null when the timer is destroyed, which lets the test see the old one go
    // without touching freed memory.
    QPointer<QTimer> timer = content_->upgradePromptTimer();
    ASSERT_TRUE(timer && timer->isActive());
    content_->startControlledUpgradePromptTimer({1, "UpdateRemind", "5.0.1"}, 60000);
    EXPECT_NE(content_->upgradePromptTimer(), timer.data());
    EXPECT_TRUE(content_->upgradePromptTimer()->isActive());
    EXPECT_TRUE(kit_test::waitUntil([&] { return timer.isNull(); })) << "the old timer goes";
    // Sending the trigger stops the timer but keeps the object, so it can still be asked whether
    // it is active.
    content_->onReleaseTriggerSent();
    EXPECT_FALSE(content_->upgradePromptTimer()->isActive());
}

// The box that comes up once the delay has run out is the one of the
// update's kind: a reminder the user may put aside and keep the session, a
// forced update only to be taken or to leave the session.
TEST_F(ContentPromptsTest, TheBoxAfterTheDelayIsTheOneOfTheUpdatesKind) {
    struct Case {
        const char* type;
        const QString* cancel;
        bool forced;
    };
    // The forced case has to stay last. Its box is left open, because its cancel button would end
    // the session, and a case after it would find that old box.
    const Case cases[] = {{"UpdateRemind", &ui_text::kContinueRemoteControl, false},
                          {"UpdateForce", &ui_text::kExitRemoteControl, true}};
    for (const Case& c : cases) {
        // Even a delay of 0 is waited for, as the timer needs the event loop to run before the box
        // can open.
        content_->startControlledUpgradePromptTimer({1, c.type, "5.0.0"}, 0);
        ASSERT_TRUE(kit_test::waitUntil([&] { return questionBox() != nullptr; })) << c.type;
        EXPECT_EQ(boxTitle(), ui_text::kHostVersionOutdated2) << c.type;
        EXPECT_EQ(button("cancelBtn")->text(), *c.cancel) << c.type;
        if (c.forced) continue;
        QTest::mouseClick(button("cancelBtn"), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; })) << c.type;
        // Putting the reminder aside closes only the box; the window stays open and the video
        // keeps going.
        EXPECT_TRUE(window_->isVisible()) << c.type;
        EXPECT_FALSE(window_->videoStopped()) << c.type;
    }
}

TEST_F(ContentPromptsTest, LeavingAForcedUpdateEndsTheSession) {
    // Closing would otherwise delete the window, and the visibility check below would use a dead
    // pointer.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    content_->showControlledUpgradePrompt({1, "UpdateForce", "5.0.0"}, true);
    ASSERT_NE(questionBox(), nullptr);
    QTest::mouseClick(button("cancelBtn"), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window_->isVisible(); }));
    EXPECT_FALSE(content_->upgradeTriggered());
}

// The controlled side's answer to the update query: only a successful one
// naming a version asks the user, at once when the peer has told that its
// interface is ready.
TEST_F(ContentPromptsTest, OnlyAnUpdateResultNamingAVersionAsksTheUser) {
    model_->onClientUiReadyState(true);
    ASSERT_TRUE(presenter_->controlledUpgradeFlag());
    // Each of these results fails one condition: the first has code 0 with a version, the second
    // has code 1 with an empty version.
    for (const client_core::video::ControlledVersionResult& ignored :
         {client_core::video::ControlledVersionResult{0, "UpdateRemind", "5.0.0"},
          client_core::video::ControlledVersionResult{1, "UpdateRemind", ""}}) {
        window_->onControlledUpgradeResult(ignored);
        EXPECT_EQ(questionBox(), nullptr) << ignored.code << " " << ignored.version_name;
        // No timer either, which shows that the result was ignored and not merely put off until
        // later.
        EXPECT_EQ(content_->upgradePromptTimer(), nullptr);
    }
    // The box is checked without any wait: with the peer's interface ready, it must open within
    // the call.
    window_->onControlledUpgradeResult({1, "UpdateRemind", "5.0.0"});
    ASSERT_NE(questionBox(), nullptr);
    EXPECT_EQ(boxTitle(), ui_text::kHostVersionOutdated2);
    EXPECT_EQ(button("cancelBtn")->text(), ui_text::kContinueRemoteControl);
}

// The session menu's offer to update the controlled side: asked over the
// shown screen when its version can take it, refused with a toast otherwise.
TEST_F(ContentPromptsTest, TheUpdateOfferAsksOnlyAPeerThatCanUpdate) {
    int triggers = 0;
    // Counts how often the release trigger is raised, which is how the test sees that an answer
    // was passed on.
    struct Sink {
        int* count;
        void on() { ++*count; }
    } sink{&triggers};
    const auto slot = utils::makeSignalSlot<>(&sink, &Sink::on);
    model_->release_trigger_signal_.connect(slot);
    // Reads through questionBox() without a check, so call it only while a box is known to be
    // open.
    const auto contentText = [&] {
        auto* label = questionBox()->findChild<QLabel*>("contentLabel");
        return label ? label->text() : QString();
    };

    window_->offerControlledUpdate(7, true, false);
    EXPECT_EQ(questionBox(), nullptr) << "screen 7 is none of the window's";
    // With -1 no certain screen is named and the question still opens, whereas 7 names one the
    // window lacks and is turned down.
    window_->offerControlledUpdate(-1, true, false);
    ASSERT_NE(questionBox(), nullptr);
    EXPECT_EQ(boxTitle(), ui_text::kHostVersionOutdated);
    EXPECT_TRUE(contentText().contains(ui_text::kTheHostDeviceVersionDoesNotSupport2)) << contentText().toStdString();
    EXPECT_EQ(button("okBtn")->text(), ui_text::kUpdateNow4);
    QTest::mouseClick(button("okBtn"), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; }));
    EXPECT_EQ(triggers, 1) << "the update is asked for";

    // The second argument selects the wording: false gives a different explanation than true did
    // above. Cancelling raises the trigger as well, so the count goes from 1 to 2.
    window_->offerControlledUpdate(1, false, false);
    ASSERT_NE(questionBox(), nullptr);
    EXPECT_TRUE(contentText().contains(ui_text::kTheHostDeviceVersionDoesNotSupport)) << contentText().toStdString();
    QTest::mouseClick(button("cancelBtn"), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; }));
    EXPECT_EQ(triggers, 2) << "later is told to the peer too";

    model_->setControlledVersion("1.0.0");
    window_->offerControlledUpdate(-1, true, false);
    EXPECT_EQ(questionBox(), nullptr);
    EXPECT_EQ(toastText(), ui_text::kTheControlledDeviceVersionIsOutdatedUpgrade);
    // This variant is called directly after the plain offer was refused, to show that it does not
    // rely on its caller having looked at the version.
    window_->offerControlledUpdateChecked(-1, true, false);
    EXPECT_EQ(questionBox(), nullptr) << "the checked offer checks again";
    // The slot points to sink on this function's stack, so it is disconnected before sink goes out
    // of scope.
    model_->release_trigger_signal_.disconnect(slot);
}

TEST_F(ContentPromptsTest, QuittingFromTheSessionMenuAsksFirstAndNamesTheDeviceAsText) {
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    // The name holds all three characters that matter in HTML, to see that it is escaped before it
    // goes into the box's rich text.
    window_->setDeviceName("<b>Lab</b> & co");
    NewMenuMethodObject menu(presenter_.get(), "dev-1", 1, 1, content_);
    const auto chooseQuit = [&] {
        ASSERT_TRUE(QMetaObject::invokeMethod(&menu, "quitControl", Q_ARG(int, 0), Q_ARG(QString, QString())));
    };
    const auto typedBox = [&]() -> VideoMessageBox* {
        VideoMessageFrame* frame = window_->messageWindow();
        return frame ? frame->findChild<VideoMessageBox*>() : nullptr;
    };

    chooseQuit();
    ASSERT_NE(typedBox(), nullptr) << "the remote connection ends only once the user confirms";
    EXPECT_EQ(typedBox()->type(), MessageBoxHelper::kQuitControl);
    const QString text = typedBox()->findChild<ui_kit::HtmlLabel*>("contentLabel")->text();
    // In the label's source < must read &lt;, > must read &gt; and & must read &amp;, with the
    // square brackets around the name left as they are.
    EXPECT_TRUE(text.contains("[&lt;b&gt;Lab&lt;/b&gt; &amp; co]")) << text.toStdString();
    shootBox("prompt_quit_control");
    QTest::mouseClick(typedBox()->findChild<QPushButton*>("cancelBtn"), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !window_->isMessageBoxVisible(); }));
    // A session ending by mistake might do so only after the box has closed, so the test waits a
    // little before it checks that the window is still there.
    QTest::qWait(50);
    EXPECT_TRUE(window_->isVisible()) << "cancel keeps the session";
    EXPECT_FALSE(window_->videoStopped());

    // The second round answers the same question with OK. It also shows that a cancelled question
    // is asked again.
    chooseQuit();
    ASSERT_NE(typedBox(), nullptr);
    QTest::mouseClick(typedBox()->findChild<QPushButton*>("okBtn"), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window_->isVisible(); })) << "confirming ends the session";
    EXPECT_TRUE(window_->videoStopped());
}

TEST_F(ContentPromptsTest, RemovingAVirtualScreenRemembersNotToAskOnlyWhenConfirmed) {
    constexpr char kNoPrompt[] = "remove_virtual_display_no_prompt";
    // Opens the question, ticks the box for not asking again and presses the given button. The
    // ASSERTs inside end only this lambda, so the test goes on after a failure in it.
    const auto answer = [&](const char* button) {
        content_->showRemoveVirtualDisplayMessageBox(2, "Screen 2");
        // The frame is held by a QPointer, so the wait at the end can see it being destroyed after
        // the answer.
        QPointer<QWidget> frame = content_->removalBox();
        ASSERT_TRUE(frame) << "asked while the choice is not stored";
        auto* box = frame->findChild<ui_kit::CommandMessageBox*>();
        ASSERT_NE(box, nullptr);
        auto* neverAsk = box->findChild<ui_kit::SvgIconCheckBox*>();
        ASSERT_NE(neverAsk, nullptr);
        EXPECT_EQ(neverAsk->text(), ui_text::kDoNotShowAgain);
        QTest::mouseClick(neverAsk, Qt::LeftButton, {}, QPoint(8, neverAsk->height() / 2));
        ASSERT_TRUE(box->isCheckBoxChecked());
        QTest::mouseClick(box->findChild<QPushButton*>(button), Qt::LeftButton);
        ASSERT_TRUE(kit_test::waitUntil([&] { return frame.isNull(); }));
    };

    // Cancel has to be tried first: once OK has stored the choice, the question would not open
    // again and the lambda would fail at its first assertion.
    answer("cancelBtn");
    EXPECT_FALSE(presenter_->readDevicePreference(kNoPrompt)) << "a ticked box that is cancelled stores nothing";
    EXPECT_TRUE(presenter_->pendingVirtualDisplayDeletes().empty());
    EXPECT_EQ(window_->tabCount(), 2);

    answer("okBtn");
    EXPECT_TRUE(presenter_->readDevicePreference(kNoPrompt));
    // The removal of screen 2 is recorded as pending, and its tab is already gone, taking the
    // count from 2 to 1 with no answer from the peer in this test.
    EXPECT_EQ(presenter_->pendingVirtualDisplayDeletes().size(), 1u);
    EXPECT_EQ(window_->tabCount(), 1);
}

TEST_F(ContentPromptsTest, AnUpgradeReminderIsUsedUpOnlyByABoxTheUserSaw) {
    const VideoContentWindow::ControlledUpgradeResult remind{1, "UpdateRemind", "5.0.0"};
    // Only asks for the decision. Calling it does not use the reminder up, as the second check
    // below still gets true with no box shown in between.
    const auto reminderDue = [&] { return presenter_->controlledUpgradePromptDecision("UpdateRemind", "5.0.0").first; };
    ASSERT_TRUE(reminderDue());

    window_->hide();  // as the boss key hides every window of the client
    content_->showControlledUpgradePrompt(remind, false);
    EXPECT_EQ(questionBox(), nullptr);
    EXPECT_TRUE(reminderDue()) << "a box nobody saw keeps its reminder";

    window_->show();
    // The window must really be on the screen before the prompt is tried again, because the
    // reminder counts as used only when its box can be seen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    content_->showControlledUpgradePrompt(remind, false);
    ASSERT_NE(questionBox(), nullptr);
    EXPECT_EQ(button("cancelBtn")->text(), ui_text::kContinueRemoteControl);
    // The same kind and version are no longer due, now that the box has been shown, even though
    // the user has not answered it yet.
    EXPECT_FALSE(reminderDue()) << "one reminder per version";
}

}  // namespace
}  // namespace client_ui::video_ui
