// The privacy screensaver chooser opened from a real session window, its
// presenter talking to the business backend stand-in: a preset and the
// user's own image picked with the mouse and saved, the private screen
// then switched to the screensaver on the controlled side.
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/video_model.h"
#include "client_core/video/presenter/privacy_screensaver_presenter.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/privacy_screen_saver/privacy_screensaver_widget.h"
#include "client_ui/shell/features/video_ui/privacy_screen_saver/screensaver_cards.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/business_api/zrb_request_test_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <optional>

namespace client_ui::video_ui {
namespace {

// A preset or custom picture as the backend's storage holds it: a PNG.
std::string pngPicture(const char* colour) {
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(QColor(QLatin1String(colour)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

class ChooserBackendTest : public shared::business_api::testing::RequestTest {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        RequestTest::SetUp();
        if (IsSkipped()) return;
        dataHome_.emplace("XDG_DATA_HOME", data_.path().string());
        model_ = std::make_shared<client_core::video::VideoModel>("dev-1", false, peer_);
        presenter_ = std::make_shared<VideoPresenter>(model_, "dev-1", "Office PC");
        window_ = new VideoMainWindow("dev-1", "Office PC", 1);
        ASSERT_TRUE(window_->attachPresenter(presenter_));
        window_->resize(1000, 640);
        window_->move(100, 100);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        content_ = window_->findChild<VideoContentWindow*>("VideoContentWindow");
        ASSERT_NE(content_, nullptr);
    }
    void TearDown() override {
        delete window_;
        presenter_.reset();
        model_.reset();
        dataHome_.reset();
        if (!IsSkipped()) RequestTest::TearDown();
    }
    void scriptConfig(const std::string& selection) {
        orvo_test::ScriptedReply detail;
        detail.path = "/api/v1/device/dev-1/screensaver/detail";
        detail.dataJson = R"({)" + selection + R"(,"custom_image":")" + base() + R"(/pictures/mine.png",
            "preset_config":[{"preset_id":"p1","locales":{"default":{"image":{"url":")" +
                          base() + R"(/pictures/p1.png"}}}},{"preset_id":"p2","locales":{"default":{"image":{"url":")" +
                          base() + R"(/pictures/p2.png"}}}}]})";
        orvo_test::ScriptedReply p1{"/pictures/p1.png"};
        p1.raw = pngPicture("#008b8b");
        orvo_test::ScriptedReply p2{"/pictures/p2.png"};
        p2.raw = pngPicture("#8b008b");
        orvo_test::ScriptedReply mine{"/pictures/mine.png"};
        mine.raw = pngPicture("#8b8b00");
        script({detail, p1, p2, mine});
    }
    std::string base() const { return backend_->directBaseUrl(); }
    // Opens the chooser and waits until every picture is in.
    PrivacyScreensaverWidget* openChooser() {
        content_->showPrivacyScreensaverSettings();
        PrivacyScreensaverWidget* chooser = content_->privacyChooser();
        if (!chooser) return nullptr;
        const bool ready = kit_test::waitUntil(
            [&] {
                const auto& cards = chooser->presetCards();
                return chooser->currentPage() == PrivacyScreensaverWidget::kContentPage && cards.size() == 2 &&
                       cards[0]->state() == ScreensaverCardWidget::kImage &&
                       cards[1]->state() == ScreensaverCardWidget::kImage && !chooser->customCard()->image().isNull();
            },
            20000);
        return ready ? chooser : nullptr;
    }
    // The body of the last save the backend received.
    std::string waitForSave(size_t before) {
        for (int i = 0; i < 4000; ++i) {
            const auto requests = orvo_test::recordedRequests(*backend_);
            for (size_t j = before; j < requests.size(); ++j) {
                if (requests[j].path == "/api/v1/device/dev-1/screensaver") return requests[j].body;
            }
            QTest::qWait(5);
        }
        return {};
    }
    bool screensaverRequested() const {
        for (const auto& message : peer_->messages) {
            if (message.rpc_request().has_private_screen_setting() &&
                message.rpc_request().private_screen_setting().privacy_type() == 2) {
                return true;
            }
        }
        return false;
    }

    ui_text::testing::EnglishUiTexts english_;
    orvo_test::TempDir data_{"orvo-data-"};
    std::optional<orvo_test::ScopedEnvironment> dataHome_;
    std::shared_ptr<client_core::video::testing::RecordingSessionPeer> peer_ =
        std::make_shared<client_core::video::testing::RecordingSessionPeer>();
    std::shared_ptr<client_core::video::VideoModel> model_;
    std::shared_ptr<VideoPresenter> presenter_;
    VideoMainWindow* window_ = nullptr;
    VideoContentWindow* content_ = nullptr;
};

TEST_F(ChooserBackendTest, APresetPickedWithTheMouseIsSavedAndTurnsTheScreensaverOn) {
    scriptConfig(R"("selected_type":"preset","selected_preset_id":"p1")");
    PrivacyScreensaverWidget* chooser = openChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->presetCards()[0]->isSelected());
    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(100);
        QApplication::primaryScreen()->grabWindow(0).save(QString("%1/privacy_chooser_backend.png").arg(QString(shots)));
    }
    QTest::mouseClick(chooser->presetCards()[1], Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return chooser->presetCards()[1]->isSelected(); }));
    const size_t before = orvo_test::recordedRequests(*backend_).size();
    QPointer<QWidget> box = chooser->window();
    QTest::mouseClick(chooser->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(waitForSave(before), R"({"selected_preset_id":"p2","selected_type":"preset"})");
    EXPECT_TRUE(kit_test::waitUntil([&] { return box.isNull(); }, 20000)) << "the chooser closes once saved";
    EXPECT_TRUE(screensaverRequested());
}

