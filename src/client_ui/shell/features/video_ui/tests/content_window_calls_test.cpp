// What the content window answers the session menu's calls with: the next
// screen's tab, the platform it names, and the opacity shown over a mini
// window.
#include "client_ui/shell/features/video_ui/menus/new_menu_method_object.h"
#include "client_ui/shell/features/video_ui/menus/session_menu_entries.h"
#include "client_ui/shell/features/video_ui/mini_overlay/mini_opacity_widgets.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_item.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/tests/configure_answers.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/shell/support/common/menu_lookup.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "utils/log/log_test_util.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <variant>
#include <vector>

namespace client_ui::video_ui {
namespace {

using content_test::ConfigureAnswers;

class ContentWindowCallsTest : public content_test::ContentSessionTest {
protected:
    ContentWindowCallsTest() { setup_.screens = 3; }
};

// The menu's next-screen entry steps to the following tab and from the
// last one back to the first.
TEST_F(ContentWindowCallsTest, TheNextScreenEntryStepsThroughTheTabsAndWrapsAround) {
    ASSERT_EQ(window_->currentScreenId(), 1);
    for (const int expected : {2, 3, 1, 2}) {
        content_->forwardToTabs(0);
        EXPECT_EQ(window_->currentScreenId(), expected);
    }
    // The window's own step: 0 is the next screen (menu, mini window), 1
    // the previous one (the keyboard's shortcut), from the first to the last.
    struct Step {
        int value;
        int32_t expected;
    };
    for (const Step& step : {Step{0, 3}, Step{1, 2}, Step{1, 1}, Step{1, 3}}) {
        window_->forwardToTabs(step.value);
        EXPECT_EQ(window_->currentScreenId(), step.expected) << "step " << step.value;
    }
}

// The session's screens and this window's tabs differ once a screen shows
// in a window of its own: the next-screen entry goes to the next tab here,
// never to a screen without one.
TEST_F(ContentWindowCallsTest, TheNextScreenEntrySkipsAScreenShownInAnotherWindow) {
    ASSERT_TRUE(window_->tabWidget()->removeTab(2, true));
    ASSERT_EQ(presenter_->screenSources().size(), 3u) << "the session still has screen 2";
    ASSERT_EQ(window_->currentScreenId(), 1);
    for (const int expected : {3, 1, 3}) {
        content_->forwardToTabs(0);
        EXPECT_EQ(window_->currentScreenId(), expected);
    }
}

// The render surface's usage events (the session's end with its times)
// reach the reporting runtime.
TEST_F(ContentWindowCallsTest, TheEndOfTheSessionIsReportedWithItsDevice) {
    std::mutex callsMutex;
    std::vector<shared::reporting::testing::ReportCall> calls;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](shared::reporting::testing::ReportCall call) {
        const std::lock_guard<std::mutex> lock(callsMutex);
        calls.push_back(std::move(call));
    }));
    content_->videoWidget()->stopRenderSurface();
    shared::reporting::testing::clearReportCallHook();
    const auto end = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.name == "event_control_end"; });
    ASSERT_NE(end, calls.end()) << "no session end among " << calls.size() << " reports";
    std::map<std::string, shared::reporting::ReportValue> fields;
    for (const auto& field : end->fields.entries()) fields[field.name] = field.value;
    EXPECT_EQ(fields["device_id"], shared::reporting::ReportValue(std::string("dev-1")));
    ASSERT_TRUE(std::holds_alternative<int64_t>(fields["start_time"]));
    ASSERT_TRUE(std::holds_alternative<int64_t>(fields["end_time"]));
    EXPECT_LE(std::get<int64_t>(fields["start_time"]), std::get<int64_t>(fields["end_time"]));
}

class MacContentWindowCallsTest : public content_test::ContentSessionTest {
protected:
    MacContentWindowCallsTest() { setup_.peerPlatform = kPlatformMacOs; }

    // The session menu's volume slider, built for this window's state.
    bool volumeSliderEnabled() {
        auto* methods = new NewMenuMethodObject(presenter_.get(), "dev-1", 1, 1, content_);
        ui_kit::NewMenuObject* tree = client_ui::common::createMenuFromResource("new_menu.xml", methods, 1.0);
        EXPECT_NE(tree, nullptr);
        if (!tree) return false;
        tree->buildMenu(buildSessionMenuChanges(methods->readState()));
        std::unique_ptr<ui_kit::CustomMenu> menu(tree->createRootMenu(false, nullptr));
        ui_kit::NewMenuObject* volume = tree->findItem("volume_control");
        const bool enabled = volume && volume->enable;
        EXPECT_NE(volume, nullptr);
        menu.reset();
        delete methods;
        return enabled;
    }
};

// A Mac that reports it cannot send its sound has the menu's volume slider
// switched off; before that report the slider works.
TEST_F(MacContentWindowCallsTest, AMacWithoutSoundHasTheVolumeSliderOff) {
    EXPECT_TRUE(volumeSliderEnabled());
    content_->onControllableError(true, true, true, false);
    EXPECT_FALSE(volumeSliderEnabled());
}

