// The controlled-session panel: the controller list's texts and duration,
// and the animated window's queue of animations and its painting.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/controlled_window/animation_controlled_window.h"
#include "client_ui/shell/features/controlled_window/controller_info_view.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/notify_center.h"
#include "shared/reporting/reporting_test_hooks.h"

namespace {

using client::theme::ThemeColorToken;
using client_core::controlled_session::ControlledSessionInfo;
using client_ui::controlled_window::ControllerInfoView;
using client_ui::controlled_window::SessionInfo;
using client_ui::home::AnimationControlledWindow;
namespace anim = client_ui::home;

SessionInfo session(const std::string& name, int joinType, int platform = 8, const std::string& id = "ctl-1") {
    auto info = std::make_shared<ControlledSessionInfo>();
    info->deviceId = id;
    info->alias = name;
    info->userJoinType = joinType;
    info->platform = platform;
    return info;
}

TEST(ControllerInfoView, ShowsTheControllerAsPlainTextWithItsGroupAndMode) {
    ASSERT_TRUE(kit_test::display());
    struct Case {
        const char* what;
        int joinType;
        int platform;
        QString group;
        QString mode;
        QString name;
        bool icon;
    };
    const Case cases[] = {
        {"unknown join keeps the caption", 0, 0, QStringLiteral("Controlled"), ui_text::kRemoteControl,
         QStringLiteral("<b>Boss</b>"), false},
        {"own device", 1, 8, ui_text::kMyDevice, ui_text::kRemoteControl, QStringLiteral("<b>Boss</b>"), true},
        {"remote assistance", 2, 1, ui_text::kExternalDevice, ui_text::kRemoteAssistance,
         QStringLiteral("<b>Boss</b> ") + ui_text::kUser, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerInfoView view(session("<b>Boss</b>", c.joinType, c.platform), nullptr);
        EXPECT_EQ(view.groupText(), c.group);
        ASSERT_NE(view.itemWidget(), nullptr);
        EXPECT_EQ(view.itemWidget()->nameText(), c.name);
        EXPECT_EQ(view.itemWidget()->modeText(), c.mode);
        EXPECT_EQ(!view.itemWidget()->platformIcon().isEmpty(), c.icon);
        auto* platform = view.itemWidget()->findChild<QWidget*>(QStringLiteral("controllerPlatform"));
        ASSERT_NE(platform, nullptr);
        EXPECT_EQ(platform->isVisibleTo(view.itemWidget()), c.icon) << "no icon: no empty box";
    }

    ControllerInfoView view(session(std::string(200, 'W'), 2), nullptr);
    auto* name = view.itemWidget()->findChild<QLabel*>(QStringLiteral("controllerNameLabel"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(name->text().contains(QChar(0x2026))) << "a long name is elided";
    EXPECT_TRUE(name->text().endsWith(ui_text::kUser)) << "in the middle, keeping the end";
    EXPECT_EQ(view.itemWidget()->nameText(), QString(200, QLatin1Char('W')) + QLatin1Char(' ') + ui_text::kUser)
        << "the row keeps the whole name";

    view.setControllerInfo(nullptr);
    EXPECT_TRUE(view.itemWidget()->isHidden()) << "no record: no row";
}

// Where each part of the panel and of its row sits; labels whose width
// follows their text are checked by the gap to their neighbour.
TEST(ControllerInfoView, PlacesEachPartOfThePanelAndTheRowWhereTheFormHasIt) {
    ASSERT_TRUE(kit_test::display());
    ControllerInfoView view(session("desk", 1), nullptr);
    EXPECT_EQ(view.size(), QSize(908, 400));
    ASSERT_NE(view.itemWidget(), nullptr);
    EXPECT_EQ(view.itemWidget()->size(), QSize(828, 72));
    EXPECT_EQ(view.itemWidget()->pos(), QPoint(40, 210));
    const auto geometry = [](QWidget* parent, const char* name) {
        QWidget* child = parent->findChild<QWidget*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        return child ? child->geometry() : QRect();
    };
    const struct {
        QWidget* parent;
        const char* name;
        QRect expected;
    } fixed[] = {
        {&view, "groupLabel", QRect(40, 186, 500, 20)},
        {&view, "collapseBtn", QRect(872, 4, 32, 32)},
        {&view, "textLabel", QRect(40, 92, 570, 24)},
        {view.itemWidget(), "controllerNameLabel", QRect(72, 15, 620, 19)},
        {view.itemWidget(), "controllerPlatform", QRect(16, 16, 40, 40)},
        {view.itemWidget(), "disconnectBtn", QRect(716, 24, 96, 24)},
    };
    for (const auto& c : fixed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(geometry(c.parent, c.name), c.expected);
    }
    const QRect all = view.disconnectAllButton()->geometry();
    EXPECT_EQ(all.y(), 84);
    EXPECT_EQ(all.height(), 28);
    EXPECT_EQ(all.x() + all.width(), 852) << "Disconnect All Sessions ends 56 short of the right edge";
    const QRect title = geometry(&view, "titleLabel");
    const QRect time = geometry(&view, "timeLabel");
    EXPECT_EQ(title.topLeft(), QPoint(40, 46));
    EXPECT_EQ(title.height(), 36);
    EXPECT_EQ(time.topLeft(), QPoint(title.right() + 1 + 4, 46)) << "the clock follows the title";
    EXPECT_EQ(time.size(), QSize(231, 36));
    const QRect mode = geometry(view.itemWidget(), "remoteLabel");
    const QRect rowTime = geometry(view.itemWidget(), "controllTimeLabel");
    EXPECT_EQ(mode.topLeft(), QPoint(72, 39));
    EXPECT_EQ(mode.height(), 19);
    EXPECT_EQ(rowTime.topLeft(), QPoint(mode.right() + 1 + 4, 40)) << "the duration follows the mode";
    EXPECT_EQ(rowTime.size(), QSize(180, 18));
    auto* timer = view.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
}

// The size each text is drawn at, as the label's polished font has it.
TEST(ControllerInfoView, DrawsEachTextAtTheFormsSize) {
    ASSERT_TRUE(kit_test::display());
    ControllerInfoView view(session("desk", 1), nullptr);
    const struct {
        QWidget* parent;
        const char* name;
        int pixels;
    } cases[] = {
        {&view, "titleLabel", 28},
        {&view, "timeLabel", 28},
        {&view, "textLabel", 16},
        {view.itemWidget(), "controllerNameLabel", 14},
        {view.itemWidget(), "remoteLabel", 12},
        {view.itemWidget(), "controllTimeLabel", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* text = c.parent->findChild<QLabel*>(QLatin1String(c.name), Qt::FindDirectChildrenOnly);
        ASSERT_NE(text, nullptr);
        text->ensurePolished();
        EXPECT_EQ(text->font().pixelSize(), c.pixels);
    }
}

TEST(ControllerInfoView, CountsTheSessionInSecondsPastADayAndResets) {
    ASSERT_TRUE(kit_test::display());
    ControllerInfoView view(session("desk", 1), nullptr);
    EXPECT_EQ(view.timeText(), QStringLiteral(" 00:00:00"));
    EXPECT_EQ(client_ui::controlled_window::durationClockText(-5), QStringLiteral(" 00:00:00"))
        << "a clock set back shows no negative time";
    EXPECT_FALSE(view.isCounting()) << "counting starts with the panel";
    view.restartDurationTimer();
    EXPECT_TRUE(view.isCounting());
    for (int i = 0; i < 3661; ++i) view.onTimer();
    EXPECT_EQ(view.timeText(), QStringLiteral(" 01:01:01"));
    EXPECT_EQ(view.itemWidget()->durationText(), ui_text::kControlDuration + QStringLiteral(" 01:01:01"));
    for (int i = 3661; i < 86401; ++i) view.onTimer();
    EXPECT_EQ(view.timeText(), QStringLiteral(" 24:00:01")) << "a day later the hours go on";
    view.resetDuration();
    EXPECT_EQ(view.timeText(), QStringLiteral(" 00:00:00"));
    EXPECT_FALSE(view.isCounting());
    view.restartDurationTimer();
    view.onTimer();
    EXPECT_EQ(view.timeText(), QStringLiteral(" 00:00:01")) << "a restart counts from zero";
    EXPECT_TRUE(kit_test::waitUntil([&] { return view.timeText() == QStringLiteral(" 00:00:02"); }, 5000))
        << "the clock ticks on its own";
}

TEST(ControllerInfoView, BothDisconnectButtonsNameTheController) {
    ASSERT_TRUE(kit_test::display());
    ControllerInfoView view(session("desk", 2, 8, "ctl-9"), nullptr);
    QSignalSpy disconnect(&view, &ControllerInfoView::disconnectRequested);
    view.disconnectAllButton()->click();
    view.itemWidget()->disconnectButton()->click();
    ASSERT_EQ(disconnect.count(), 2);
    EXPECT_EQ(disconnect.at(0).at(0).toString(), QStringLiteral("ctl-9"));
    EXPECT_EQ(disconnect.at(1).at(0).toString(), QStringLiteral("ctl-9"));
}

// What each disconnect button reports follows the newest record: an
// assistance session reports as one until a record of another kind, or no
// record, replaces it.
TEST(ControllerInfoView, TheDisconnectReportsFollowTheNewestRecordsKind) {
    ASSERT_TRUE(kit_test::display());
    using shared::reporting::testing::ReportCall;
    std::vector<ReportCall> calls;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](ReportCall call) {
        if (call.name.rfind("click_disconnect", 0) == 0) calls.push_back(std::move(call));
    }));
    const auto clickBoth = [&](ControllerInfoView& view) {
        calls.clear();
        // Without a record the row is hidden; the header's button stays.
        if (view.itemWidget()->isVisibleTo(&view)) view.itemWidget()->disconnectButton()->click();
        view.disconnectAllButton()->click();
        std::vector<std::string> out;
        for (const ReportCall& call : calls) {
            out.push_back(call.name);
            for (const auto& field : call.fields.entries()) {
                out.push_back(field.name + "=" +
                              (std::holds_alternative<std::string>(field.value)
                                   ? std::get<std::string>(field.value)
                                   : std::to_string(std::get<int32_t>(field.value))));
            }
        }
        return out;
    };
    using Calls = std::vector<std::string>;
    const Calls assistance{"click_disconnect_be_controlled", "type_string=assistance",
                           "click_disconnect_all_be_controlled", "count_num=1", "content_num=1", "content2_num=0"};
    const Calls control{"click_disconnect_be_controlled", "type_string=control",
                        "click_disconnect_all_be_controlled", "count_num=1", "content_num=0", "content2_num=1"};
    ControllerInfoView view(session("desk", 2), nullptr);
    EXPECT_EQ(clickBoth(view), assistance);
    view.setControllerInfo(session("desk", 1));
    EXPECT_EQ(clickBoth(view), control);
    view.setControllerInfo(session("desk", 2));
    ASSERT_EQ(clickBoth(view), assistance);
    view.setControllerInfo(nullptr);
    EXPECT_EQ(clickBoth(view), Calls(control.begin() + 2, control.end())) << "no record is no assistance";
    shared::reporting::testing::clearReportCallHook();
}

// A window in a parent of its size, recording what it reports.
class AnimationWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X server";
        host_.resize(920, 640);
        window_ = new AnimationControlledWindow(QSize(920, 632), &host_);
        window_->setSessionInfo(session("desk", 1));
        window_->move(0, 1);
        QObject::connect(window_, &AnimationControlledWindow::signalAnimationStarted, &host_,
                         [this](int t) { started_.push_back(t); });
        QObject::connect(window_, &AnimationControlledWindow::signalAnimationFinished, &host_,
                         [this](int t) { finished_.push_back(t); });
        host_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    }
    bool idle() {
        return kit_test::waitUntil([&] { return !window_->isAnimating(); });
    }
    QColor pixel(int x, int y) { return window_->grab().toImage().pixelColor(x, y); }

