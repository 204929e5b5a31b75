// The content window's input paths in a real session window over the real
// presenter and a recording peer: files dropped on the render surface go
// to the controlled side only when its version takes them, the view-only
// toolbar's actions reach the presenter (each its own step and no other)
// and come back as the picture's zoom, and hiding the toolbar leaves a hint
// that can be switched off.
#include "client_core/connection/engine_events.h"
#include "client_core/video/presenter/viewing_annotation_session.h"
#include "client_ui/shell/features/video_ui/tests/content_session_fixture.h"
#include "client_ui/shell/features/video_ui/mac_support/allow_controll_able_error_widget.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/video_message_boxes.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/shell/features/video_ui/viewing_mode_toolbar.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/menu/widgets/menu_item_widget.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace client_ui::video_ui {
namespace {

using content_test::clickWithPointer;

class ContentInputTest : public content_test::ContentSessionTest {
protected:
    // Drops two local files on the render surface, as a file manager's
    // drag would.
    void dropFiles(QPoint at) {
        VideoWidget* surface = content_->videoWidget();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/tmp/report.pdf"), QUrl::fromLocalFile("/tmp/two words.txt")});
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &drop);
    }
    VideoQuestionMessageBox* questionBox() const {
        VideoMessageFrame* frame = window_->messageWindow();
        return frame ? frame->findChild<VideoQuestionMessageBox*>() : nullptr;
    }
};

TEST_F(ContentInputTest, DroppedFilesReachThePeerOnlyWhenItsVersionTakesThem) {
    struct Case {
        int platform;
        const char* version;
        bool sent;
        bool updateBox;
    };
    const Case cases[] = {
        {4, "9.0.0", false, false},   // the feature is not published for the platform
        {1, "4.1.0.0", false, true},  // published, the peer too old: it is asked to update
        {1, "4.30.0", true, false},
        {8, "1.0.0", true, false},
    };
    QPoint at(40, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        at += QPoint(10, 10);
        peer_->peerPlatform = c.platform;
        model_->setControlledVersion(c.version);
        peer_->drops.clear();
        window_->closeMessageWindow();
        ASSERT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; }));
        const size_t messagesBefore = sentCount();
        dropFiles(at);
        if (c.platform == 1) { EXPECT_GT(sentCount(), messagesBefore) << "the remote pointer follows the drag"; }
        EXPECT_EQ(peer_->drops.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(peer_->drops[0].files, (std::vector<std::wstring>{L"/tmp/report.pdf", L"/tmp/two words.txt"}));
            EXPECT_EQ(peer_->drops[0].screen, 1);
        }
        EXPECT_EQ(questionBox() != nullptr, c.updateBox);
    }
    // Each axis of the drop's place by its own: a drop further right lands
    // further right on the same row.
    peer_->peerPlatform = 1;
    model_->setControlledVersion("4.30.0");
    peer_->drops.clear();
    dropFiles(QPoint(60, 40));
    dropFiles(QPoint(90, 40));
    ASSERT_EQ(peer_->drops.size(), 2u);
    EXPECT_GT(peer_->drops[1].x, peer_->drops[0].x);
    EXPECT_EQ(peer_->drops[1].y, peer_->drops[0].y);
    // The box's update button only answers the box: nothing is dropped.
    peer_->peerPlatform = 1;
    model_->setControlledVersion("4.1.0.0");
    peer_->drops.clear();
    window_->closeMessageWindow();
    ASSERT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; }));
    dropFiles(at);
    ASSERT_NE(questionBox(), nullptr);
    QTest::mouseClick(questionBox()->findChild<QPushButton*>("okBtn"), Qt::LeftButton);
    EXPECT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; }));
    EXPECT_TRUE(peer_->drops.empty());
}

