// Viewing mode on the render surface of a real session window, over the
// real presenter and a recording peer, driven with xdotool: the hand pans
// only past its threshold, the pen sends a stroke, the space key swaps the
// pen for the hand mid-stroke, and the five cursors follow.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "client_core/video/input_diag/input_diag.h"
#include "client_core/video/model/submodel/recording_session_peer.h"
#include "client_core/video/model/video_model.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/viewing_annotation_session.h"
#include "client_ui/application/ui_text/testing/english_ui_texts.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/tests/pointer_drive.h"
#include "client_ui/shell/features/video_ui/tests/test_screens.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/business/feature/feature_ability_config.h"
#include "utils/log/log_test_util.h"

namespace client_ui::video_ui {
namespace {

using client_core::video::DrawToggleResult;

using pointer_drive::xdotool;

void movePointerTo(QPoint global) {
    xdotool("mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()));
}

using test_screens::screen;

class ViewingGesturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault();
        peer_->peerPlatform = 8;
        model_ = std::make_shared<client_core::video::VideoModel>("dev-1", false, peer_);
        model_->setControlledVersion("4.41.0.0");
        presenter_ = std::make_shared<VideoPresenter>(model_, "dev-1", "Office PC");
        presenter_->subscribeModelSignals();
        window_ = new VideoMainWindow("dev-1", "Office PC", 1);
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        window_->becomePrimary();
        ASSERT_TRUE(window_->attachPresenter(presenter_));
        std::vector<shared::streaming::ScreenSource> screens{screen(1)};
        window_->applyScreenSources({}, screens);
        window_->resize(900, 600);
        window_->move(60, 60);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        window_->activateWindow();
        surface_ = window_->findChild<VideoWidget*>();
        ASSERT_NE(surface_, nullptr);
        ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->width() > 300; }));
        presenter_->setViewSize(1, surface_->width(), surface_->height());
        presenter_->setRenderRect(1, 0, 0, surface_->width(), surface_->height());
        presenter_->setViewingMode(true, "control_center");
        session_ = presenter_->viewingAnnotationSession();
        ASSERT_NE(session_, nullptr);
        ASSERT_TRUE(session_->viewModeEnabled()) << "the surface follows the presenter's viewing state";
    }
    void TearDown() override {
        xdotool("mouseup 1");
        xdotool("keyup space");
        delete window_;
        presenter_.reset();
        model_.reset();
    }
    QPoint global(QPoint local) const { return surface_->mapToGlobal(local); }
    void turnPenOn() {
        presenter_->toggleViewModePen(1, window_);
        const auto& last = peer_->messages.back();
        presenter_->onDrawToggleResult(
            DrawToggleResult{static_cast<int64_t>(last.rpc_request().request_header().request_id()), 0});
        ASSERT_TRUE(session_->penMode());
    }
    // The requests to clear the peer's drawing.
    int clears() const {
        int count = 0;
        for (const auto& m : peer_->messages) count += m.rpc_request().draw_req().has_clear_request() ? 1 : 0;
        return count;
    }
    std::vector<int> strokes() const {
        std::vector<int> points;
        for (const auto& m : peer_->messages) {
            if (m.rpc_request().draw_req().has_stroke_request()) {
                points.push_back(m.rpc_request().draw_req().stroke_request().points_size());
            }
        }
        return points;
    }

    // Moves focus to `target`'s window and waits until it has it.
    static bool activate(QWidget* target) {
        target->show();
        target->raise();
        target->activateWindow();
        return kit_test::waitUntil([&] { return target->isActiveWindow(); });
    }

    ui_text::testing::EnglishUiTexts english_;
    std::shared_ptr<client_core::video::testing::RecordingSessionPeer> peer_ =
        std::make_shared<client_core::video::testing::RecordingSessionPeer>();
    std::shared_ptr<client_core::video::VideoModel> model_;
    std::shared_ptr<VideoPresenter> presenter_;
    VideoMainWindow* window_ = nullptr;
    VideoWidget* surface_ = nullptr;
    client_core::video::ViewingAnnotationSession* session_ = nullptr;
};

