#pragma once

// An open session window for the benchmarks: the real presenter over a
// recording peer, shown at 1000x640 and exposed, its content showing one
// 1920x1080 screen whose first frame has arrived (no "connecting" status
// spinning). Deletes the window before it lets go of the presenter.
// GUI thread only.

#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/video_screen_state.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"

#include <QTest>

#include <memory>
#include <vector>

namespace client_ui::video_ui::bench {

struct SessionWindow {
    SessionWindow() {
        window->becomePrimary();
        window->attachPresenter(presenter);
        window->resize(1000, 640);
        window->show();
        (void)QTest::qWaitForWindowExposed(window);
        content = window->findChild<VideoContentWindow*>("VideoContentWindow");
        // The peer's one screen arrives with its tab and is shown.
        shared::streaming::ScreenSource screen;
        screen.id = 0;
        screen.current.width = 1920;
        screen.current.height = 1080;
        std::vector<shared::streaming::ScreenSource> screens{screen};
        presenter->screenState()->mergeScreenState(screens);
        window->applyScreenSources({}, screens);
        content->videoWidget()->onVideoFrameReady();
    }
    ~SessionWindow() { delete window; }
    SessionWindow(const SessionWindow&) = delete;
    SessionWindow& operator=(const SessionWindow&) = delete;

    std::shared_ptr<client_core::video::testing::RecordingSessionPeer> peer =
        std::make_shared<client_core::video::testing::RecordingSessionPeer>();
    std::shared_ptr<client_core::video::VideoModel> model =
        std::make_shared<client_core::video::VideoModel>("dev-1", false, peer);
    std::shared_ptr<VideoPresenter> presenter = std::make_shared<VideoPresenter>(model, "dev-1", "Office PC");
    VideoMainWindow* window = new VideoMainWindow("dev-1", "Office PC", 1);
    VideoContentWindow* content = nullptr;
};

}  // namespace client_ui::video_ui::bench