// The presenter hands the pointer's place on to the peer when the session
// takes over (a screen switch): only a place on the shown picture goes.
TEST_F(ContentInputTest, ThePointersPlaceGoesToThePeerOnlyFromThePicture) {
    interfaces::IVideoWindow* session = window_;
    VideoWidget* surface = content_->videoWidget();
    const QPoint centre = surface->mapToGlobal(surface->rect().center());
    const auto moves = [&] {
        std::vector<nlohmann::json> found;
        for (const std::string& text : peer_->controlData) {
            nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
            if (record.is_object() && record.value("action", "") == "mouse_move_absolute") found.push_back(record);
        }
        return found;
    };
    peer_->controlData.clear();
    EXPECT_TRUE(session->offerGlobalMousePosition(centre.x(), centre.y()));
    ASSERT_EQ(moves().size(), 1u);
    EXPECT_NEAR(moves()[0].value("abs_x", -1.0), 0.5, 0.01) << "the middle of the picture";
    EXPECT_NEAR(moves()[0].value("abs_y", -1.0), 0.5, 0.01);
    EXPECT_TRUE(session->offerGlobalMousePosition(centre.x(), centre.y()));
    EXPECT_EQ(moves().size(), 1u) << "the same place again sends nothing";
    // A release whose press went to another window reaches no peer.
    const size_t sentBefore = peer_->controlData.size();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(surface->rect().center()), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &release);
    EXPECT_EQ(peer_->controlData.size(), sentBefore) << "a release without its press";
    const QPoint left = surface->mapToGlobal(QPoint(-1, surface->height() / 2));
    EXPECT_FALSE(session->offerGlobalMousePosition(left.x(), left.y()));
    const QPoint beyond = surface->mapToGlobal(QPoint(surface->width(), surface->height() / 2));
    EXPECT_FALSE(session->offerGlobalMousePosition(beyond.x(), beyond.y()));
    const QPoint above = surface->mapToGlobal(QPoint(surface->width() / 2, -1));
    EXPECT_FALSE(session->offerGlobalMousePosition(above.x(), above.y()));
    const QPoint below = surface->mapToGlobal(QPoint(surface->width() / 2, surface->height()));
    EXPECT_FALSE(session->offerGlobalMousePosition(below.x(), below.y()));
    EXPECT_EQ(moves().size(), 1u) << "a place beside the picture stays here";
    // The picture's first and last pixels are on it.
    const QPoint first = surface->mapToGlobal(QPoint(0, 0));
    EXPECT_TRUE(session->offerGlobalMousePosition(first.x(), first.y()));
    const QPoint last = surface->mapToGlobal(QPoint(surface->width() - 1, surface->height() - 1));
    EXPECT_TRUE(session->offerGlobalMousePosition(last.x(), last.y()));
}

// The wheel over the picture goes to the peer as the turn the user made; a
// vertical turn with Alt held, which may arrive as a sideways one, goes as
// that vertical turn.
TEST_F(ContentInputTest, TheWheelGoesToThePeerAsTheTurnMadeAlsoWithAlt) {
    VideoWidget* surface = content_->videoWidget();
    ASSERT_TRUE(kit_test::movePointer(surface->mapToGlobal(surface->rect().center())));
    const auto scrolls = [&] {
        std::vector<nlohmann::json> found;
        for (const std::string& text : peer_->controlData) {
            nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
            if (record.is_object() && record.value("action", "") == "mouse_scroll") found.push_back(record);
        }
        return found;
    };
    const auto sent = [&](const nlohmann::json& record) {
        return std::make_pair(record.value("delta_x", 0), record.value("delta_y", 0));
    };
    // The real wheel, as the window system delivers it.
    EXPECT_EQ(std::system("xdotool click 4"), 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return scrolls().size() == 1; })) << "the wheel reaches no peer";
    EXPECT_EQ(sent(scrolls()[0]), std::make_pair(0, 120));

    // With Alt the window manager keeps the real wheel: the turns as Qt
    // hands them on.
    struct Row {
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
        std::pair<int, int> sent;
    };
    for (const Row& row : {Row{{0, -120}, Qt::NoModifier, {0, -120}}, Row{{120, 0}, Qt::NoModifier, {-120, 0}},
                           Row{{120, 0}, Qt::AltModifier, {0, 120}}, Row{{0, -120}, Qt::AltModifier, {0, -120}}}) {
        SCOPED_TRACE(testing::Message() << row.angle.x() << "," << row.angle.y() << " alt "
                                        << (row.modifiers == Qt::AltModifier));
        const QPointF at = surface->rect().center();
        QWheelEvent wheel(at, surface->mapToGlobal(at.toPoint()), QPoint(), row.angle, Qt::NoButton, row.modifiers,
                          Qt::NoScrollPhase, false);
        const size_t before = scrolls().size();
        QCoreApplication::sendEvent(surface, &wheel);
        ASSERT_EQ(scrolls().size(), before + 1);
        EXPECT_EQ(sent(scrolls().back()), row.sent);
    }
}