TEST_F(ChooserBackendTest, TheOwnImagePickedOnItsCardIsSaved) {
    scriptConfig(R"("selected_type":"preset","selected_preset_id":"p2")");
    PrivacyScreensaverWidget* chooser = openChooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_FALSE(chooser->customCard()->isSelected());
    QTest::mouseClick(chooser->customCard(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return chooser->customCard()->isSelected(); }));
    EXPECT_FALSE(chooser->presetCards()[1]->isSelected());
    const size_t before = orvo_test::recordedRequests(*backend_).size();
    QTest::mouseClick(chooser->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(waitForSave(before), R"({"selected_type":"custom"})");
    EXPECT_TRUE(kit_test::waitUntil([&] { return screensaverRequested(); }, 20000));
}

// The private screen that a saved choice switches on is asked for in the
// form of the peer's platform, as the menu and the panel ask for it: a Mac
// (no display-off private screen, no Windows system metrics) gets the
// screensaver too.
TEST_F(ChooserBackendTest, ASavedChoiceTurnsTheScreensaverOnOnAMac) {
    peer_->peerPlatform = 4;
    model_->setControlledVersion("4.30.0.0");
    scriptConfig(R"("selected_type":"preset","selected_preset_id":"p1")");
    PrivacyScreensaverWidget* chooser = openChooser();
    ASSERT_NE(chooser, nullptr);
    const size_t before = orvo_test::recordedRequests(*backend_).size();
    QTest::mouseClick(chooser->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(waitForSave(before), R"({"selected_preset_id":"p1","selected_type":"preset"})");
    EXPECT_TRUE(kit_test::waitUntil([&] { return screensaverRequested(); }, 20000));
}

// The own image chosen on its card fails to load when the pictures are
// loaded again: the card turns back into its placeholder and the last used
// preset shows as the choice, and that is what Confirm saves.
TEST_F(ChooserBackendTest, AChosenOwnImageThatFailsGivesBackTheLastUsedPresetAlsoWhenSaved) {
    scriptConfig(R"("selected_type":"preset","selected_preset_id":"p2")");
    PrivacyScreensaverWidget* chooser = openChooser();
    ASSERT_NE(chooser, nullptr);
    QTest::mouseClick(chooser->customCard(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return chooser->customCard()->isSelected(); }));
    chooser->onImageLoadFailed(base() + "/pictures/mine.png");
    ASSERT_TRUE(kit_test::waitUntil([&] { return chooser->presetCards()[1]->isSelected(); }));
    EXPECT_FALSE(chooser->customCard()->isSelected());
    const size_t before = orvo_test::recordedRequests(*backend_).size();
    QTest::mouseClick(chooser->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(waitForSave(before), R"({"selected_preset_id":"p2","selected_type":"preset"})")
        << "the choice shown is the one saved";
}

// A settings reply with thousands of presets (the reply is capped by its
// bytes, not by its items): the chooser builds cards and loads pictures for
// a bounded number of them, the first ones, instead of one per item.
TEST_F(ChooserBackendTest, AReplyWithThousandsOfPresetsShowsABoundedNumber) {
    constexpr int kListed = 3000;
    std::string presets;
    for (int i = 0; i < kListed; ++i) {
        if (i) presets += ",";
        presets += R"({"preset_id":"p)" + std::to_string(i) + R"(","locales":{"default":{"image":{"url":")" + base() +
                   "/pictures/p" + std::to_string(i) + R"(.png"}}}})";
    }
    orvo_test::ScriptedReply detail;
    detail.path = "/api/v1/device/dev-1/screensaver/detail";
    detail.dataJson = R"({"selected_type":"preset","selected_preset_id":"p0","preset_config":[)" + presets + "]}";
    script({detail});
    content_->showPrivacyScreensaverSettings();
    PrivacyScreensaverWidget* chooser = content_->privacyChooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return chooser->currentPage() == PrivacyScreensaverWidget::kContentPage; }, 20000));
    const auto& cards = chooser->presetCards();
    ASSERT_FALSE(cards.empty());
    EXPECT_LE(cards.size(), 100u);
    EXPECT_EQ(cards.front()->presetId(), "p0");
    EXPECT_TRUE(cards.front()->isSelected());
    size_t pictureRequests = 0;
    for (const auto& request : orvo_test::recordedRequests(*backend_)) {
        pictureRequests += request.path.rfind("/pictures/", 0) == 0;
    }
    EXPECT_LE(pictureRequests, 100u) << "a picture is loaded for each card shown only";
}