TEST_F(ViewingGesturesTest, TheHandPansOnlyPastItsThresholdAndTheCursorTellsWhy) {
    const size_t sentBefore = peer_->controlData.size();
    surface_->setViewportPannable(true);
    const QPoint press(200, 150);
    movePointerTo(global(press));
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->viewModeCursorKind() == ViewModeCursorKind::kHand; }));
    EXPECT_EQ(surface_->cursor().pixmap().toImage(), surface_->viewCursors().hand.pixmap().toImage())
        << "the hand cursor's own picture";
    EXPECT_NE(surface_->viewCursors().hand.pixmap().toImage(), surface_->viewCursors().grab.pixmap().toImage());
    EXPECT_EQ(surface_->viewCursors().hand.pixmap().width(), qRound(32 * surface_->devicePixelRatioF()));
    // Each cursor's hot spot sits where its drawing points.
    EXPECT_EQ(surface_->viewCursors().normal.hotSpot(), QPoint(11, 7));
    EXPECT_EQ(surface_->viewCursors().hand.hotSpot(), QPoint(16, 7));
    EXPECT_EQ(surface_->viewCursors().grab.hotSpot(), QPoint(16, 7));
    EXPECT_EQ(surface_->viewCursors().disabled.hotSpot(), QPoint(11, 7));
    EXPECT_EQ(surface_->viewCursors().pen.hotSpot(), QPoint(6, 6));

    xdotool("mousedown 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->panPending(); }));
    EXPECT_EQ(surface_->viewModeCursorKind(), ViewModeCursorKind::kGrab);
    EXPECT_EQ(surface_->cursor().pixmap().toImage(), surface_->viewCursors().grab.pixmap().toImage())
        << "the grab cursor's own picture";
    movePointerTo(global(press + QPoint(2, 1)));
    QTest::qWait(100);
    EXPECT_FALSE(session_->panActive()) << "3 pixels in all: not yet a pan";
    movePointerTo(global(press + QPoint(3, 1)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->panActive(); })) << "4 pixels in all: the pan starts";
    xdotool("mouseup 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return !session_->panActive() && !session_->panPending(); }));
    EXPECT_EQ(surface_->viewModeCursorKind(), ViewModeCursorKind::kHand);

    surface_->setViewportPannable(false);
    EXPECT_EQ(surface_->viewModeCursorKind(), ViewModeCursorKind::kDisabled) << "nothing to pan";

    // The letterbox beside a narrower picture is no part of the view.
    const double ratio = surface_->devicePixelRatioF();
    surface_->updateViewResolution(qRound(surface_->width() * ratio / 2), qRound(surface_->height() * ratio));
    const QRect view = surface_->videoContentRect();
    EXPECT_EQ(view.left(), surface_->width() / 4);
    movePointerTo(global(QPoint(view.left() + 60, 150)));
    surface_->setViewportPannable(true);
    EXPECT_EQ(surface_->viewModeCursorKind(), ViewModeCursorKind::kHand);
    movePointerTo(global(QPoint(view.left() - 30, 150)));
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->viewModeCursorKind() == ViewModeCursorKind::kNormal; }))
        << "hovering the letterbox";
    xdotool("mousedown 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->viewModeCursorKind() == ViewModeCursorKind::kNormal; }));
    EXPECT_FALSE(session_->panPending()) << "no pan starts outside the picture";
    xdotool("mouseup 1");
    QTest::qWait(100);
    EXPECT_FALSE(session_->panPending());
    // What can be panned changes under the pointer resting there: the
    // letterbox keeps the plain cursor.
    surface_->setViewportPannable(false);
    EXPECT_EQ(surface_->viewModeCursorKind(), ViewModeCursorKind::kNormal) << "a still pointer on the letterbox";
    EXPECT_EQ(peer_->controlData.size(), sentBefore) << "viewing mode sends no input to the peer";
}