TEST_F(ContentInputTest, TheSecureDesktopLocksTheSurfacesCursorState) {
    ConnectionSecureDesktopState state;
    state.is_locked = true;
    window_->onSecureDesktopState(state);
    EXPECT_TRUE(content_->videoWidget()->isRemoteDesktopLocked());
    state.is_locked = false;
    window_->onSecureDesktopState(state);
    EXPECT_FALSE(content_->videoWidget()->isRemoteDesktopLocked());
}

TEST_F(ContentInputTest, ToolbarZoomStepsComeBackAsThePicturesZoom) {
    content_->showScreen(1, 1920, 1080);
    presenter_->applyVideoMode(0, true);
    presenter_->setViewingMode(true, "test");
    content_->onToolbarZoom(+1);
    EXPECT_TRUE(content_->customZoom());
    const double zoomedIn = content_->zoomScale();
    EXPECT_GT(zoomedIn, 1.0);
    content_->onToolbarZoom(-1);
    content_->onToolbarZoom(-1);
    EXPECT_LT(content_->zoomScale(), zoomedIn);
    content_->onToolbarSetWindowMode(true);
    EXPECT_EQ(presenter_->videoMode(), 1);
    EXPECT_FALSE(content_->customZoom());
}

// A resolution is taken only for a screen this window has a tab for: one
// the session knows but shows elsewhere changes nothing here.
TEST_F(ContentInputTest, AResolutionOfAScreenWithoutItsTabIsNotShown) {
    presenter_->screenState()->mergeScreenState({content_test::remoteScreen(1), content_test::remoteScreen(2)});
    ASSERT_LT(window_->tabWidget()->indexOf(2), 0);
    VideoWidget* surface = content_->videoWidget();
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface->videoResolution() == QSize(1920, 1080); }));
    content_->showScreen(2, 640, 480);
    EXPECT_EQ(content_->currentScreenId(), 1);
    content_->showScreen(1, 800, 600);
    EXPECT_TRUE(kit_test::waitUntil([&] { return surface->videoResolution() == QSize(800, 600); }));
    EXPECT_EQ(content_->currentScreenId(), 1);
}

// At its own size the picture has something for the hand to drag once it
// outgrows the view across or down; a picture that fits has nothing.
TEST_F(ContentInputTest, ThePictureCanBeDraggedOnceItOutgrowsTheViewEitherWay) {
    presenter_->applyVideoMode(0, true);
    presenter_->setViewingMode(true, "test");
    client_core::video::ViewingAnnotationSession* session = presenter_->viewingAnnotationSession();
    ASSERT_NE(session, nullptr);
    const struct {
        QSize frame;
        bool pannable;
    } cases[] = {{{4000, 30}, true}, {{40, 30}, false}, {{40, 4000}, true}};
    for (const auto& c : cases) {
        content_->showScreen(1, c.frame.width(), c.frame.height());
        EXPECT_TRUE(kit_test::waitUntil([&] { return session->viewportPannable() == c.pannable; }))
            << c.frame.width() << "x" << c.frame.height();
    }
}