// The peer's own report names the platform; before it comes, the one the
// session start gave the window.
TEST_F(ContentWindowCallsTest, ThePlatformIsThePeersOwnReportFirst) {
    peer_->peerPlatform = 4;
    EXPECT_EQ(content_->devicePlatform(), 4) << "the peer's report";
    peer_->present = false;
    EXPECT_EQ(content_->devicePlatform(), window_->devicePlatform()) << "no report: the window's own";

    VideoMainWindow started("dev-2", "Home PC", 1);
    ASSERT_TRUE(started.initialise("Home PC", QStringLiteral("Home PC"), QStringLiteral("4.30.0"), 8));
    auto* startedContent = started.findChild<VideoContentWindow*>("VideoContentWindow");
    ASSERT_NE(startedContent, nullptr);
    EXPECT_EQ(startedContent->devicePlatform(), 8) << "the session start's, the peer has not reported";
}

// The session start's log line names the peer's system by its code.
TEST_F(ContentWindowCallsTest, TheSessionStartLogNamesThePeersPlatform) {
    for (const auto& [platform, name] : {std::pair{4, "macOS"}, std::pair{51, "VivirIdizavi"}, std::pair{7, "Unknown(7)"},
                                         std::pair{0, "Unknown"}, std::pair{2, "Android"}}) {
        VideoMainWindow started("dev-2", "Home PC", 1);
        orvo_test::StderrCapture capture;
        ASSERT_TRUE(started.initialise("Home PC", QStringLiteral("Home PC"), QStringLiteral("4.30.0"), platform));
        const std::string text = capture.finish();
        EXPECT_NE(text.find(std::string("result=connected platform=") + name + " version=4.30.0"), std::string::npos)
            << platform << ": " << text;
    }
}

// A capture error names the peer by its own platform code in the log, not by
// the cover's kind (macOS or Windows).
TEST_F(ContentWindowCallsTest, ACaptureErrorLogNamesThePeersPlatform) {
    for (const auto& [platform, name] : {std::pair{1, "Windows"}, std::pair{4, "macOS"}}) {
        VideoMainWindow started("dev-2", "Home PC", 1);
        ASSERT_TRUE(started.initialise("Home PC", QStringLiteral("Home PC"), QStringLiteral("4.30.0"), platform));
        auto* content = started.findChild<VideoContentWindow*>("VideoContentWindow");
        ASSERT_NE(content, nullptr);
        orvo_test::StderrCapture capture;
        content->onControllableError(true, true, true, true);
        const std::string text = capture.finish();
        EXPECT_NE(text.find(std::string("platform:") + name + " "), std::string::npos) << platform << ": " << text;
    }
}

// A new name of the device from the presenter titles the window.
TEST_F(ContentWindowCallsTest, ThePresentersNewDeviceNameTitlesTheWindow) {
    presenter_->device_name_changed_signal_.emit(presenter_.get(), std::string("Studio Mac"));
    EXPECT_TRUE(kit_test::waitUntil([&] { return window_->windowTitle() == QStringLiteral("Studio Mac"); }))
        << window_->windowTitle().toStdString();
}

// The hint over a mini window names the opacity in whole percent, never
// under 10 nor over 100; a window of normal size shows none.
TEST_F(ContentWindowCallsTest, TheOpacityHintShowsOnlyOverAMiniWindowWithinItsRange) {
    content_->showMiniOpacityHint(0.5);
    EXPECT_EQ(content_->opacityHint(), nullptr) << "not a mini window";
    window_->toggleMiniMode();
    ASSERT_TRUE(window_->isMiniMode());
    struct Row {
        double opacity;
        int percent;
    };
    for (const Row& row : {Row{0.456, 46}, Row{0.02, 10}, Row{1.7, 100}, Row{0.1, 10}, Row{1.0, 100}}) {
        SCOPED_TRACE(row.opacity);
        content_->showMiniOpacityHint(row.opacity);
        MiniOpacityHintLabel* hint = content_->opacityHint();
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), miniOpacityText(row.percent));
    }
    window_->toggleMiniMode();
}