// Only the left button drives the hand: another button's press arms
// nothing, and its release leaves the left button's hand armed.
TEST_F(ViewingGesturesTest, OnlyTheLeftButtonDrivesTheHand) {
    surface_->setViewportPannable(true);
    const QPoint at(200, 150);
    QTest::mousePress(surface_, Qt::RightButton, Qt::NoModifier, at);
    EXPECT_FALSE(session_->panPending());
    QTest::mouseRelease(surface_, Qt::RightButton, Qt::NoModifier, at);
    QTest::mousePress(surface_, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(session_->panPending());
    QTest::mousePress(surface_, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(surface_, Qt::RightButton, Qt::NoModifier, at);
    EXPECT_TRUE(session_->panPending()) << "another button's release";
    QTest::mouseRelease(surface_, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(session_->panPending());
}

// Through the surface's own handlers: the space key lends the pen the hand
// only in viewing mode; held before the button, it arms the hand at the
// first move with the button down, which grabs past the threshold from
// there. Without it the same moves arm nothing, and a release drops both
// the armed hand and a stroke waiting to resume.
TEST_F(ViewingGesturesTest, InPenModeTheSpaceKeyArmsTheHandAtTheFirstMoveAndAReleaseDropsIt) {
    surface_->setViewportPannable(true);
    EXPECT_FALSE(surface_->handleViewModeSpaceKey(true, Qt::Key_Space)) << "the hand needs no space key";
    turnPenOn();
    EXPECT_FALSE(surface_->handleViewModeSpaceKey(true, Qt::Key_Return));
    EXPECT_FALSE(session_->spacePressed()) << "only the space key lends the hand";
    ASSERT_TRUE(surface_->handleViewModeSpaceKey(true, Qt::Key_Space));
    ASSERT_TRUE(session_->spacePressed());
    EXPECT_FALSE(session_->panPending()) << "no button held yet";

    EXPECT_TRUE(surface_->handleViewModePress(200, 150));
    EXPECT_FALSE(session_->hasActiveStroke()) << "the press under the hand draws nothing";
    EXPECT_TRUE(surface_->handleViewModeMove(201, 150, true));
    EXPECT_TRUE(session_->panPending());
    EXPECT_FALSE(session_->panActive());
    EXPECT_TRUE(surface_->handleViewModeMove(204, 150, true));
    EXPECT_FALSE(session_->panActive()) << "3 pixels from where the hand was armed";
    EXPECT_TRUE(surface_->handleViewModeMove(205, 150, true));
    EXPECT_TRUE(session_->panActive());
    EXPECT_TRUE(surface_->handleViewModeRelease());
    EXPECT_FALSE(session_->panActive());
    EXPECT_FALSE(session_->panPending());

    ASSERT_TRUE(surface_->handleViewModeSpaceKey(false, Qt::Key_Space));
    ASSERT_FALSE(session_->spacePressed());
    EXPECT_TRUE(surface_->handleViewModeMove(201, 150, true));
    EXPECT_TRUE(surface_->handleViewModeMove(220, 150, true));
    EXPECT_FALSE(session_->panPending() || session_->panActive()) << "the pen's moves arm no hand";

    session_->setStrokeResumePending(true);
    EXPECT_TRUE(surface_->handleViewModeRelease());
    EXPECT_FALSE(session_->strokeResumePending()) << "the release drops the stroke waiting to resume";

    presenter_->setViewingMode(false, "control_center");
    ASSERT_FALSE(presenter_->isViewingMode());
    EXPECT_FALSE(surface_->handleViewModeSpaceKey(true, Qt::Key_Space)) << "the key is the peer's again";
    EXPECT_FALSE(session_->spacePressed());
}

TEST_F(ViewingGesturesTest, ThePenSendsAStrokeAndTheSpaceKeyLendsTheHandMidStroke) {
    turnPenOn();
    const QPoint start(150, 120);
    movePointerTo(global(start));
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->viewModeCursorKind() == ViewModeCursorKind::kPen; }));
    xdotool("mousedown 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->hasActiveStroke(); }));
    for (int step = 1; step <= 5; ++step) movePointerTo(global(start + QPoint(10 * step, 4 * step)));
    xdotool("mouseup 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return !session_->hasActiveStroke(); }));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !strokes().empty(); }));
    int points = 0;
    for (int n : strokes()) points += n;
    EXPECT_GE(points, 2) << "the press and the moves reach the peer";
    // The moves went 50 pixels right and 20 down: the points the peer gets
    // keep the two apart.
    std::vector<std::pair<float, float>> sent;
    for (const auto& m : peer_->messages) {
        if (!m.rpc_request().draw_req().has_stroke_request()) continue;
        for (const auto& point : m.rpc_request().draw_req().stroke_request().points()) sent.emplace_back(point.x(), point.y());
    }
    ASSERT_GE(sent.size(), 2u);
    EXPECT_GT(sent.back().first - sent.front().first, sent.back().second - sent.front().second);
    EXPECT_GT(sent.back().second, sent.front().second);

    // Space during a stroke drops it and shows the hand (disabled: nothing
    // to pan); released with the button still down, a new stroke starts.
    surface_->setFocus();
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->hasFocus(); }));
    movePointerTo(global(start));
    xdotool("mousedown 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->hasActiveStroke(); }));
    const size_t strokesBefore = strokes().size();
    const int clearsBefore = clears();
    InputDiag::recordEvent("[InputDiag] side=test stage=space_down");
    xdotool("keydown space");
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->spacePressed(); }));
    EXPECT_FALSE(session_->hasActiveStroke()) << "the stroke is dropped";
    const std::vector<std::string> diag = InputDiag::snapshot();
    const auto mark = std::find_if(diag.rbegin(), diag.rend(),
                                   [](const std::string& l) { return l.find("stage=space_down") != std::string::npos; });
    ASSERT_NE(mark, diag.rend());
    EXPECT_TRUE(std::none_of(diag.rbegin(), mark,
                             [](const std::string& l) { return l.find("stage=handle_key") != std::string::npos; }))
        << "the hand's key goes no further than the hand";
    EXPECT_EQ(surface_->viewModeCursorKind(), ViewModeCursorKind::kDisabled);
    xdotool("keyup space");
    ASSERT_TRUE(kit_test::waitUntil([&] { return !session_->spacePressed(); }));
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->hasActiveStroke(); })) << "the stroke starts again";
    EXPECT_EQ(clears(), clearsBefore + 1) << "over a clear page: the dropped stroke leaves nothing behind";
    movePointerTo(global(start + QPoint(30, 30)));
    xdotool("mouseup 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return strokes().size() > strokesBefore; }));
    EXPECT_EQ(surface_->viewModeCursorKind(), ViewModeCursorKind::kPen);

    // Space held before the press: the press draws nothing, and releasing
    // space with the button still down starts a stroke over the drawing as
    // it stands.
    const size_t strokesHeld = strokes().size();
    const int clearsHeld = clears();
    xdotool("keydown space");
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->spacePressed(); }));
    xdotool("mousedown 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->isLeftButtonHeld(); }));
    EXPECT_FALSE(session_->hasActiveStroke()) << "the hand's press draws nothing";
    xdotool("keyup space");
    ASSERT_TRUE(kit_test::waitUntil([&] { return !session_->spacePressed(); }));
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->hasActiveStroke(); })) << "the pen takes the held button";
    EXPECT_EQ(clears(), clearsHeld) << "nothing was dropped, so nothing is cleared";
    movePointerTo(global(start + QPoint(20, 40)));
    xdotool("mouseup 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return strokes().size() > strokesHeld; }));

    // Over a view that pans, space and back with the button down lends the
    // hand and resumes the stroke over the drawing as it stands.
    surface_->setViewportPannable(true);
    movePointerTo(global(start));
    xdotool("mousedown 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->hasActiveStroke(); }));
    const int clearsPannable = clears();
    xdotool("keydown space");
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->spacePressed(); }));
    EXPECT_EQ(surface_->viewModeCursorKind(), ViewModeCursorKind::kGrab);
    xdotool("keyup space");
    ASSERT_TRUE(kit_test::waitUntil([&] { return !session_->spacePressed(); }));
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->hasActiveStroke(); }));
    EXPECT_EQ(clears(), clearsPannable) << "a pannable view keeps the drawing";
    xdotool("mouseup 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return !session_->hasActiveStroke(); }));

    // Leaving viewing mode gives the normal cursor back.
    presenter_->setViewingMode(false, "control_center");
    EXPECT_FALSE(session_->viewModeEnabled());
    EXPECT_EQ(surface_->viewModeCursorKind(), ViewModeCursorKind::kNone);
}