    QWidget host_;
    AnimationControlledWindow* window_ = nullptr;
    std::vector<int> started_;
    std::vector<int> finished_;
};

TEST_F(AnimationWindowTest, OnlyTheNewestWaitingRequestPlaysAndAWaitingHideEndsACollapse) {
    window_->playAnimation(anim::Show);
    ASSERT_TRUE(idle());
    EXPECT_EQ(window_->pos(), QPoint(0, 1)) << "slid in to its place";
    EXPECT_TRUE(window_->infoView()->isVisible());
    EXPECT_TRUE(window_->infoView()->isCounting());

    window_->playAnimation(anim::Expand);
    window_->playAnimation(anim::Show);
    window_->playAnimation(anim::Hide);
    ASSERT_TRUE(idle());
    EXPECT_EQ(started_, (std::vector<int>{anim::Show, anim::Expand, anim::Hide})) << "the waiting show is dropped";
    EXPECT_EQ(finished_, (std::vector<int>{anim::Show, anim::Expand, anim::Hide}));
    EXPECT_EQ(window_->infoView()->timeText(), QStringLiteral(" 00:00:00"));
    EXPECT_FALSE(window_->infoView()->isCounting()) << "a hide stops the count";

    started_.clear();
    finished_.clear();
    window_->playAnimation(anim::Show);
    ASSERT_TRUE(idle());
    window_->playAnimation(anim::Collapse);
    window_->playAnimation(anim::Hide);
    ASSERT_TRUE(idle());
    EXPECT_EQ(started_, (std::vector<int>{anim::Show, anim::Collapse}));
    EXPECT_EQ(finished_, (std::vector<int>{anim::Show, anim::CollapseAndHide})) << "the hide is reported, not played";

    // The hide that ended the collapse waits no more: the next show plays alone.
    started_.clear();
    finished_.clear();
    window_->playAnimation(anim::Show);
    ASSERT_TRUE(idle());
    EXPECT_EQ(started_, (std::vector<int>{anim::Show}));
    EXPECT_EQ(finished_, (std::vector<int>{anim::Show}));

    // A collapse with anything else waiting ends as a collapse and plays it.
    started_.clear();
    finished_.clear();
    window_->playAnimation(anim::Collapse);
    window_->playAnimation(anim::Expand);
    ASSERT_TRUE(idle());
    EXPECT_EQ(started_, (std::vector<int>{anim::Collapse, anim::Expand}));
    EXPECT_EQ(finished_, (std::vector<int>{anim::Collapse, anim::Expand}));

    // A show asked for while the panel slides away brings it back once gone.
    started_.clear();
    finished_.clear();
    window_->playAnimation(anim::Hide);
    window_->playAnimation(anim::Show);
    ASSERT_TRUE(idle());
    EXPECT_EQ(started_, (std::vector<int>{anim::Hide, anim::Show}));
    EXPECT_EQ(finished_, (std::vector<int>{anim::Hide, anim::Show}));
    EXPECT_EQ(window_->pos(), QPoint(0, 1));
}

