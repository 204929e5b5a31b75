#pragma once

// A real session window on the test display over the real presenter and a
// recording peer, showing one remote screen (id 1), for the content
// window's tests; the client core keeps its settings in a temporary folder.

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/video_model.h"
#include "client_core/video/model/video_screen_state.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/tests/qt_ui_delegate.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/feature/feature_ability_config.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTest>

namespace client_ui::video_ui::content_test {

inline shared::streaming::ScreenSource remoteScreen(int32_t id) {
    shared::streaming::ScreenSource s;
    s.id = id;
    s.current.width = 1920;
    s.current.height = 1080;
    s.identity.displayName = L"Screen " + std::to_wstring(id);
    return s;
}

// The whole test screen as a picture in ORVO_SHOT_DIR, when it is set.
// Translucent pop-ups are drawn in from their own pictures: without a
// compositor the screen's picture of a window of another depth is undefined.
inline void shootScreen(const char* name, std::initializer_list<QWidget*> popups = {}) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (folder.isEmpty()) return;
    QPixmap shot = QApplication::primaryScreen()->grabWindow(0);
    QPainter painter(&shot);
    for (QWidget* popup : popups) {
        if (popup && popup->isVisible()) painter.drawPixmap(popup->geometry().topLeft(), popup->grab());
    }
    painter.end();
    shot.save(QString("%1/%2.png").arg(QString::fromLocal8Bit(folder), name));
}

class ContentSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        ui_text::assign_ui_texts();
        shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault();
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir_.path() / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir_.path() / "config").string()));
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        core_->configStore()->setUserIdProvider([] { return std::string("u1"); });
        peer_->peerPlatform = 1;
        model_ = std::make_shared<client_core::video::VideoModel>("dev-1", false, peer_);
        model_->setControlledVersion("4.30.0");
        presenter_ = std::make_shared<VideoPresenter>(model_, "dev-1", "Office PC");
        window_ = new VideoMainWindow("dev-1", "Office PC", 1);
        window_->becomePrimary();
        ASSERT_TRUE(window_->attachPresenter(presenter_));
        presenter_->screenState()->mergeScreenState({remoteScreen(1)});
        std::vector<shared::streaming::ScreenSource> remaining{remoteScreen(1)};
        window_->applyScreenSources({}, remaining);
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
        if (core_) core_->stop();
        core_.reset();
    }

    // Everything the session has sent to the peer so far.
    size_t sentCount() const { return peer_->messages.size() + peer_->controlData.size(); }

    orvo_test::TempDir dir_{"orvo-content-"};
    file_transfer::testing::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
    std::shared_ptr<client_core::video::testing::RecordingSessionPeer> peer_ =
        std::make_shared<client_core::video::testing::RecordingSessionPeer>();
    std::shared_ptr<client_core::video::VideoModel> model_;
    std::shared_ptr<VideoPresenter> presenter_;
    VideoMainWindow* window_ = nullptr;
    VideoContentWindow* content_ = nullptr;
};

}  // namespace client_ui::video_ui::content_test