// A quick second press comes as a double click: in viewing mode it is a
// gesture like the first and never a press for the peer, whose release the
// gesture would keep; after viewing mode the next click goes through.
TEST_F(ViewingGesturesTest, ADoubleClickIsTwoGesturesAndTheNextClickAfterwardsReachesThePeer) {
    const auto buttonEvents = [&] {
        std::vector<std::string> found;
        for (const std::string& text : peer_->controlData) {
            const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
            const std::string action = record.is_object() ? record.value("action", "") : "";
            if (action == "mouse_press" || action == "mouse_release") found.push_back(action);
        }
        return found;
    };
    turnPenOn();
    const QPoint at(150, 120);
    movePointerTo(global(at));
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->viewModeCursorKind() == ViewModeCursorKind::kPen; }));
    xdotool("click --repeat 2 --delay 40 1");
    EXPECT_TRUE(kit_test::waitUntil([&] { return strokes().size() >= 2; })) << "each press of the double click draws";
    EXPECT_FALSE(session_->hasActiveStroke());

    presenter_->setViewingMode(false, "control_center");
    ASSERT_FALSE(session_->viewModeEnabled());
    xdotool("click 1");
    EXPECT_TRUE(kit_test::waitUntil([&] { return buttonEvents().size() >= 2; }))
        << "the first click after viewing mode reaches the peer";
    EXPECT_EQ(buttonEvents(), (std::vector<std::string>{"mouse_press", "mouse_release"}));
}

