// Virtual screens from the session window over the real presenter and model
// and a recording peer that announces them: the add button asks the peer
// for a display, the peer's answer and its next screen list give the window
// a new tab; the limits and refusals show their notices; closing a virtual
// screen's tab asks the peer to remove the display.
#include "client_ui/shell/features/video_ui/tab_elements/tab_add_item.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"

#include <QLabel>
#include <QTimer>

namespace client_ui::video_ui {
namespace {

shared::streaming::ScreenSource physical(int32_t id) { return content_test::remoteScreen(id); }

shared::streaming::ScreenSource virtualScreen(int32_t id) {
    shared::streaming::ScreenSource s = content_test::remoteScreen(id);
    s.isVirtual = true;
    s.identity.displayName = L"Virtual " + std::to_wstring(id);
    return s;
}

class VirtualScreensTest : public content_test::ContentSessionTest {
protected:
    VirtualScreensTest() {
        setup_.screens = 0;
        setup_.followModel = true;
        setup_.controlledVersion = kVersion;
    }
    void SetUp() override {
        ContentSessionTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        announceCaptureLevel(5);
        window_->applyControlledVersion(kVersion);
        peerLists({physical(1)});
        tabs_ = window_->tabWidget();
        window_->activateWindow();
        ASSERT_TRUE(kit_test::waitUntil([&] { return window_->isActiveWindow(); }));
    }

    void announceCaptureLevel(int level) {
        qz_pb::FeatureFlag flags;
        flags.set_ff_capture_setting(level);
        flags.set_ff_private_screen(2);
        peer_->setPeerFlags(flags);
    }
    // The controlled side's screen report.
    void peerLists(std::vector<shared::streaming::ScreenSource> screens) {
        model_->onProtocolScreenInfo(ConnectionScreenInfo{std::move(screens), 1});
    }
    void peerAnswersCreate(int32_t code) {
        qz_pb::Message answer;
        answer.mutable_rpc_response()->mutable_response_header()->set_request_id(lastRequestSeq());
        answer.mutable_rpc_response()->mutable_create_virtual_display_rsp()->set_error_code(code);
        model_->onControlPbMessage(answer);
    }
    void peerAnswersRemove() {
        qz_pb::Message answer;
        answer.mutable_rpc_response()->mutable_response_header()->set_request_id(lastRequestSeq());
        answer.mutable_rpc_response()->mutable_remove_virtual_display_rsp()->set_error_code(0);
        model_->onControlPbMessage(answer);
    }
    int64_t lastRequestSeq() const { return peer_->messages.empty() ? 0 : peer_->messages.back().seq(); }
    int createRequests() const {
        return static_cast<int>(std::count_if(peer_->messages.begin(), peer_->messages.end(), [](const auto& m) {
            return m.has_rpc_request() && m.rpc_request().has_create_virtual_display_req();
        }));
    }
    const qz_pb::Message* lastRemoveRequest() const {
        for (auto it = peer_->messages.rbegin(); it != peer_->messages.rend(); ++it) {
            if (it->has_rpc_request() && it->rpc_request().has_remove_virtual_display_req()) return &*it;
        }
        return nullptr;
    }
    // Dispatched at once, so that a click that asks for nothing shows it;
    // on a button the user sees (drawn, or turning while it waits).
    void clickAdd() {
        TabAddItem* add = tabs_->addItem();
        ASSERT_TRUE(kit_test::waitUntil([&] { return add->isLoading() || !add->paintedImage().isEmpty(); }));
        QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    }
    bool addButtonDrawn() const {
        TabAddItem* add = tabs_->addItem();
        return kit_test::waitUntil([&] { return add->isVisible() && !add->paintedImage().isEmpty(); });
    }
    QString toastText() const {
        ui_kit::ToastWidget* toast = window_->currentToast();
        return toast && toast->textLabel() ? toast->textLabel()->text() : QString();
    }
    bool messageBoxShows(const QString& text) const {
        if (!window_->isMessageBoxVisible() || !window_->messageWindow()) return false;
        const auto labels = window_->messageWindow()->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text().contains(text); });
    }
    static constexpr const char* kVersion = "4.40.0";
    TabWidget* tabs_ = nullptr;
};