TEST_F(ContentInputTest, TheToolbarOnScreenDrivesThePresenter) {
    ViewingModeToolbar* toolbar = showViewingToolbar();
    ASSERT_NE(toolbar, nullptr);
    const QRect content(content_->mapToGlobal(QPoint(0, 0)), content_->size());
    EXPECT_TRUE(content.contains(toolbar->frameGeometry())) << "centred near the bottom of the picture";
    EXPECT_NEAR(toolbar->geometry().center().x(), content.center().x(), 1);

    auto button = [&](const char* name) { return toolbar->findChild<QWidget*>(name); };
    content_test::shootScreen("content_viewing_toolbar", {toolbar});

    clickWithPointer(button("ViewingModeToolbarZoomIn"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return content_->customZoom() && content_->zoomScale() > 1.0; }));
    const double zoomedIn = content_->zoomScale();
    clickWithPointer(button("ViewingModeToolbarZoomOut"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return content_->zoomScale() < zoomedIn; }));

    Q_EMIT toolbar->windowModeRequested(true);  // the window-mode menu's "fit to window"
    EXPECT_EQ(presenter_->videoMode(), 1);

    clickWithPointer(button("ViewingModeToolbarClose"));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !toolbar->isVisible(); }));
    EXPECT_EQ(content_->commonToastType(), VideoContentWindow::kToolbarHintToast);
}

// What the toolbar's controls can change in the session, read back from
// the presenter and the peer.
struct ViewingSnapshot {
    int penRequests = 0;
    bool lastPenRequestOn = false;
    int penState = 0;
    bool customZoom = false;
    double zoom = 1.0;
    int videoMode = 0;
    bool toolbarVisible = false;
    bool operator==(const ViewingSnapshot& o) const {
        return penRequests == o.penRequests && lastPenRequestOn == o.lastPenRequestOn && penState == o.penState &&
               customZoom == o.customZoom && std::abs(zoom - o.zoom) < 1e-6 && videoMode == o.videoMode &&
               toolbarVisible == o.toolbarVisible;
    }
};

std::ostream& operator<<(std::ostream& out, const ViewingSnapshot& s) {
    return out << "{pen requests " << s.penRequests << (s.lastPenRequestOn ? " (on)" : " (off)") << ", pen "
               << s.penState << ", custom zoom " << s.customZoom << ", zoom " << s.zoom << ", video mode "
               << s.videoMode << ", toolbar " << s.toolbarVisible << "}";
}

QMenu* openPopupMenu() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) return menu;
    }
    return nullptr;
}