TEST_F(ViewingGesturesTest, LeavingTheWindowEndsTheStrokeAndDropsTheSpaceHand) {
    turnPenOn();
    surface_->setFocus();
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->hasFocus(); }));
    QWidget other;
    other.setWindowTitle(QStringLiteral("other window"));
    other.setGeometry(1100, 60, 200, 150);
    const auto leaveTo = [&](QWidget* target) {
        target->show();
        target->raise();
        target->activateWindow();
        return kit_test::waitUntil([&] { return target->isActiveWindow(); });
    };

    // Mid-stroke: the release will not come here, so the stroke is sent as
    // it stands.
    const QPoint start(150, 120);
    movePointerTo(global(start));
    xdotool("mousedown 1");
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->hasActiveStroke(); }));
    movePointerTo(global(start + QPoint(20, 10)));
    ASSERT_TRUE(leaveTo(&other));
    EXPECT_FALSE(session_->hasActiveStroke());
    EXPECT_TRUE(kit_test::waitUntil([&] { return !strokes().empty(); }));
    xdotool("mouseup 1");

    // The space hand: its key-up goes to the other window, and the pen is
    // the tool again on return.
    ASSERT_TRUE(leaveTo(window_));
    surface_->setFocus();
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->hasFocus(); }));
    movePointerTo(global(start));
    xdotool("keydown space");
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->spacePressed(); }));
    ASSERT_TRUE(leaveTo(&other));
    xdotool("keyup space");
    EXPECT_FALSE(session_->spacePressed());
    ASSERT_TRUE(leaveTo(window_));
    movePointerTo(global(start + QPoint(5, 5)));
    EXPECT_TRUE(kit_test::waitUntil([&] { return surface_->viewModeCursorKind() == ViewModeCursorKind::kPen; }));
}

// A mouse whose first button is mapped to another logical button (here
// the fourth, which the window takes as a wheel step rather than a click):
// the space key asks the X server for the primary button through the
// pointer mapping, so the held button arms the hand.
TEST_F(ViewingGesturesTest, TheSpaceKeyReadsThePrimaryButtonThroughThePointerMapping) {
    struct RemappedFirstButton {
        RemappedFirstButton() { ok = std::system("xmodmap -e 'pointer = 4 2 3 1 5'") == 0; }
        ~RemappedFirstButton() { std::system("xmodmap -e 'pointer = default'"); }
        bool ok = false;
    } remapped;
    ASSERT_TRUE(remapped.ok);
    turnPenOn();
    surface_->setViewportPannable(true);
    surface_->setFocus();
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->hasFocus(); }));
    movePointerTo(global(QPoint(200, 150)));
    EXPECT_EQ(surface_->queryPrimaryButtonState(), VideoWidget::kInputStateKnown);
    xdotool("mousedown 1");
    ASSERT_TRUE(
        kit_test::waitUntil([&] { return surface_->queryPrimaryButtonState() == VideoWidget::kInputStateKnown + 1; }));
    xdotool("keydown space");
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->spacePressed(); }));
    EXPECT_TRUE(session_->panPending()) << "the held primary button arms the hand";
    EXPECT_EQ(surface_->viewModeCursorKind(), ViewModeCursorKind::kGrab);
    xdotool("keyup space");
    xdotool("mouseup 1");
}