// Fitted, the whole picture is scaled into the view and centred on the axis
// it does not fill, in the surface's transform and in its content rectangle.
TEST_F(ContentWindowCallsTest, TheFittedPictureIsScaledIntoTheViewAndCentred) {
    for (const QSize& windowSize : {QSize(1000, 400), QSize(600, 600)}) {
        SCOPED_TRACE(testing::Message() << windowSize.width() << "x" << windowSize.height());
        window_->resize(windowSize);
        VideoWidget* surface = content_->videoWidget();
        const auto expectedTransform = [&] {
            const QSize view = content_->scrollArea()->viewport()->size() * surface->devicePixelRatioF();
            const float scale = std::min(view.width() / 1920.0f, view.height() / 1080.0f);
            return VideoTransform{scale, scale, (view.width() - scale * 1920) / 2, (view.height() - scale * 1080) / 2};
        };
        const auto matches = [&] {
            const VideoTransform want = expectedTransform();
            const VideoTransform& got = surface->videoTransform();
            return std::abs(got.xScale - want.xScale) < 1e-4f && std::abs(got.yScale - want.yScale) < 1e-4f &&
                   std::abs(got.transX - want.transX) < 0.01f && std::abs(got.transY - want.transY) < 0.01f;
        };
        ASSERT_TRUE(kit_test::waitUntil([&] { return content_->size() != QSize() && matches(); }))
            << surface->videoTransform().xScale << " " << surface->videoTransform().transX << " "
            << surface->videoTransform().transY;
        const VideoTransform want = expectedTransform();
        EXPECT_EQ(surface->contentRect(), QRect(qRound(want.transX), qRound(want.transY), qRound(want.xScale * 1920),
                                                qRound(want.yScale * 1080)));
        EXPECT_TRUE(want.transX > 0.5f || want.transY > 0.5f) << "a view of another aspect than the picture";
    }
}

// After the window changes size, a point of the picture still goes to the
// peer as the same point of its screen.
TEST_F(ContentWindowCallsTest, AfterAResizeAPointOfThePictureMapsToTheSamePointOfThePeersScreen) {
    interfaces::IVideoWindow* session = window_;
    VideoWidget* surface = content_->videoWidget();
    const ConfigureAnswers answers(window_->winId());
    for (const QSize& windowSize : {QSize(700, 460), QSize(1400, 800), QSize(900, 700)}) {
        SCOPED_TRACE(testing::Message() << windowSize.width() << "x" << windowSize.height());
        window_->resize(windowSize);
        const auto laidOut = [&] {
            const QSize view = content_->scrollArea()->viewport()->size() * surface->devicePixelRatioF();
            return surface->size() == content_->scrollArea()->viewport()->size() && content_->cropRect().size() == view;
        };
        ASSERT_TRUE(kit_test::waitUntil([&] { return answers.last() == windowSize && laidOut(); }))
            << answers.last().width() << "x" << answers.last().height();
        const QRect picture = surface->contentRect();
        const QPoint at = surface->mapToGlobal(
            QPoint(picture.x() + picture.width() * 9 / 10, picture.y() + picture.height() * 9 / 10) /
            surface->devicePixelRatioF());
        peer_->controlData.clear();
        ASSERT_TRUE(session->offerGlobalMousePosition(at.x(), at.y()));
        ASSERT_EQ(peer_->controlData.size(), 1u);
        const nlohmann::json record = nlohmann::json::parse(peer_->controlData.front(), nullptr, false);
        EXPECT_NEAR(record.value("abs_x", -1.0), 0.9, 0.01);
        EXPECT_NEAR(record.value("abs_y", -1.0), 0.9, 0.01);
    }
}

// A mode change left for the next pass lays the picture out then, with the
// offset it asked to reset.
TEST_F(ContentWindowCallsTest, ADeferredModeChangeLaysOutOnTheNextPassAndResetsTheOffset) {
    content_->showScreen(1, 1920, 1080);
    presenter_->applyVideoMode(0, true);
    QScrollBar* horizontal = content_->scrollArea()->horizontalScrollBar();
    ASSERT_TRUE(kit_test::waitUntil([&] { return horizontal->maximum() > 200; })) << "the picture is wider";
    horizontal->setValue(200);
    ASSERT_EQ(content_->cropOffset().x(), 200);

    content_->onVideoModeChanged(false);
    EXPECT_EQ(content_->cropOffset().x(), 200) << "nothing is laid out before the pass";
    ASSERT_TRUE(kit_test::waitUntil([&] { return content_->cropOffset() == QPoint(); }))
        << content_->cropOffset().x() << "," << content_->cropOffset().y();
    EXPECT_EQ(horizontal->value(), 0);
    EXPECT_EQ(content_->cropRect().topLeft(), QPoint());
}

// Each tab is named by its screen's display name, else by the screen's own
// name, else by its number counted from 1.
TEST_F(ContentWindowCallsTest, EachTabIsNamedByTheBestNameItsScreenHas) {
    std::vector<shared::streaming::ScreenSource> screens{content_test::remoteScreen(1), content_test::remoteScreen(2),
                                                         content_test::remoteScreen(3)};
    screens[0].identity.displayName = L"Left";
    screens[0].identity.name = L"DP-1";
    screens[1].identity.displayName.clear();
    screens[1].identity.name = L"HDMI-2";
    screens[2].identity.displayName.clear();
    screens[2].identity.name.clear();
    window_->applyScreenSources({}, screens);
    std::vector<QString> names;
    for (const TabInfo& tab : window_->tabWidget()->tabs()) names.push_back(tab.name);
    EXPECT_EQ(names, (std::vector<QString>{"Left", "HDMI-2", "4"}));
}

}  // namespace
}  // namespace client_ui::video_ui
