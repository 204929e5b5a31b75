#pragma once

// A real session window on the test display over the real presenter and a
// recording peer, showing remote screen 1, for the content window's tests;
// the client core keeps its settings in a temporary folder.

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/video_model.h"
#include "client_core/video/model/video_screen_state.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "tests/support/qt_ui_delegate.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/viewing_mode_toolbar.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/feature/feature_ability_config.h"
#include "tests/support/process_runtime_folder.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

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

// The whole test screen as a picture in ORVO_SHOT_DIR, when it is set,
// once each pop-up has been exposed (and so painted). Translucent pop-ups
// are drawn in from their own pictures: without a compositor the screen's
// picture of a window of another depth is undefined.
inline void shootScreen(const char* name, std::initializer_list<QWidget*> popups = {}) {
    const QByteArray folder = qgetenv("ORVO_SHOT_DIR");
    if (folder.isEmpty()) return;
    for (QWidget* popup : popups) {
        if (popup && popup->isVisible()) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(popup)) << name;
        }
    }
    QPixmap shot = QApplication::primaryScreen()->grabWindow(0);
    QPainter painter(&shot);
    for (QWidget* popup : popups) {
        if (popup && popup->isVisible()) painter.drawPixmap(popup->geometry().topLeft(), popup->grab());
    }
    painter.end();
    shot.save(QString("%1/%2.png").arg(QString::fromLocal8Bit(folder), name));
}

// A client core whose settings lie in a temporary folder, its tasks
// posted to the test's event loop. The session's audio volume talks to
// PulseAudio, which without a runtime folder of the process's own would make
// one in /tmp and make the removed settings folder again.
class TestClientCore {
public:
    explicit TestClientCore(const char* prefix) : dir_(prefix) {
        orvo_test::keepProcessRuntimeFolder();
        core_ = std::make_unique<client_core::ClientCore>(&delegate_);
        core_->configStore()->setUserIdProvider([] { return std::string("u1"); });
    }
    ~TestClientCore() { core_->stop(); }
    client_core::config::ConfigStore* configStore() const { return core_->configStore(); }

private:
    orvo_test::TempDir dir_;
    orvo_test::ScopedEnvironment dataHome_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
    orvo_test::ScopedEnvironment configHome_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
    orvo_test::QtUiDelegate delegate_;
    std::unique_ptr<client_core::ClientCore> core_;
};

// The session a test starts with; a test's fixture changes it in its
// constructor.
struct SessionSetup {
    int peerPlatform = 1;
    std::string controlledVersion = "4.30.0";
    // Remote screens with ids 1..screens, the first one shown; none: the
    // window before the peer's screens arrived.
    int screens = 1;
    // The window's size, and where its frame's top-left corner goes.
    QRect windowGeometry{100, 100, 1000, 640};
    // Whether the presenter's screen state holds the screens' sizes; without
    // them the content window lays out no picture and a test sets the
    // render rectangle itself.
    bool screenStateKnown = true;
    // Whether the presenter follows the model's signals (viewing mode).
    bool followModel = false;
};

// A real pointer click in the middle of a widget, with xdotool.
inline void clickWithPointer(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    const std::string command =
        "xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class ContentSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault();
        core_ = std::make_unique<TestClientCore>("orvo-content-");
        peer_->peerPlatform = setup_.peerPlatform;
        model_ = std::make_shared<client_core::video::VideoModel>("dev-1", false, peer_);
        model_->setControlledVersion(setup_.controlledVersion);
        prepareModel();
        presenter_ = std::make_shared<VideoPresenter>(model_, "dev-1", "Office PC");
        if (setup_.followModel) presenter_->subscribeModelSignals();
        window_ = new VideoMainWindow("dev-1", "Office PC", 1);
        window_->becomePrimary();
        ASSERT_TRUE(window_->attachPresenter(presenter_));
        std::vector<shared::streaming::ScreenSource> screens;
        for (int id = 1; id <= setup_.screens; ++id) screens.push_back(remoteScreen(id));
        if (!screens.empty()) {
            if (setup_.screenStateKnown) presenter_->screenState()->mergeScreenState(screens);
            window_->applyScreenSources({}, screens);
        }
        window_->resize(setup_.windowGeometry.size());
        window_->move(setup_.windowGeometry.topLeft());
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        content_ = window_->findChild<VideoContentWindow*>("VideoContentWindow");
        ASSERT_NE(content_, nullptr);
    }
    void TearDown() override {
        delete window_;
        presenter_.reset();
        model_.reset();
        core_.reset();
    }
    // Changes the peer and the model before the presenter exists.
    virtual void prepareModel() {}

    // Everything the session has sent to the peer so far.
    size_t sentCount() const { return peer_->messages.size() + peer_->controlData.size(); }

    // The picture of screen 1 in view-only mode with its toolbar shown,
    // the window active; null (and a failure) when the toolbar stays away.
    ViewingModeToolbar* showViewingToolbar() {
        content_->showScreen(1, 1920, 1080);
        presenter_->applyVideoMode(0, true);
        presenter_->setViewingMode(true, "test");
        presenter_->setViewModeToolbarVisible(true, "test");
        window_->activateWindow();
        ViewingModeToolbar* toolbar = content_->viewingToolbar();
        if (!toolbar) {
            ADD_FAILURE() << "no viewing toolbar";
            return nullptr;
        }
        if (!kit_test::waitUntil([&] { return toolbar->isVisible(); }) || !QTest::qWaitForWindowExposed(toolbar)) {
            ADD_FAILURE() << "the viewing toolbar did not show";
            return nullptr;
        }
        return toolbar;
    }

    ui_text::testing::EnglishUiTexts english_;
    SessionSetup setup_;
    std::unique_ptr<TestClientCore> core_;
    std::shared_ptr<client_core::video::testing::RecordingSessionPeer> peer_ =
        std::make_shared<client_core::video::testing::RecordingSessionPeer>();
    std::shared_ptr<client_core::video::VideoModel> model_;
    std::shared_ptr<VideoPresenter> presenter_;
    VideoMainWindow* window_ = nullptr;
    VideoContentWindow* content_ = nullptr;
};

}  // namespace client_ui::video_ui::content_test