// A space key pressed while another window had the keyboard is held when
// the session window comes back: the hand is there at once, and goes with
// the key's release.
TEST_F(ViewingGesturesTest, ASpaceKeyHeldWhileAwayLendsTheHandOnReturn) {
    turnPenOn();
    QWidget other;
    other.setGeometry(1100, 60, 200, 150);
    ASSERT_TRUE(activate(&other));
    movePointerTo(global(QPoint(150, 120)));
    xdotool("keydown space");
    ASSERT_EQ(surface_->spaceKeyState(), VideoWidget::kInputStateKnown + 1);
    EXPECT_FALSE(session_->spacePressed());
    ASSERT_TRUE(activate(window_));
    ASSERT_TRUE(kit_test::waitUntil([&] { return session_->spacePressed(); }));
    EXPECT_EQ(surface_->viewModeCursorKind(), ViewModeCursorKind::kDisabled) << "the hand, with nothing to pan";
    surface_->setFocus();
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->hasFocus(); }));
    xdotool("keyup space");
    ASSERT_TRUE(kit_test::waitUntil([&] { return !session_->spacePressed(); }));
    EXPECT_TRUE(kit_test::waitUntil([&] { return surface_->viewModeCursorKind() == ViewModeCursorKind::kPen; }));
}

// On return the X server is asked for both the space key and the primary
// button; when it cannot tell one of them, the pen stays the tool: a
// button beyond the five with a state bit first in the pointer map, or a
// keymap with no key named as the space key (read as neither up nor down).
TEST_F(ViewingGesturesTest, OnReturnThePenStaysWhenTheSpaceKeyOrTheButtonCannotBeTold) {
    struct Case {
        const char* what;
        const char* unsettle;
        const char* settle;
        bool holdSpace;
    };
    const Case cases[] = {
        {"the primary button cannot be told", "xmodmap -e 'pointer = 6 2 3 4 5 1'", "xmodmap -e 'pointer = default'",
         true},
        {"the space key cannot be told",
         "xkbcomp -xkb \"$DISPLAY\" - 2>/dev/null | sed 's/<SPCE>/<SPCX>/g' | xkbcomp -w0 - \"$DISPLAY\"",
         "setxkbmap -rules evdev -model pc105 -layout us", false},
    };
    turnPenOn();
    QWidget other;
    other.setGeometry(1100, 60, 200, 150);
    movePointerTo(global(QPoint(150, 120)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(activate(&other));
        struct Settle {
            const char* command;
            ~Settle() { std::system(command); }
        } settle{c.settle};
        ASSERT_EQ(std::system(c.unsettle), 0);
        if (c.holdSpace) {
            xdotool("keydown space");
            ASSERT_TRUE(
                kit_test::waitUntil([&] { return surface_->spaceKeyState() == VideoWidget::kInputStateKnown + 1; }));
            EXPECT_LT(surface_->queryPrimaryButtonState(), VideoWidget::kInputStateKnown);
        } else {
            ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->spaceKeyState() < VideoWidget::kInputStateKnown; }));
            EXPECT_EQ(surface_->queryPrimaryButtonState(), VideoWidget::kInputStateKnown);
        }
        ASSERT_TRUE(activate(window_));
        surface_->setFocus();
        ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->hasFocus(); }));
        EXPECT_TRUE(kit_test::waitUntil([&] { return surface_->viewModeCursorKind() == ViewModeCursorKind::kPen; }));
        EXPECT_FALSE(session_->spacePressed()) << "no hand lent";
        if (c.holdSpace) xdotool("keyup space");
    }
}