TEST_F(VirtualScreensTest, AnAddedScreenArrivesAsTheCurrentTabAndItsTabCloseAsksThePeerToRemoveIt) {
    ASSERT_TRUE(addButtonDrawn()) << "the peer offers them";
    clickAdd();
    ASSERT_TRUE(kit_test::waitUntil([&] { return createRequests() == 1; }));
    const auto& request = peer_->messages.back().rpc_request().create_virtual_display_req();
    ASSERT_EQ(request.local_resolution_size(), 1);
    EXPECT_EQ(QSize(request.local_resolution(0).width(), request.local_resolution(0).height()),
              window_->screen()->size() * window_->screen()->devicePixelRatio())
        << "the size of the local screen that shows the window";
    EXPECT_TRUE(tabs_->addItem()->isLoading());
    EXPECT_EQ(window_->pendingVirtualDisplayCount(), 2) << "the answer and the screen to come";
    clickAdd();
    EXPECT_EQ(createRequests(), 1) << "one request at a time";

    peerAnswersCreate(0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !tabs_->addItem()->isLoading(); }));
    EXPECT_EQ(window_->pendingVirtualDisplayCount(), 1) << "the screen is still to come";
    EXPECT_EQ(tabs_->tabCount(), 1) << "the screen comes with the next list";
    peerLists({physical(1), virtualScreen(2)});
    ASSERT_EQ(tabs_->tabCount(), 2);
    EXPECT_EQ(window_->currentScreenId(), 2);
    EXPECT_EQ(content_->currentScreenId(), 2) << "the new screen is shown";
    EXPECT_EQ(window_->pendingVirtualDisplayCount(), 0);
    window_->consumePendingVirtualDisplay();
    EXPECT_EQ(window_->pendingVirtualDisplayCount(), 0) << "nothing pending stays nothing";
    QTest::qWait(100);
    content_test::shootScreen("virtual_screen_tab");

    // Closing the virtual tab asks first, then the peer; a list sent before
    // the peer removed the display does not bring the tab back.
    TabItem* virtualTab = tabs_->itemAt(tabs_->indexOf(2));
    ASSERT_TRUE(kit_test::waitUntil([&] { return virtualTab->closeX() >= 0; }));
    EXPECT_FALSE(tabs_->itemAt(tabs_->indexOf(1))->isClosable()) << "a monitor of the remote machine";
    QTest::mouseClick(virtualTab, Qt::LeftButton, {}, QPoint(virtualTab->closeX() + 12, 20));
    EXPECT_EQ(tabs_->tabCount(), 2) << "the tab stays while the user is asked";
    ASSERT_NE(content_->removalBox(), nullptr);
    auto* box = content_->removalBox()->findChild<ui_kit::CommandMessageBox*>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->okButton(), Qt::LeftButton);
    const qz_pb::Message* removal = lastRemoveRequest();
    ASSERT_NE(removal, nullptr);
    ASSERT_EQ(removal->rpc_request().remove_virtual_display_req().screen_id_size(), 1);
    EXPECT_EQ(removal->rpc_request().remove_virtual_display_req().screen_id(0), 2);
    EXPECT_EQ(tabs_->indexOf(2), -1);
    EXPECT_EQ(window_->currentScreenId(), 1);
    peerLists({physical(1), virtualScreen(2)});
    EXPECT_EQ(tabs_->indexOf(2), -1) << "the display is on its way out";

    peerAnswersRemove();
    ASSERT_TRUE(kit_test::waitUntil([&] { return presenter_->pendingVirtualDisplayDeletes().empty(); }));
    peerLists({physical(1)});
    EXPECT_EQ(tabs_->tabCount(), 1);
    QTest::qWait(50);
    EXPECT_TRUE(window_->isVisible()) << "the session goes on with its monitor";
}