// The panel slides up 99 pixels into place in 100 ms; a hide slides it back
// down. Growing and shrinking hide the list until the
// panel is open.
TEST_F(AnimationWindowTest, SlidesFromBelowAndHidesTheListWhileItsSizeChanges) {
    window_->playAnimation(anim::Show);
    EXPECT_EQ(window_->pos(), QPoint(0, 100)) << "starts below its place";
    auto* slide = window_->findChild<QPropertyAnimation*>();
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->propertyName(), QByteArray("pos"));
    EXPECT_EQ(slide->duration(), 100);
    EXPECT_EQ(slide->endValue().toPoint(), QPoint(0, 1));
    ASSERT_TRUE(idle());
    EXPECT_EQ(window_->sizeRatio(), 1.0);
    EXPECT_EQ(window_->infoView()->pos(), QPoint(6, 0)) << "the list sits on the card";

    window_->playAnimation(anim::Expand);
    EXPECT_FALSE(window_->infoView()->isVisible()) << "an open list is hidden as the panel grows again";
    ASSERT_TRUE(idle());

    window_->playAnimation(anim::Collapse);
    EXPECT_FALSE(window_->infoView()->isVisible()) << "hidden as the collapse starts";
    ASSERT_TRUE(idle());
    EXPECT_EQ(window_->sizeRatio(), 0.0);
    EXPECT_FALSE(window_->infoView()->isVisible()) << "a collapsed panel is the card alone";
    EXPECT_EQ(window_->pos(), QPoint(0, 1));

    window_->playAnimation(anim::Expand);
    EXPECT_FALSE(window_->infoView()->isVisible()) << "hidden while growing";
    ASSERT_TRUE(idle());
    EXPECT_EQ(window_->sizeRatio(), 1.0);
    EXPECT_TRUE(window_->infoView()->isVisible()) << "shown once open";

    window_->playAnimation(anim::Hide);
    EXPECT_EQ(window_->pos(), QPoint(0, 1)) << "the hide starts from its place";
    // A panel inside the home window fades through an effect: its window
    // opacity would change nothing on the screen.
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(window_->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(fade->isEnabled());
    ASSERT_TRUE(idle());
    EXPECT_EQ(window_->pos(), QPoint(0, 100)) << "slid back down";
    EXPECT_EQ(fade->opacity(), 0.0) << "and faded out";

    window_->playAnimation(anim::Show);
    EXPECT_EQ(fade->opacity(), 1.0) << "a new show starts opaque";
    EXPECT_FALSE(fade->isEnabled());
    ASSERT_TRUE(idle());
}