// The pen shortcut on a peer that takes no strokes does nothing: no pen,
// no request to the peer, no offer to upgrade it.
// The wheel over the picture: with Ctrl it zooms in and out, otherwise
// it scrolls the zoomed picture, sideways for a sideways turn or with Shift;
// the hand drags the zoomed picture, and a fitted one has nothing to drag.
TEST_F(ViewingGesturesTest, TheWheelZoomsWithCtrlAndOtherwiseScrollsThePicture) {
    auto* content = window_->findChild<VideoContentWindow*>();
    ASSERT_NE(content, nullptr);
    QScrollBar* across = content->scrollArea()->horizontalScrollBar();
    QScrollBar* down = content->scrollArea()->verticalScrollBar();
    movePointerTo(global(surface_->rect().center()));
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->underMouse(); }));
    // A 1920 x 1080 picture at its own size: larger than the window.
    presenter_->screenState()->mergeScreenState({screen(1)});
    content->showScreen(1, 1920, 1080);
    presenter_->applyVideoMode(0, true);
    for (int notch = 0; notch < 3; ++notch) xdotool("keydown ctrl click 4 keyup ctrl");
    ASSERT_TRUE(kit_test::waitUntil([&] { return presenter_->viewZoom() > 1.0; })) << "Ctrl and the wheel zoom in";
    ASSERT_TRUE(kit_test::waitUntil([&] { return across->maximum() > 0 && down->maximum() > 0; }))
        << "the zoomed picture is larger than the window";
    const double zoomed = presenter_->viewZoom();
    xdotool("keydown ctrl click 5 keyup ctrl");
    ASSERT_TRUE(kit_test::waitUntil([&] { return presenter_->viewZoom() < zoomed; })) << "and out";
    ASSERT_TRUE(kit_test::waitUntil([&] { return across->maximum() > 0 && down->maximum() > 0; }));

    struct Turn {
        const char* what;
        const char* keys;
        bool sideways;
    };
    for (const Turn& turn : {Turn{"down", "click 5", false}, Turn{"with Shift", "keydown shift click 5 keyup shift", true},
                             Turn{"sideways", "click 7", true}}) {
        SCOPED_TRACE(turn.what);
        const double zoom = presenter_->viewZoom();
        across->setValue(0);
        down->setValue(0);
        xdotool(turn.keys);
        QScrollBar* moved = turn.sideways ? across : down;
        QScrollBar* kept = turn.sideways ? down : across;
        EXPECT_TRUE(kit_test::waitUntil([&] { return moved->value() > 0; }));
        EXPECT_EQ(kept->value(), 0);
        EXPECT_EQ(presenter_->viewZoom(), zoom) << "the zoom stays";
    }

    // A drag with the hand carries the zoomed picture along with the
    // pointer, from where the pan starts (past its threshold).
    across->setValue(across->maximum() / 2);
    down->setValue(down->maximum() / 2);
    const QPoint from = surface_->rect().center();
    movePointerTo(global(from));
    ASSERT_TRUE(kit_test::waitUntil([&] { return surface_->viewModeCursorKind() == ViewModeCursorKind::kHand; }))
        << "the zoomed picture offers no hand";
    const int acrossBefore = across->value();
    const int downBefore = down->value();
    xdotool("mousedown 1");
    const auto dragTo = [&](QPoint local) {
        movePointerTo(global(local));
        return kit_test::waitUntil([&] {
            const auto last = session_->panLastPoint();
            return session_->panActive() && last.x == local.x() && last.y == local.y();
        });
    };
    for (int step = 1; step <= 3; ++step) ASSERT_TRUE(dragTo(from - QPoint(10, 8) * step)) << "step " << step;
    xdotool("mouseup 1");
    const double ratio = content->devicePixelRatioF();
    EXPECT_EQ(across->value(), acrossBefore + qRound(10 * ratio) + qRound(10 * ratio));
    EXPECT_EQ(down->value(), downBefore + qRound(8 * ratio) + qRound(8 * ratio));
    ASSERT_TRUE(kit_test::waitUntil([&] { return !session_->panActive(); }));

    // Fitted into the window the whole picture shows: the hand has nothing to move.
    presenter_->applyVideoMode(1, true);
    EXPECT_TRUE(kit_test::waitUntil([&] { return surface_->viewModeCursorKind() == ViewModeCursorKind::kDisabled; }))
        << static_cast<int>(surface_->viewModeCursorKind());
}