// Each control of the toolbar, clicked, asks the presenter for its own step
// and for nothing else. The rows run in order, each from where the one
// before left the session (the hand only acts while the pen is on).
TEST_F(ContentInputTest, EachToolbarControlAsksThePresenterForItsOwnStepOnly) {
    peer_->peerPlatform = 8;
    model_->setControlledVersion("4.41.0.0");
    ViewingModeToolbar* toolbar = showViewingToolbar();
    ASSERT_NE(toolbar, nullptr);
    // The content window names the pen's and the close button's shortcuts
    // in their tool tips.
    for (const auto& [name, text] : {std::pair{"ViewingModeToolbarPen", &ui_text::kAnnotate1},
                                     std::pair{"ViewingModeToolbarClose", &ui_text::kHideToolbar1}}) {
        auto* button = toolbar->findChild<ui_kit::SvgPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        const QString fixed = text->section(QStringLiteral("%1"), 0, 0);
        EXPECT_FALSE(button->toolTipText().isEmpty()) << name;
        EXPECT_TRUE(button->toolTipText().startsWith(fixed)) << name << ": " << button->toolTipText().toStdString();
    }
    // The other buttons keep the tips they were made with.
    for (const auto& [name, text] : {std::pair{"ViewingModeToolbarHand", &ui_text::kPanView},
                                     std::pair{"ViewingModeToolbarZoomOut", &ui_text::kZoomOutCtrl},
                                     std::pair{"ViewingModeToolbarZoomIn", &ui_text::kZoomInCtrl},
                                     std::pair{"ViewingModeToolbarWindowMode", &ui_text::kWindowMode}}) {
        auto* button = toolbar->findChild<ui_kit::SvgPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->toolTipText().toStdString(), text->toStdString()) << name;
    }
    const auto snapshot = [&] {
        ViewingSnapshot s;
        for (const auto& m : peer_->messages) {
            if (!m.rpc_request().draw_req().has_toggle_request()) continue;
            ++s.penRequests;
            s.lastPenRequestOn = m.rpc_request().draw_req().toggle_request().enable();
        }
        const interfaces::ViewingToolbarState state = presenter_->viewingToolbarState(1);
        s.penState = state.penState;
        s.customZoom = state.customZoom;
        s.zoom = state.zoom;
        s.videoMode = presenter_->videoMode();
        s.toolbarVisible = state.toolbarVisible;
        return s;
    };
    const auto answerPen = [&] {
        const auto& last = peer_->messages.back().rpc_request();
        if (!last.draw_req().has_toggle_request()) return;
        presenter_->onDrawToggleResult(
            client_core::video::DrawToggleResult{static_cast<int64_t>(last.request_header().request_id()), 0});
    };
    const auto click = [&](const char* name) {
        return [toolbar, name] {
            auto* button = toolbar->findChild<QWidget*>(name);
            ASSERT_TRUE(button && button->isVisible()) << name;
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        };
    };
    const auto fromModeMenu = [&](const char* entry) {
        return [toolbar, entry] {
            auto* button = toolbar->findChild<QWidget*>("ViewingModeToolbarWindowMode");
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            QMenu* menu = nullptr;
            ASSERT_TRUE(kit_test::waitUntil([&] { return (menu = openPopupMenu()) != nullptr; }));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
            auto* item = menu->findChild<ui_kit::MenuItemWidget*>(entry);
            ASSERT_NE(item, nullptr) << entry;
            QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
            ASSERT_TRUE(kit_test::waitUntil([] { return openPopupMenu() == nullptr; })) << "the entry closes the menu";
        };
    };
    struct Row {
        const char* control;
        std::function<void()> act;
        std::function<void(ViewingSnapshot&)> changes;  // what the control must change, all of it
    };
    const Row rows[] = {
        {"pen", click("ViewingModeToolbarPen"),
         [](ViewingSnapshot& s) {
             ++s.penRequests;
             s.lastPenRequestOn = true;
             s.penState = 1;
         }},
        {"hand", click("ViewingModeToolbarHand"),
         [](ViewingSnapshot& s) {
             ++s.penRequests;
             s.lastPenRequestOn = false;
             s.penState = 0;
         }},
        {"zoom in", click("ViewingModeToolbarZoomIn"),
         [](ViewingSnapshot& s) {
             s.customZoom = true;
             s.zoom += 0.05;
         }},
        {"zoom out", click("ViewingModeToolbarZoomOut"), [](ViewingSnapshot& s) { s.zoom -= 0.05; }},
        {"window mode menu: fit to window", fromModeMenu("fit_window"),
         [](ViewingSnapshot& s) {
             s.videoMode = 1;
             s.customZoom = false;
             s.zoom = 1.0;
         }},
        {"window mode menu: original size", fromModeMenu("keep_size"), [](ViewingSnapshot& s) { s.videoMode = 0; }},
        {"close", click("ViewingModeToolbarClose"), [](ViewingSnapshot& s) { s.toolbarVisible = false; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        ViewingSnapshot expected = snapshot();
        row.changes(expected);
        row.act();
        EXPECT_TRUE(kit_test::waitUntil([&] { return snapshot() == expected; })) << snapshot() << " wanted " << expected;
        answerPen();
    }
}

// A macOS peer that lets itself be controlled but has not granted the
// accessibility permission takes no keys or clicks: the user is told why,
// unless the capture cover already explains what to enable. A Windows peer
// has no such permission.
TEST_F(ContentInputTest, AMacPeerWithoutInputPermissionSaysSo) {
    struct Case {
        int platform;
        int capturePermission;  // 1: not granted
        int operationPermission;
        bool told;
    };
    const Case cases[] = {
        {4, 0, 1, true},
        {4, 0, 0, false},
        {4, 1, 1, false},  // the capture cover speaks first
        {1, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.platform) + " " + std::to_string(c.capturePermission) + " " +
                     std::to_string(c.operationPermission));
        window_->closeMessageWindow();
        ASSERT_TRUE(kit_test::waitUntil([&] { return questionBox() == nullptr; }));
        peer_->peerPlatform = c.platform;
        SystemMetricsData metrics;
        metrics.controlAllowed = 0;
        metrics.capturePermission = c.capturePermission;
        metrics.operationPermission = c.operationPermission;
        presenter_->onSystemMetrics(metrics);
        ASSERT_EQ(questionBox() != nullptr, c.told);
        if (!c.told) continue;
        EXPECT_EQ(questionBox()->findChild<QLabel*>("titleLabel")->text(),
                  ui_text::kCannotUseKeyboardMouseToControlThe);
        EXPECT_TRUE(questionBox()->findChild<QLabel*>("contentLabel")->text().contains(
            ui_text::kAccessibilityPermissionsAreNotEnabledOnThis));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_->messageWindow()));
        content_test::shootScreen("content_input_permission_box");
    }
}

