// The privacy panel of a real session window against a controlled side
// that offers the private screen, running as a process of its own
// (orvo_private_screen_test_peer) behind the engine stand-in's relay, with
// the business backend stand-in handing out its room. The window is opened
// as the home page opens it, over the real client core and connection; the
// panel's type list is clicked with the mouse, the peer sees each request
// and answers it, and the panel, the title's badge and the result toast
// follow its answers, a refusal included.
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/panels/privacy_panel.h"
#include "client_ui/shell/features/video_ui/panels/session_panels.h"
#include "client_ui/shell/features/video_ui/panels/title_status_widgets.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/tests/peer_session_fixture.h"
#include "client_ui/shell/features/video_ui/title_bar/video_content_title.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/uikit/buttons/svg_select_change_button.h"
#include "client_ui/uikit/controls/combo_box.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace client_ui::video_ui {
namespace {

using namespace std::chrono_literals;

using peer_session::kDeviceId;

class PrivateScreenPeerTest : public peer_session::PeerSessionTest {
protected:
    // The privacy panel, opened with a click on the title's privacy icon.
    void openPanel(VideoMainWindow* window) {
        content_ = window->findChild<VideoContentWindow*>("VideoContentWindow");
        title_ = window->findChild<VideoContentTitle*>("VideoContentTitle");
        ASSERT_TRUE(content_ && title_);
        auto* icon = title_->privacyStatus()->findChild<ui_kit::SvgSelectChangeButton*>();
        ASSERT_NE(icon, nullptr);
        QTest::mouseClick(icon, Qt::LeftButton, {}, icon->rect().center());
        panel_ = content_->sessionPanels()->privacyPanel();
        ASSERT_NE(panel_, nullptr);
        ASSERT_TRUE(kit_test::waitUntil([&] { return panel_->isVisible(); }));
    }
    // The panel as it shows now: opened again when a click closed it.
    void reopenPanel(VideoMainWindow* window) {
        if (!panel_ || !panel_->isVisible()) openPanel(window);
    }