TEST_F(VirtualScreensTest, LimitsAndRefusalsShowTheirNoticeAndRequestNothing) {
    struct Case {
        const char* name;
        std::vector<shared::streaming::ScreenSource> screens;
        int captureLevel;
        QString toast;         // the window's toast, or
        QString upgradeText;   // the upgrade question's text
        bool requested;
    };
    const Case cases[] = {
        {"three virtual screens",
         {physical(1), virtualScreen(2), virtualScreen(3), virtualScreen(4)},
         5,
         ui_text::kMaxVirtualScreenLimitReached,
         {},
         false},
        {"five screens",
         {physical(1), physical(2), physical(3), physical(4), virtualScreen(5)},
         5,
         ui_text::kMaxScreenLimitReached,
         {},
         false},
        {"four screens, two virtual", {physical(1), physical(2), virtualScreen(3), virtualScreen(4)}, 5, {}, {}, true},
        {"a peer below the capture level", {physical(1)}, 4, {}, ui_text::kTheHostDeviceVersionDoesNotSupport, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool first = &c == &cases[0];
        announceCaptureLevel(c.captureLevel);
        peerLists(c.screens);
        const int before = createRequests();
        clickAdd();
        if (!c.toast.isEmpty()) {
            EXPECT_TRUE(kit_test::waitUntil([&] { return toastText() == c.toast; }));
            ASSERT_NE(window_->currentToast(), nullptr);
            EXPECT_EQ(window_->currentToast()->hideTimer()->interval(), 3000) << "shown for three seconds";
        }
        if (!c.upgradeText.isEmpty()) {
            EXPECT_TRUE(kit_test::waitUntil([&] { return messageBoxShows(c.upgradeText); }));
        }
        EXPECT_EQ(createRequests(), before + (c.requested ? 1 : 0));
        if (first) content_test::shootScreen("virtual_screen_limit", {window_->currentToast()});
        window_->removeToast();
        window_->closeMessageWindow();
        if (c.requested) peerAnswersCreate(0);
        ASSERT_TRUE(kit_test::waitUntil([&] { return !tabs_->addItem()->isLoading(); }));
    }
}

TEST_F(VirtualScreensTest, ARefusedDisplayShowsTheCodeAndAddsNoTab) {
    // While a session message box shows, the button asks for nothing.
    window_->showQuestionMessageBox("Question", "text", ui_text::kOK, QString(), {}, {});
    ASSERT_TRUE(window_->isMessageBoxVisible());
    clickAdd();
    EXPECT_EQ(createRequests(), 0);
    window_->closeMessageWindow();

    clickAdd();
    ASSERT_TRUE(kit_test::waitUntil([&] { return createRequests() == 1; }));
    peerAnswersCreate(7);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !tabs_->addItem()->isLoading(); }));
    EXPECT_EQ(window_->pendingVirtualDisplayCount(), 0);
    ASSERT_NE(content_->toast(), nullptr);
    EXPECT_EQ(content_->toast()->textLabel()->text(), ui_text::kFailedToCreateVirtualScreenErrorCode.arg(7));
    EXPECT_EQ(content_->toast()->toastType(), ui_kit::ToastType::kCritical);
    EXPECT_EQ(content_->toast()->hideTimer()->interval(), 3000) << "shown for three seconds";
    EXPECT_EQ(tabs_->tabCount(), 1);

    // A negative code is a refusal too: no screen is waited for.
    clickAdd();
    ASSERT_TRUE(kit_test::waitUntil([&] { return createRequests() == 2; }));
    peerAnswersCreate(-1);
    ASSERT_TRUE(kit_test::waitUntil([&] { return !tabs_->addItem()->isLoading(); }));
    EXPECT_EQ(window_->pendingVirtualDisplayCount(), 0);
}

// The last screen removed takes the window with it.
TEST_F(VirtualScreensTest, RemovingTheLastScreenClosesTheWindow) {
    peerLists({physical(1), virtualScreen(2)});
    ASSERT_EQ(tabs_->tabCount(), 2);
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->removeScreen(2);
    EXPECT_EQ(tabs_->tabCount(), 1);
    QTest::qWait(50);
    EXPECT_TRUE(window_->isVisible()) << "a screen is left";
    window_->removeScreen(1);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !window_->isVisible(); }));
}

// The shown screen's render follows its video track when a later list
// moves it to another one (the controlled side restarted its capture).
TEST_F(VirtualScreensTest, TheShownScreenFollowsANewVideoTrack) {
    auto first = physical(1);
    first.videoTrackIndex = 0;
    auto second = physical(2);
    second.videoTrackIndex = -1;
    peerLists({first, second});
    window_->switchScreen(2, true);
    const size_t before = peer_->renderStarts.size();
    second.videoTrackIndex = 1;
    peerLists({first, second});
    ASSERT_GT(peer_->renderStarts.size(), before);
    EXPECT_EQ(peer_->renderStarts.back().track, 1);
    EXPECT_EQ(window_->currentScreenId(), 2);
}

// A peer whose version has no virtual displays: no add button, whatever
// it lists.
class OlderPeerScreensTest : public content_test::ContentSessionTest {
protected:
    OlderPeerScreensTest() {
        setup_.screens = 0;
        setup_.followModel = true;
    }
};

TEST_F(OlderPeerScreensTest, TheAddButtonStaysHidden) {
    window_->applyControlledVersion("1.2.0");
    model_->onProtocolScreenInfo(ConnectionScreenInfo{{physical(1), physical(2)}, 1});
    ASSERT_EQ(window_->tabCount(), 2);
    QTest::qWait(50);
    EXPECT_FALSE(window_->tabWidget()->addItem()->isVisible());
}

}  // namespace
}  // namespace client_ui::video_ui