// The client's notify centre, recording what it is told.
class RecordingCenter : public ui_kit::INotifyCenter {
public:
    RecordingCenter() { setInstance(this); }
    void notify(int event, int value, QObject* sender) override { heard.push_back({event, value, sender}); }
    int addConsumer(ui_kit::IRegisterConsumer*) override { return 0; }
    void removeConsumer(ui_kit::IRegisterConsumer*) override {}
    void consumerAdded(int) override {}

    struct Heard {
        int event;
        int value;
        QObject* sender;
        bool operator==(const Heard& o) const { return event == o.event && value == o.value && sender == o.sender; }
    };
    std::vector<Heard> heard;
};

TEST_F(AnimationWindowTest, TellsTheClientWhenThePanelOpensAndWhenItHasClosed) {
    RecordingCenter center;
    QObject* w = window_;
    using H = RecordingCenter::Heard;
    window_->playAnimation(anim::Show);
    EXPECT_EQ(center.heard, (std::vector<H>{{10, 0, w}})) << "as the show starts";
    ASSERT_TRUE(idle());
    window_->playAnimation(anim::Collapse);
    ASSERT_TRUE(idle());
    window_->playAnimation(anim::Expand);
    ASSERT_TRUE(idle());
    window_->playAnimation(anim::Hide);
    EXPECT_EQ(center.heard.size(), 3u) << "not before the hide has ended";
    ASSERT_TRUE(idle());
    EXPECT_EQ(center.heard, (std::vector<H>{{10, 0, w}, {10, 1, w}, {10, 0, w}, {10, 1, w}}));

    center.heard.clear();
    window_->playAnimation(anim::Show);
    ASSERT_TRUE(idle());
    window_->playAnimation(anim::Collapse);
    window_->playAnimation(anim::Hide);
    ASSERT_TRUE(idle());
    EXPECT_EQ(center.heard, (std::vector<H>{{10, 0, w}, {10, 1, w}})) << "a hide that waited for a collapse";
}