// The toolbar shortcut brings a hidden toolbar back and puts a shown one
// away; the pen shortcut asks the peer for the pen, and once it is on, to
// put it away again.
TEST_F(ViewingGesturesTest, TheToolbarAndPenShortcutsActOnTheViewingTools) {
    presenter_->setViewModeToolbarVisible(false, "test");
    ASSERT_FALSE(presenter_->isViewModeToolbarVisible());
    EXPECT_TRUE(surface_->handleViewModeShortcut(15));
    EXPECT_TRUE(presenter_->isViewModeToolbarVisible()) << "the shortcut brings the toolbar back";
    EXPECT_TRUE(surface_->handleViewModeShortcut(15));
    EXPECT_TRUE(kit_test::waitUntil([&] { return !presenter_->isViewModeToolbarVisible(); }))
        << "the shortcut puts the toolbar away";

    const auto answerPen = [&] {
        const auto& last = peer_->messages.back();
        presenter_->onDrawToggleResult(
            DrawToggleResult{static_cast<int64_t>(last.rpc_request().request_header().request_id()), 0});
    };
    EXPECT_TRUE(surface_->handleViewModeShortcut(16));
    answerPen();
    EXPECT_TRUE(kit_test::waitUntil([&] { return presenter_->isViewingPenActive(); }));
    EXPECT_TRUE(surface_->handleViewModeShortcut(16));
    answerPen();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !presenter_->isViewingPenActive(); }));

    // 18 zooms in, 17 out, 19 is the picture at its own size; the kinds
    // around them are no viewing shortcuts.
    presenter_->screenState()->mergeScreenState({screen(1)});
    window_->findChild<VideoContentWindow*>()->showScreen(1, 1920, 1080);
    presenter_->applyVideoMode(0, true);
    const double before = presenter_->viewZoom();
    EXPECT_TRUE(surface_->handleViewModeShortcut(18));
    ASSERT_TRUE(kit_test::waitUntil([&] { return presenter_->viewZoom() > before; })) << "zoomed in";
    const double zoomedIn = presenter_->viewZoom();
    EXPECT_TRUE(surface_->handleViewModeShortcut(17));
    ASSERT_TRUE(kit_test::waitUntil([&] { return presenter_->viewZoom() < zoomedIn; })) << "and out";
    EXPECT_TRUE(surface_->handleViewModeShortcut(19));
    EXPECT_FALSE(surface_->handleViewModeShortcut(13));
    EXPECT_FALSE(surface_->handleViewModeShortcut(20));
}

TEST_F(ViewingGesturesTest, ThePenShortcutOnAPeerWithoutAnnotationIsIgnored) {
    ASSERT_TRUE(shared::feature_ability::FeatureAbilityConfig::instance(0).update(
        R"([{"platform":8,"abilitys":[{"feature":"annotation_v2","original_version":"9.0.0","final_version":""}]}])"));
    presenter_->setViewingMode(false, "control_center");
    presenter_->setViewingMode(true, "control_center");
    const size_t sentBefore = peer_->messages.size();
    orvo_test::StderrCapture log;
    EXPECT_TRUE(surface_->handleViewModeShortcut(16));
    QCoreApplication::processEvents();
    const std::string lines = log.finish();
    EXPECT_NE(lines.find("view_mode_shortcut result=ignored action=toggle_view_pen reason=annotation_unsupported"),
              std::string::npos);
    EXPECT_EQ(lines.find("view_mode_pen result=blocked"), std::string::npos) << "the pen is not asked for";
    EXPECT_FALSE(presenter_->isViewingPenActive());
    EXPECT_EQ(peer_->messages.size(), sentBefore);
    EXPECT_EQ(window_->messageWindow(), nullptr) << "no upgrade offer";
}

}  // namespace
}  // namespace client_ui::video_ui