TEST_F(ContentInputTest, APeerThatCannotBeControlledIsCoveredUntilItAllowsControl) {
    std::vector<shared::streaming::ScreenSource> screens{content_test::remoteScreen(1), content_test::remoteScreen(2)};
    presenter_->screenState()->mergeScreenState(screens);
    window_->applyScreenSources({content_test::remoteScreen(1)}, screens);
    content_->showScreen(1, 1920, 1080);
    VideoWidget* surface = content_->videoWidget();
    // Without the cover a real click on the picture reaches the peer.
    size_t before = sentCount();
    clickWithPointer(surface);
    ASSERT_TRUE(kit_test::waitUntil([&] { return sentCount() > before; }));

    SystemMetricsData metrics;
    metrics.controlAllowed = 1;
    metrics.systemSoundSupport = 1;
    presenter_->onSystemMetrics(metrics);
    AllowControllAbleErrorWidget* cover = content_->controllableErrorWidget();
    ASSERT_NE(cover, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return cover->isVisible(); }));
    EXPECT_EQ(cover->geometry(), content_->scrollArea()->geometry());
    EXPECT_FALSE(content_->controllable());
    EXPECT_FALSE(content_->peerSoundSupported());
    QTest::qWait(50);
    content_test::shootScreen("content_controllable_error_cover");

    before = sentCount();
    clickWithPointer(surface);
    QTest::qWait(200);  // nothing to wait for: the click must not arrive
    EXPECT_EQ(sentCount(), before) << "the cover takes the click";

    // The title bar's screen tabs and session menu are off meanwhile, and
    // the microphone is not offered.
    auto* menuButton = window_->findChild<QWidget*>("menuBtn");
    auto* microphone = window_->findChild<QWidget*>("microphoneBtn");
    ASSERT_TRUE(menuButton && microphone);
    EXPECT_FALSE(window_->tabWidget()->isEnabled());
    EXPECT_FALSE(menuButton->isEnabled());
    EXPECT_FALSE(microphone->isVisible());
    content_test::shootScreen("content_controllable_error_title");

    window_->resize(800, 520);
    ASSERT_TRUE(kit_test::waitUntil([&] { return cover->geometry() == content_->scrollArea()->geometry(); }));

    metrics.controlAllowed = 0;
    presenter_->onSystemMetrics(metrics);
    EXPECT_FALSE(cover->isVisible());
    EXPECT_TRUE(content_->controllable());
    EXPECT_TRUE(window_->tabWidget()->isEnabled());
    EXPECT_TRUE(menuButton->isEnabled());
    // A real click on the second screen's tab reaches the strip again.
    TabItem* second = window_->tabWidget()->itemAt(1);
    ASSERT_TRUE(second && window_->tabWidget()->tabCount() == 2);
    const QPoint tab = second->mapToGlobal(second->rect().center());
    const std::string click =
        "xdotool mousemove " + std::to_string(tab.x()) + " " + std::to_string(tab.y()) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window_->currentScreenId() == 2; }));
}