TEST_F(AnimationWindowTest, AHiddenWindowDoesNotCollapseAndTheButtonWaitsForTheAnimation) {
    window_->hide();
    window_->playAnimation(anim::Collapse);
    EXPECT_TRUE(started_.empty());
    EXPECT_FALSE(window_->isAnimating());

    QSignalSpy collapse(window_, &AnimationControlledWindow::controlledCollapseRequested);
    window_->playAnimation(anim::Show);
    Q_EMIT window_->infoView()->collapseButton()->btnClicked();
    EXPECT_EQ(collapse.count(), 0) << "ignored while the show runs";
    ASSERT_TRUE(idle());
    Q_EMIT window_->infoView()->collapseButton()->btnClicked();
    EXPECT_EQ(collapse.count(), 1);
}

// Each control of the expanded panel by a real click: the one request the
// window makes of its owner.
TEST_F(AnimationWindowTest, EachControlOfThePanelMakesItsOneRequest) {
    window_->setSessionInfo(session("desk", 1, 8, "ctl-7"));
    window_->playAnimation(anim::Show);
    ASSERT_TRUE(idle());
    std::vector<std::string> calls;
    QObject::connect(window_, &AnimationControlledWindow::controlledCollapseRequested, &host_,
                     [&] { calls.push_back("collapse"); });
    QObject::connect(window_, &AnimationControlledWindow::disconnectRequested, &host_,
                     [&](const QString& id) { calls.push_back("disconnect " + id.toStdString()); });
    ControllerInfoView* view = window_->infoView();
    const struct {
        const char* name;
        QWidget* control;
        std::vector<std::string> calls;
    } cases[] = {
        {"Disconnect All Sessions", view->disconnectAllButton(), {"disconnect ctl-7"}},
        {"the row's Disconnect", view->itemWidget()->disconnectButton(), {"disconnect ctl-7"}},
        {"collapse", view->collapseButton(), {"collapse"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        ASSERT_TRUE(c.control->isVisible());
        QTest::mouseClick(c.control, Qt::LeftButton, {}, c.control->rect().center());
        EXPECT_EQ(calls, c.calls);
        EXPECT_FALSE(window_->isAnimating()) << "the owner decides what plays";
    }
}

// Collapsing the panel keeps the session's clock; showing it again starts
// the clock anew.
TEST_F(AnimationWindowTest, ACollapseKeepsTheClockAndAShowRestartsIt) {
    window_->playAnimation(anim::Show);
    ASSERT_TRUE(idle());
    ControllerInfoView* view = window_->infoView();
    for (int i = 0; i < 3; ++i) view->onTimer();
    window_->playAnimation(anim::Collapse);
    ASSERT_TRUE(idle());
    view->onTimer();
    EXPECT_EQ(view->timeText(), QStringLiteral(" 00:00:04"));
    window_->playAnimation(anim::Show);
    ASSERT_TRUE(idle());
    view->onTimer();
    EXPECT_EQ(view->timeText(), QStringLiteral(" 00:00:01"));
}

TEST_F(AnimationWindowTest, PaintsTheCardAndThePanelByTheSizeRatio) {
    const QColor header = ui_kit::themeColor(ThemeColorToken::kFillAnimationBlue);
    const QColor backdrop = ui_kit::themeColor(ThemeColorToken::kBorderGray240);
    const QColor card = ui_kit::themeColor(ThemeColorToken::kFillAnimationGray);
    window_->show();
    window_->setSizeRatio(0.0);
    EXPECT_EQ(pixel(120, 44), header) << "the card";
    EXPECT_EQ(pixel(300, 44).alpha(), 0) << "nothing right of the card";
    EXPECT_EQ(pixel(120, 120).alpha(), 0) << "nothing below it";

    window_->setSizeRatio(1.0);
    EXPECT_EQ(pixel(880, 150), header) << "the header, 160 high";
    EXPECT_EQ(pixel(7, 159), header) << "its lower corners are square";
    EXPECT_EQ(pixel(400, 400), card) << "the body";
    EXPECT_EQ(pixel(2, 630), backdrop) << "the backdrop";
    EXPECT_EQ(pixel(400, 624), card) << "the body is 626 high";
    EXPECT_EQ(pixel(400, 627), backdrop);
    EXPECT_EQ(pixel(912, 400), card) << "and 908 wide";
    EXPECT_EQ(pixel(915, 400), backdrop);
    // The header's lower corners turn square once the panel is past half
    // open; the header is then 124 and 128 high.
    window_->setSizeRatio(36 / 72.0);
    EXPECT_NE(pixel(6, 123), header) << "a rounded corner at half open";
    window_->setSizeRatio(40 / 72.0);
    EXPECT_EQ(pixel(7, 127), header) << "a square corner just past it";
    if (const QByteArray shots = qgetenv("ORVO_SHOT_DIR"); !shots.isEmpty()) {
        window_->playAnimation(anim::Show);
        ASSERT_TRUE(idle());
        window_->grab().save(QString::fromLocal8Bit(shots) + "/controlled_window_expanded.png");
    }
}

}  // namespace
