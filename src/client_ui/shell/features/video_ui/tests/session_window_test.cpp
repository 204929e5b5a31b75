// The session window and its manager without a session: identity, the
// presenter hand-over, the default placement and the requests refused.
#include <gtest/gtest.h>

#include <QUuid>

#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/home_video_window_manager.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::video_ui {
namespace {

TEST(SessionWindow, EachWindowHasItsOwnIdAndOnePresenter) {
    ASSERT_TRUE(kit_test::display());
    VideoMainWindow first("dev-1", "", 1);
    VideoMainWindow second("dev-1", "", 1);
    EXPECT_NE(first.windowId(), second.windowId());
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(first.windowId())).isNull());
    EXPECT_EQ(first.objectName(), "VideoMainWindow");
    EXPECT_EQ(first.currentScreenId(), -1) << "no tab yet";

    EXPECT_FALSE(first.attachPresenter(nullptr));
    auto presenter = std::make_shared<VideoPresenter>(nullptr, "dev-1", "Office");
    EXPECT_TRUE(first.attachPresenter(presenter));
    EXPECT_FALSE(first.attachPresenter(std::make_shared<VideoPresenter>(nullptr, "dev-1", "Office")))
        << "the first presenter stays";
    EXPECT_EQ(first.presenter(), presenter.get());
    EXPECT_EQ(presenter->windowCount(), 1u);
    EXPECT_FALSE(first.promoteSiblingToPrimary()) << "a window that is not primary hands nothing on";
    EXPECT_FALSE(first.initialise("Office", "Office", "4.0.0.0", 8)) << "a presenter is already attached";
}

TEST(SessionWindow, TheRenderSurfaceFindsItsWindowAndPresenter) {
    VideoMainWindow window("dev-1", "", 1);
    ASSERT_TRUE(window.videoWidget());
    EXPECT_EQ(findVideoMainWindow(window.videoWidget()), &window);
    EXPECT_EQ(window.videoWidget()->videoPresenter(), nullptr);
    auto presenter = std::make_shared<VideoPresenter>(nullptr, "dev-1", "Office");
    window.attachPresenter(presenter);
    EXPECT_EQ(window.videoWidget()->videoPresenter(), presenter.get());
    EXPECT_EQ(findVideoMainWindow(nullptr), nullptr);
}

TEST(SessionWindowManager, TheDefaultPlacementIsCentredAtEightyPercent) {
    struct Case {
        QRect available;
        QRect placed;
    };
    for (const Case& c : {Case{{0, 0, 1920, 1040}, {192, 84, 1536, 872}},
                          Case{{100, 50, 1000, 500}, {200, 80, 800, 440}}, Case{{0, 0, 1, 1}, {0, 0, 1, 1}}}) {
        EXPECT_EQ(HomeVideoWindowManager::defaultPlacement(c.available), c.placed);
    }
}

TEST(SessionWindowManager, WithoutTheClientCoreNothingOpens) {
    HomeVideoWindowManager manager;
    HomeControlSessionRequest request;
    request.deviceId = "dev-1";
    manager.startControlSession(request, {}, 60);
    EXPECT_TRUE(manager.deviceWindows("dev-1").empty());
    request.deviceId.clear();
    manager.startControlSession(request, {}, 60);
    EXPECT_TRUE(manager.closeAllDeviceWindows());
    EXPECT_EQ(manager.cloneWindow(nullptr, {}), nullptr);
}

}  // namespace
}  // namespace client_ui::video_ui