TEST_F(ContentInputTest, HidingTheToolbarLeavesAHintUntilItIsSwitchedOff) {
    content_->closeViewingToolbar("menu");  // not viewing: only logged
    EXPECT_EQ(content_->commonToast(), nullptr);

    presenter_->setViewingMode(true, "test");
    content_->closeViewingToolbar("toolbar_close");
    EXPECT_EQ(content_->commonToastType(), VideoContentWindow::kToolbarHintToast);
    EXPECT_EQ(content_->commonToastText(), VideoContentWindow::hiddenToolbarText());
    ASSERT_NE(content_->commonToast()->actionButton(), nullptr);
    EXPECT_EQ(content_->commonToast()->actionButton()->text(), ui_text::kDoNotShowAgain2);

    // A less important toast does not push the hint away.
    content_->showCommonToast(1, QStringLiteral("minor"), QString(), {});
    EXPECT_EQ(content_->commonToastText(), VideoContentWindow::hiddenToolbarText());
    // Refreshed shortcuts are written into the hint that shows.
    content_->commonToast()->textLabel()->setText(QStringLiteral("stale"));
    content_->refreshViewModeToolbarShortcuts();
    EXPECT_EQ(content_->commonToastText(), VideoContentWindow::hiddenToolbarText());

    QTest::mouseClick(content_->commonToast()->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(content_->commonToastText().isEmpty());
    presenter_->setViewModeToolbarVisible(true, "test");
    content_->closeViewingToolbar("toolbar_close");
    EXPECT_TRUE(content_->commonToastText().isEmpty()) << "switched off for the device";
}

// A common toast gives way to one of its own level or above, and keeps its
// place against a lower one: shown at once, and also while it waits for mini
// mode to end.
TEST_F(ContentInputTest, ACommonToastGivesWayOnlyToOneOfItsLevelOrAbove) {
    struct Row {
        int first, second;
        const char* kept;
    };
    const Row rows[] = {{1, 1, "second"}, {1, 2, "second"}, {2, 1, "first"},
                        {2, 2, "second"}, {3, 2, "first"},  {2, 3, "second"}};
    for (const bool waiting : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(waiting ? "in mini mode " : "shown ") + std::to_string(row.first) + " then " +
                         std::to_string(row.second));
            if (waiting) content_->hideOverlaysForMiniMode();
            content_->showCommonToast(row.first, QStringLiteral("first"), QString(), {});
            content_->showCommonToast(row.second, QStringLiteral("second"), QString(), {});
            if (waiting) content_->restoreOverlaysFromMiniMode();
            EXPECT_EQ(content_->commonToastText(), QString::fromLatin1(row.kept));
            content_->hideCommonToast();
        }
    }
    // Closed by its own hand rather than answered, a toast holds back no
    // lower level.
    content_->showCommonToast(3, QStringLiteral("major"), QString(), {});
    content_->commonToast()->closeToast();
    ASSERT_TRUE(content_->commonToastText().isEmpty());
    content_->showCommonToast(1, QStringLiteral("minor"), QString(), {});
    EXPECT_EQ(content_->commonToastText(), QStringLiteral("minor"));
}

// Only the three levels make a common toast; one stands centred 28 pixels
// below the window's top, shows its text as written and stays until it is
// answered or replaced.
TEST_F(ContentInputTest, ACommonToastOfAKnownLevelStandsCentredAtTheTopUntilAnswered) {
    for (const int level : {0, 4, -1}) content_->showCommonToast(level, QStringLiteral("none"), QString(), {});
    EXPECT_EQ(content_->commonToast(), nullptr) << "no toast of an unknown level";

    content_->showCommonToast(1, QStringLiteral("<b>minor</b>"), QStringLiteral("Act"), {});
    ui_kit::ToastWidget* toast = content_->commonToast();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(content_->commonToastType(), 1);
    EXPECT_EQ(toast->textLabel()->textFormat(), Qt::PlainText);
    ASSERT_NE(toast->actionButton(), nullptr);
    EXPECT_EQ(toast->actionButton()->text(), QStringLiteral("Act"));
    const auto expected = [&] { return content_->mapToGlobal(QPoint((content_->width() - toast->width()) / 2, 28)); };
    EXPECT_TRUE(kit_test::waitUntil([&] { return toast->isVisible() && toast->mapToGlobal(QPoint()) == expected(); }))
        << toast->mapToGlobal(QPoint()).x() << "," << toast->mapToGlobal(QPoint()).y() << " not "
        << expected().x() << "," << expected().y();
    ASSERT_NE(toast->hideTimer(), nullptr);
    EXPECT_EQ(toast->hideTimer()->interval(), 24 * 3600 * 1000) << "a day: it waits for its answer";
}