    // Picks the row of `code` from the panel's type list with the pointer:
    // a click on the list's box, then on the row.
    void pickType(int code) {
        const int row = panel_->typeCodes().indexOf(code);
        ASSERT_GE(row, 0) << code;
        ui_kit::LegacyComboBox* combo = panel_->typeCombo();
        ASSERT_NO_FATAL_FAILURE(content_test::clickWithPointer(combo));
        QWidget* popup = combo->list()->window();
        ASSERT_TRUE(kit_test::waitUntil([&] { return popup->isVisible() && popup->windowOpacity() == 1.0; }))
            << "the type list did not open for " << code;
        const QRect place = combo->list()->visualRect(combo->model()->index(row, 0));
        const QPoint at = combo->list()->viewport()->mapToGlobal(place.center());
        const std::string command =
            "xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    int shownType() const { return panel_->typeCodes().value(panel_->currentTypeRow(), -1); }
    QString toastText() const {
        ui_kit::ToastWidget* toast = content_ ? content_->toast() : nullptr;
        return toast && toast->textLabel() ? toast->textLabel()->text() : QString();
    }

    VideoContentTitle* title_ = nullptr;
    VideoContentWindow* content_ = nullptr;
    PrivacyPanel* panel_ = nullptr;
};

TEST_F(PrivateScreenPeerTest, ThePanelSwitchesThePeersPrivateScreenAndShowsItsAnswers) {
    VideoMainWindow* window = openSession();
    ASSERT_NE(window, nullptr) << "no session with the peer";
    ASSERT_NO_FATAL_FAILURE(openPanel(window));
    EXPECT_EQ(panel_->typeCodes(), (QVector<int>{1, 2, 3}));
    EXPECT_EQ(shownType(), 1) << "the peer reported its private screen off";
    EXPECT_EQ(panel_->attention(), 1) << "the private screen is off";
    EXPECT_EQ(title_->privacyStatus()->privacyState(), 1);

    // On: "Display Off". The peer hears the enhanced type from the panel and
    // switches it on; with its sound muted and its lock on, the badge and
    // the title say the session is protected.
    ASSERT_NO_FATAL_FAILURE(pickType(3));
    auto asked = peerSays("private_screen_request ");
    ASSERT_TRUE(asked.has_value()) << "the peer never heard the request";
    EXPECT_NE(asked->find(" type=3 enable=0 source=privacy_status_panel"), std::string::npos) << *asked;
    ASSERT_TRUE(peerSays("private_screen_answer ").has_value());
    EXPECT_TRUE(kit_test::waitUntil([&] { return toastText() == ui_text::kHostDeviceDisplayTurnedOffUsingVirtual; }))
        << toastText().toStdString();
    EXPECT_TRUE(kit_test::waitUntil([&] { return title_->privacyStatus()->privacyState() == 0; }));
    ASSERT_NO_FATAL_FAILURE(reopenPanel(window));
    EXPECT_EQ(shownType(), 3);
    EXPECT_EQ(panel_->typeDescription(), ui_text::kDisplayIsOffForFullPrivacy);
    EXPECT_EQ(panel_->attention(), 0);
    EXPECT_EQ(panel_->badgeText(), ui_text::kEnhanced);
    QTest::qWait(150);
    content_test::shootScreen("private_screen_peer_on", {panel_});

    // Off: the peer hears the controller's "off" and switches it off.
    ASSERT_NO_FATAL_FAILURE(pickType(1));
    asked = peerSays("private_screen_request ");
    ASSERT_TRUE(asked.has_value());
    EXPECT_NE(asked->find(" type=0 enable=0 source=privacy_status_panel"), std::string::npos) << *asked;
    ASSERT_TRUE(peerSays("private_screen_answer ").has_value());
    EXPECT_TRUE(kit_test::waitUntil([&] { return toastText() == ui_text::kHostDevicePrivacyModeDisabled; }))
        << toastText().toStdString();
    EXPECT_TRUE(kit_test::waitUntil([&] { return title_->privacyStatus()->privacyState() == 1; }));
    ASSERT_NO_FATAL_FAILURE(reopenPanel(window));
    EXPECT_EQ(shownType(), 1);
    EXPECT_EQ(panel_->typeDescription(), ui_text::kNotProtectedVisibleNearby);
    EXPECT_EQ(panel_->badgeText(), ui_text::kAttention);
}

TEST_F(PrivateScreenPeerTest, TheFirstScreensaverOpensItsSettingsOnceThePeerConfirms) {
    VideoMainWindow* window = openSession();
    ASSERT_NE(window, nullptr) << "no session with the peer";
    ASSERT_FALSE(core_->configStore()->userDevicePreferences().privacyScreensaverConfigured(kDeviceId));
    ASSERT_NO_FATAL_FAILURE(openPanel(window));
    ASSERT_NO_FATAL_FAILURE(pickType(2));
    const auto asked = peerSays("private_screen_request ");
    ASSERT_TRUE(asked.has_value());
    EXPECT_NE(asked->find(" type=2 enable=0 source=privacy_status_panel"), std::string::npos) << *asked;
    ASSERT_TRUE(peerSays("private_screen_answer ").has_value());
    EXPECT_TRUE(kit_test::waitUntil([&] { return content_->privacyChooser() != nullptr; }, 10000))
        << "the screensaver settings wait for the peer's answer";
    EXPECT_TRUE(core_->configStore()->userDevicePreferences().privacyScreensaverConfigured(kDeviceId));
    EXPECT_EQ(toastText(), ui_text::kBlackScreenProtectionEnabledForHostDevice);
    EXPECT_TRUE(kit_test::waitUntil([&] { return title_->privacyStatus()->privacyState() == 0; }));
}

TEST_F(PrivateScreenPeerTest, ARefusalShowsItsCodeAndLeavesThePrivateScreenOff) {
    VideoMainWindow* window = openSession();
    ASSERT_NE(window, nullptr) << "no session with the peer";
    // The screensaver from a device never set up also waits to open the
    // screensaver settings; a refusal drops that wait.
    const struct {
        int type;
        int code;
        QString toast;
    } cases[] = {{3, 5, ui_text::kFailedToTurnOffHostDeviceDisplay.arg(5)},
                 {2, 10001, ui_text::kPrivacyScreenNotSupportedOnRemoteDevice}};
    for (const auto& c : cases) {
        peer_->write("refuse " + std::to_string(c.code));
        ASSERT_TRUE(peerSays("ok refuse").has_value());
        ASSERT_NO_FATAL_FAILURE(reopenPanel(window));
        ASSERT_NO_FATAL_FAILURE(pickType(c.type));
        const auto asked = peerSays("private_screen_request ");
        ASSERT_TRUE(asked.has_value()) << c.type;
        EXPECT_NE(asked->find(" type=" + std::to_string(c.type) + " "), std::string::npos) << *asked;
        const auto answered = peerSays("private_screen_answer ");
        ASSERT_TRUE(answered.has_value());
        EXPECT_NE(answered->find(" code=" + std::to_string(c.code) + " current=1"), std::string::npos) << *answered;
        EXPECT_TRUE(kit_test::waitUntil([&] { return toastText() == c.toast; })) << toastText().toStdString();
        ASSERT_NO_FATAL_FAILURE(reopenPanel(window));
        EXPECT_EQ(shownType(), 1) << "the peer kept its private screen off after refusing " << c.type;
        EXPECT_EQ(panel_->attention(), 1) << c.type;
        EXPECT_EQ(title_->privacyStatus()->privacyState(), 1) << c.type;
        EXPECT_EQ(content_->privacyChooser(), nullptr) << "no screensaver settings after a refusal";
        content_test::shootScreen(c.type == 3 ? "private_screen_peer_refused" : "private_screen_peer_too_old",
                                  {panel_});
    }
}

}  // namespace
}  // namespace client_ui::video_ui