// A failed save inside a session window is told by the window's own
// critical toast, not by one over the chooser.
TEST_F(ChooserBackendTest, ASaveFailureInASessionShowsTheWindowsToast) {
    scriptConfig(R"("selected_type":"preset","selected_preset_id":"p1")");
    content_->showPrivacyScreensaverSettings();
    PrivacyScreensaverWidget* chooser = content_->privacyChooser();
    ASSERT_NE(chooser, nullptr);
    chooser->showSaveFailed(40017);
    const ui_kit::ToastWidget* shown = nullptr;
    for (const auto* toast : content_->findChildren<ui_kit::ToastWidget*>()) {
        if (toast->textLabel()->text().contains("40017")) shown = toast;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->toastType(), ui_kit::ToastType::kCritical);
    EXPECT_EQ(chooser->findChild<ui_kit::ToastWidget*>(), nullptr);
}

// A settings request the backend fails shows the failure page; "Retry"
// asks again and shows what the backend then holds.
TEST_F(ChooserBackendTest, RetryAfterAFailedLoadAsksAgain) {
    orvo_test::ScriptedReply broken;
    broken.path = "/api/v1/device/dev-1/screensaver/detail";
    broken.status = 500;
    script({broken});
    content_->showPrivacyScreensaverSettings();
    PrivacyScreensaverWidget* chooser = content_->privacyChooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(kit_test::waitUntil(
        [&] { return chooser->currentPage() == PrivacyScreensaverWidget::kFailurePage; }, 20000));
    ASSERT_TRUE(kit_test::waitUntil([&] { return chooser->retryButton()->isVisible(); }));
    scriptConfig(R"("selected_type":"preset","selected_preset_id":"p2")");
    QTest::mouseClick(chooser->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(kit_test::waitUntil(
        [&] {
            return chooser->currentPage() == PrivacyScreensaverWidget::kContentPage &&
                   chooser->presetCards().size() == 2;
        },
        20000));
    EXPECT_TRUE(kit_test::waitUntil([&] { return chooser->presetCards()[1]->isSelected(); }));
}

}  // namespace
}  // namespace client_ui::video_ui