// A toast wider than the window stands at the window's left edge, not
// past it.
TEST_F(ContentInputTest, ACommonToastWiderThanTheWindowStandsAtItsLeftEdge) {
    content_->showCommonToast(1, QString(400, QLatin1Char('W')), QStringLiteral("Act"), {});
    ui_kit::ToastWidget* toast = content_->commonToast();
    ASSERT_NE(toast, nullptr);
    ASSERT_TRUE(kit_test::waitUntil([&] { return toast->isVisible(); }));
    ASSERT_GE(toast->width(), content_->width()) << "the text must make the toast as wide as the window";
    const QPoint expected = content_->mapToGlobal(QPoint(0, 28));
    EXPECT_TRUE(kit_test::waitUntil([&] { return toast->mapToGlobal(QPoint()) == expected; }))
        << toast->mapToGlobal(QPoint()).x() << "," << toast->mapToGlobal(QPoint()).y() << " not " << expected.x()
        << "," << expected.y();
}

TEST_F(ContentInputTest, AToastForAMinimisedWindowWaitsUntilItIsBack) {
    int answered = 0;
    window_->showMinimized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return kit_test::iconifiedByWindowManager(*window_); }));
    content_->showCommonToast(2, QStringLiteral("waiting"), QStringLiteral("Act"), [&] { ++answered; });
    EXPECT_TRUE(content_->hasPendingCommonToast());
    EXPECT_TRUE(content_->commonToastText().isEmpty());
    window_->showNormal();
    ASSERT_TRUE(kit_test::waitUntil([&] { return content_->commonToastText() == QStringLiteral("waiting"); }));
    QTest::mouseClick(content_->commonToast()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(answered, 1);
}

// The view-only toolbar's and pen's shortcuts do nothing outside viewing;
// other shortcuts are never held back.
TEST_F(ContentInputTest, ViewingShortcutsAreHeldBackOnlyOutsideViewing) {
    VideoWidget* surface = content_->videoWidget();
    for (const bool viewing : {false, true, false}) {
        SCOPED_TRACE(viewing ? "viewing" : "not viewing");
        presenter_->setViewingMode(viewing, "test");
        EXPECT_EQ(surface->isViewModeShortcutBlocked(QStringLiteral("toggle_view_toolbar")), !viewing);
        EXPECT_EQ(surface->isViewModeShortcutBlocked(QStringLiteral("toggle_view_pen")), !viewing);
        EXPECT_FALSE(surface->isViewModeShortcutBlocked(QStringLiteral("toggle_full_screen")));
    }
}

TEST_F(ContentInputTest, TheToolbarHintGoesWhenViewingIsSwitchedOff) {
    presenter_->setViewingMode(true, "test");
    content_->closeViewingToolbar("toolbar_close");
    ASSERT_EQ(content_->commonToastText(), VideoContentWindow::hiddenToolbarText());

    presenter_->setViewingMode(false, "test");
    EXPECT_TRUE(content_->commonToastText().isEmpty()) << "no hint for a toolbar that is gone";
}

TEST_F(ContentInputTest, TheToolbarHintGoesWhenTheToolbarIsShownAgain) {
    presenter_->setViewingMode(true, "test");
    content_->closeViewingToolbar("toolbar_close");
    ASSERT_EQ(content_->commonToastText(), VideoContentWindow::hiddenToolbarText());

    presenter_->setViewModeToolbarVisible(true, "test");
    EXPECT_TRUE(content_->commonToastText().isEmpty()) << "no hint beside the toolbar it names";
}

TEST_F(ContentInputTest, TheToolbarHintGoesWithMiniModeAndDoesNotComeBack) {
    presenter_->setViewingMode(true, "test");
    content_->closeViewingToolbar("toolbar_close");
    ASSERT_EQ(content_->commonToastText(), VideoContentWindow::hiddenToolbarText());

    content_->hideOverlaysForMiniMode();
    EXPECT_TRUE(content_->commonToastText().isEmpty()) << "no hint over a mini window";
    content_->restoreOverlaysFromMiniMode();
    EXPECT_TRUE(content_->commonToastText().isEmpty());
    EXPECT_FALSE(content_->hasPendingCommonToast());
}

}  // namespace
}  // namespace client_ui::video_ui
