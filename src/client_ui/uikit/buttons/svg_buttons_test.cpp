#include "client_ui/uikit/buttons/check_box.h"
#include "client_ui/uikit/buttons/icon_text_buttons.h"
#include "client_ui/uikit/buttons/image_text_button.h"
#include "client_ui/uikit/buttons/skinnable_text_button.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_pixmap.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/svg_select_change_button.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/tests/screen_probe.h"
#include "client_ui/uikit/tooltip/hover_popup_guard.h"
#include "client_ui/uikit/tooltip/tool_tip.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTest>
#include <QTimer>

namespace {

const QString kPrefix = "device/alldevice/lineedit_close";
const QString kNormal = ":/device/alldevice/lineedit_close_normal.svg";
const QString kHover = ":/device/alldevice/lineedit_close_hover.svg";
const QString kClicked = ":/device/alldevice/lineedit_close_clicked.svg";
const QString kDisabled = ":/device/alldevice/lineedit_close_disabled.svg";

void sendEnter(QWidget* widget) {
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(widget, &enter);
}

void sendLeave(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

TEST(SvgPushButton, ClickEmitsOnReleaseInsideOnly) {
    ui_kit::SvgPushButton button;
    button.resize(24, 24);
    button.setIconPrefix(kPrefix);
    EXPECT_EQ(button.currentImage(), kNormal);
    QSignalSpy clicks(&button, &ui_kit::SvgPushButton::btnClicked);

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button.currentImage(), kClicked);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(40, 5));
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(button.currentImage(), kHover);

    button.setEmitOnPress(true);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 2);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 2);
}

// A button that acts on the press is still under the pointer when it is let
// go: it paints its hover image then, as a button acting on the release does,
// not its pressed one until the pointer leaves.
TEST(SvgPushButton, EmittingOnThePressItPaintsItsHoverImageAfterTheRelease) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    QWidget host(nullptr, Qt::FramelessWindowHint);
    host.resize(200, 100);
    auto* button = new ui_kit::SvgPushButton(&host);
    button->setGeometry(50, 40, 24, 24);
    button->setIconPrefix(kPrefix);
    button->setEmitOnPress(true);
    QSignalSpy clicks(button, &ui_kit::SvgPushButton::btnClicked);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(kit_test::movePointer(host.mapToGlobal(QPoint(5, 5))));
    ASSERT_TRUE(kit_test::movePointer(button->mapToGlobal(button->rect().center())));
    ASSERT_TRUE(kit_test::waitUntil([&] { return button->currentImage() == kHover; }));
    const QImage hovered = button->grab().toImage();

    ASSERT_EQ(orvo_test::runProcess({"xdotool", "mousedown", "1"}).exitCode, 0);
    ASSERT_TRUE(kit_test::waitUntil([&] { return clicks.count() == 1; }));
    ASSERT_NE(button->grab().toImage(), hovered) << "the press paints nothing of its own";
    ASSERT_EQ(orvo_test::runProcess({"xdotool", "mouseup", "1"}).exitCode, 0);
    EXPECT_TRUE(kit_test::waitUntil([&] { return button->grab().toImage() == hovered; }))
        << "after the release it shows " << button->currentImage().toStdString();
    EXPECT_EQ(clicks.count(), 1);
}

TEST(SvgPushButton, DisabledIconIgnoresPointer) {
    ui_kit::SvgPushButton button;
    button.resize(24, 24);
    button.setIconPrefix(kPrefix);
    button.setIconEnabled(false);
    EXPECT_EQ(button.currentImage(), kDisabled);
    QSignalSpy clicks(&button, &ui_kit::SvgPushButton::btnClicked);
    QSignalSpy hovers(&button, &ui_kit::SvgPushButton::sendHover);
    button.setCheckCursorOnEnter(false);
    sendEnter(&button);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    sendLeave(&button);
    EXPECT_EQ(clicks.count() + hovers.count(), 0);
    EXPECT_EQ(button.currentImage(), kDisabled);
}

TEST(SvgPushButton, HoverShowsSharedToolTipAboveOrBelow) {
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.resize(300, 200);
    auto* button = new ui_kit::SvgPushButton(&window);
    button->setGeometry(100, 0, 24, 24);
    button->setIconPrefix(kPrefix);
    QSignalSpy hovers(button, &ui_kit::SvgPushButton::sendHover);
    window.move(200, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A synthetic entry while the pointer is elsewhere changes nothing.
    QCursor::setPos(0, 900);
    ASSERT_TRUE(kit_test::waitUntil([] { return QCursor::pos() == QPoint(0, 900); }));
    sendEnter(button);
    EXPECT_EQ(hovers.count(), 0);
    EXPECT_EQ(button->currentImage(), kNormal);

    // No text: no tooltip, but the hover is reported.
    button->setCheckCursorOnEnter(false);
    sendEnter(button);
    EXPECT_EQ(hovers.count(), 1);
    ui_kit::ToolTip* tip = ui_kit::sharedToolTip(1.0);
    EXPECT_FALSE(tip->isVisible());

    button->setToolTipText("Close");
    sendEnter(button);
    ASSERT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->contentLabel()->text(), "Close");
    const QRect owner(button->mapToGlobal(QPoint(0, 0)), button->size());
    // At the top of the screen there is no room above: 2 px below the button.
    ASSERT_EQ(owner.top(), 0);
    EXPECT_EQ(tip->geometry().top(), owner.bottom() + 1 + 2);
    EXPECT_EQ(tip->x(), owner.left() + (owner.width() - tip->width()) / 2);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(tip->isVisible());
    EXPECT_EQ(ui_kit::sharedToolTip(1.0), tip);  // reused on the same screen
}

// A 24-pixel button on a frameless window, shown.
struct ButtonOnAWindow {
    ButtonOnAWindow() : window(nullptr, Qt::FramelessWindowHint), button(new ui_kit::SvgPushButton(&window)) {
        window.setGeometry(200, 200, 300, 200);
        button->setGeometry(100, 50, 24, 24);
        window.show();
    }
    QWidget window;
    ui_kit::SvgPushButton* button;
};

// A tip shown for a place rather than a widget is hidden by its owner, not
// by the guard of the widget the shared tip was last shown for. A tip
// guarded for that widget, shown after it, is the control: once the guard
// has hidden it, the guard has had its look at the first one too.
TEST(ToolTip, ShownForAPlaceStaysUntilItsOwnerHidesIt) {
    ButtonOnAWindow shown;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    ui_kit::SvgPushButton* button = shown.button;
    QCursor::setPos(0, 900);
    ASSERT_TRUE(kit_test::waitUntil([] { return QCursor::pos() == QPoint(0, 900); }));

    ui_kit::showToolTipFor(button, "Close");
    ui_kit::ToolTip* tip = ui_kit::sharedToolTip(QGuiApplication::primaryScreen()->devicePixelRatio());
    EXPECT_TRUE(kit_test::waitUntil([tip] { return !tip->isVisible(); })) << "pointer off the button";

    ui_kit::showToolTip(QPoint(600, 400), 24, "Copy");
    ASSERT_TRUE(tip->isVisible());
    ui_kit::ToolTip control;
    control.setText("control");
    control.guard()->setOwner(button);
    control.show();
    ASSERT_TRUE(kit_test::waitUntil([&control] { return !control.isVisible(); }));
    EXPECT_TRUE(tip->isVisible());
    ui_kit::ToolTip::hideShared();
}

// An owner's tip with no text, or a tip with no owner, is not shown at all:
// the call shows it or not before it returns.
TEST(ToolTip, NoTextOrNoOwnerShowsNothing) {
    ButtonOnAWindow shown;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));
    ui_kit::SvgPushButton* button = shown.button;
    ui_kit::ToolTip* tip = ui_kit::sharedToolTip(QGuiApplication::primaryScreen()->devicePixelRatio());
    ui_kit::ToolTip::hideShared();
    ui_kit::showToolTipFor(button, QString());
    EXPECT_FALSE(tip->isVisible()) << "no text";
    ui_kit::showToolTipFor(nullptr, "Close");
    EXPECT_FALSE(tip->isVisible()) << "no owner";
    ui_kit::showToolTipFor(button, "Close");
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->contentLabel()->text(), QStringLiteral("Close"));
    ui_kit::ToolTip::hideShared();
}

TEST(ToolTip, StaysInsideTheScreenAndIsRebuiltForAnotherScale) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ui_kit::showToolTip(QPoint(area.right() - 10, 300), 24, "A rather long tooltip text");
    ui_kit::ToolTip* tip = ui_kit::sharedToolTip(QGuiApplication::primaryScreen()->devicePixelRatio());
    EXPECT_EQ(tip->geometry().right(), area.right());
    EXPECT_EQ(tip->geometry().bottom(), 300 - 2 - 1);
    // Centred over its owner it would end on the screen's last column, or
    // one column past it: it stays, or moves back by that one column.
    const int w = tip->width();
    const int fitting = area.right() + 1 - w - (24 - w) / 2;
    for (const int ownerX : {fitting, fitting + 1}) {
        ui_kit::showToolTip(QPoint(ownerX, 300), 24, "A rather long tooltip text");
        EXPECT_EQ(tip->geometry(), QRect(area.right() + 1 - w, 300 - 2 - tip->height(), w, tip->height()))
            << "owner at " << ownerX - fitting << " past the fitting place";
    }
    // At the left edge it starts on the screen's first column; with no room
    // above its owner it goes 2 px below it (a place's owner is square).
    ui_kit::showToolTip(QPoint(area.left() + 2, 300), 4, "A rather long tooltip text");
    EXPECT_EQ(tip->geometry().left(), area.left());
    EXPECT_EQ(tip->geometry().bottom(), 300 - 2 - 1);
    ui_kit::showToolTip(QPoint(area.center().x(), area.top() + 3), 24, "A rather long tooltip text");
    EXPECT_EQ(tip->geometry().top(), area.top() + 3 + 24 + 2);
    EXPECT_EQ(tip->geometry().left(), area.center().x() + (24 - tip->width()) / 2) << "centred over its owner";
    // Just room above: it ends 2 px above; one pixel less: below.
    const int h = tip->height();
    ui_kit::showToolTip(QPoint(area.center().x(), area.top() + h + 2), 24, "A rather long tooltip text");
    EXPECT_EQ(tip->geometry().top(), area.top());
    ui_kit::showToolTip(QPoint(area.center().x(), area.top() + h + 1), 24, "A rather long tooltip text");
    EXPECT_EQ(tip->geometry().top(), area.top() + h + 1 + 24 + 2);

    QPointer<ui_kit::ToolTip> old = tip;
    ui_kit::ToolTip* other = ui_kit::sharedToolTip(2.0);
    EXPECT_NE(other, old.data());
    EXPECT_TRUE(kit_test::waitUntil([&] { return old.isNull(); }));
    ui_kit::ToolTip::hideShared();
}

// A tip shown for an owner goes once the pointer is off it; a tip shown at a
// place is its caller's, even after the shared tip served an owner.
TEST(ToolTip, OnlyATipShownForAnOwnerFollowsThePointer) {
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.resize(300, 200);
    auto* button = new ui_kit::SvgPushButton(&window);
    button->setGeometry(100, 100, 24, 24);
    button->setIconPrefix(kPrefix);
    button->setToolTipText("Close");
    window.move(200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint onButton = button->mapToGlobal(QPoint(12, 12));
    QCursor::setPos(onButton);
    ASSERT_TRUE(kit_test::waitUntil([&] { return QCursor::pos() == onButton; }));
    sendEnter(button);
    ui_kit::ToolTip* tip = ui_kit::sharedToolTip(QGuiApplication::primaryScreen()->devicePixelRatio());
    ASSERT_TRUE(tip->isVisible());
    QTest::qWait(50);
    EXPECT_TRUE(tip->isVisible()) << "hidden while the pointer rests on its owner";

    const QPoint away(20, 900);
    QCursor::setPos(away);
    EXPECT_TRUE(kit_test::waitUntil([&] { return !tip->isVisible(); }));

    ui_kit::showToolTip(QPoint(600, 600), 24, "Placed");
    ASSERT_TRUE(tip->isVisible());
    QCursor::setPos(away + QPoint(5, 5));
    QTest::qWait(50);
    EXPECT_TRUE(tip->isVisible()) << "a placed tip went with the owner of an earlier one";
    ui_kit::ToolTip::hideShared();
}

// The guard looks at the pointer as soon as its popup shows, with no input
// after it: shown while the pointer is already off the owner, the popup goes
// by itself; shown while it is on the owner, it stays. For the kit's tooltip
// window and for a card laid inside the owner's window, which has no window
// of its own to show.
TEST(HoverPopupGuard, LooksAtThePointerWhenThePopupShows) {
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(200, 200, 300, 200);
    auto* owner = new QWidget(&window);
    owner->setGeometry(20, 60, 60, 30);
    auto* card = new QLabel("card", &window);
    card->setGeometry(150, 120, 100, 40);
    card->hide();
    (new ui_kit::HoverPopupGuard(card))->setOwner(owner);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Moves the real pointer and waits until the window has heard of it, so
    // that no late crossing event makes the guard look.
    const auto pointTo = [&](const QPoint& global, bool onOwner) {
        QCursor::setPos(global);
        return kit_test::waitUntil([&] { return QCursor::pos() == global && owner->underMouse() == onOwner; });
    };
    const QPoint away(0, 900);
    const QPoint onOwner = owner->mapToGlobal(QPoint(30, 15));

    const struct {
        const char* popup;
        std::function<QWidget*()> show;
    } cases[] = {
        {"card in the window", [&] { card->show(); return static_cast<QWidget*>(card); }},
        {"tooltip window",
         [&] {
             ui_kit::showToolTipFor(owner, "Tip");
             return static_cast<QWidget*>(ui_kit::sharedToolTip(window.devicePixelRatioF()));
         }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(pointTo(away, false));
        QWidget* popup = c.show();
        ASSERT_TRUE(popup->isVisible()) << c.popup;
        EXPECT_TRUE(kit_test::waitUntil([popup] { return !popup->isVisible(); }))
            << c.popup << ": shown with the pointer off the owner, it stayed";

        ASSERT_TRUE(pointTo(onOwner, true));
        popup = c.show();
        QTest::qWait(50);
        EXPECT_TRUE(popup->isVisible()) << c.popup << ": hidden while the pointer rests on the owner";
        popup->hide();
    }
}

TEST(SvgSelectButton, StaysSelectedUntilNextPressOrRefresh) {
    ui_kit::SvgSelectButton button;
    button.resize(24, 24);
    button.setIconPrefix(kPrefix);
    QSignalSpy clicks(&button, &ui_kit::SvgSelectButton::btnClicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(button.isSelected());
    sendLeave(&button);
    EXPECT_EQ(button.currentImage(), kClicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(button.isSelected());

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QCursor::setPos(0, 900);
    button.refreshHoverStateLater();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !button.isSelected(); }));
    EXPECT_EQ(button.currentImage(), kNormal);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 3);
}

// The pointer's hover shows only on a button that is not selected; a
// selected one keeps its pressed look. With its icon disabled the button
// shows the disabled image and takes no press until enabled again, and a
// new icon set may come in selected.
TEST(SvgSelectButton, HoverOnlyWhenNotSelectedAndNoPressWhileItsIconIsDisabled) {
    ui_kit::SvgSelectButton button;
    button.resize(24, 24);
    button.setIconPrefix(kPrefix);
    QSignalSpy clicks(&button, &ui_kit::SvgSelectButton::btnClicked);
    sendEnter(&button);
    EXPECT_EQ(button.currentImage(), kHover);
    sendLeave(&button);
    EXPECT_EQ(button.currentImage(), kNormal);

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(button.isSelected());
    sendEnter(&button);
    EXPECT_EQ(button.currentImage(), kClicked) << "selected: no hover";
    QTest::mousePress(&button, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(button.isSelected()) << "the right button changes nothing";
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_FALSE(button.isSelected());

    button.setIconEnabled(false);
    EXPECT_EQ(button.currentImage(), kDisabled);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    sendEnter(&button);
    EXPECT_FALSE(button.isSelected());
    EXPECT_EQ(button.currentImage(), kDisabled);
    button.setIconEnabled(true);
    EXPECT_EQ(button.currentImage(), kNormal);
    EXPECT_EQ(clicks.count(), 1);

    button.changeIconPrefix(kPrefix, true, true);
    EXPECT_EQ(button.currentImage(), kClicked) << "a new icon set shown selected";
    button.changeIconPrefix(kPrefix, true, false);
    EXPECT_EQ(button.currentImage(), kNormal);
}

// What a row of the double-click table watches of its button: its pressed
// look (none for a button that acts on the press) and its actions so far.
struct WatchedButton {
    QWidget* button;
    std::function<bool()> showsPressed;
    std::function<int()> actions;
    bool actsOnPress;
};

template <typename Sender, typename Signal>
std::function<int()> countOf(Sender* sender, Signal signal) {
    auto spy = std::make_shared<QSignalSpy>(sender, signal);
    return [spy] { return spy->count(); };
}

// A real double click (xdotool, through the X server) on each button: the
// second press arrives as a double click, and each button takes it as the
// press it is: shown pressed, and acting (clicking, toggling) a second time.
TEST(KitButtons, TheSecondPressOfADoubleClickIsAPress) {
    if (!kit_test::display()) GTEST_SKIP() << "no X display";
    const struct {
        const char* name;
        std::function<WatchedButton(QWidget*)> build;
    } cases[] = {
        {"SvgPushButton",
         [](QWidget* host) {
             auto* button = new ui_kit::SvgPushButton(host);
             button->resize(24, 24);
             button->setIconPrefix(kPrefix);
             return WatchedButton{button, [button] { return button->currentImage() == kClicked; },
                                  countOf(button, &ui_kit::SvgPushButton::btnClicked), false};
         }},
        {"SvgPushButton emitting on the press",
         [](QWidget* host) {
             auto* button = new ui_kit::SvgPushButton(host);
             button->resize(24, 24);
             button->setIconPrefix(kPrefix);
             button->setEmitOnPress(true);
             return WatchedButton{button, [button] { return button->currentImage() == kClicked; },
                                  countOf(button, &ui_kit::SvgPushButton::btnClicked), true};
         }},
        {"CheckBox",
         [](QWidget* host) {
             auto* box = new ui_kit::CheckBox(host);
             box->resize(box->sizeHint());
             return WatchedButton{box, [box] { return box->currentIconPath().endsWith("_pressed.svg"); },
                                  countOf(box, &ui_kit::CheckBox::toggled), false};
         }},
        {"IconTextCheckButton",
         [](QWidget* host) {
             auto* button = new ui_kit::IconTextCheckButton(host);
             button->resize(24, 24);
             return WatchedButton{button, nullptr, countOf(button, &ui_kit::IconTextCheckButton::btnClicked), true};
         }},
        {"IconTextButton",
         [](QWidget* host) {
             auto* button = new ui_kit::IconTextButton(host);
             button->resize(80, 32);
             return WatchedButton{button, [button] { return button->state() == 2; },
                                  countOf(button, &ui_kit::IconTextButton::sigButtonClicked), false};
         }},
        {"ToggleSwitch",
         [](QWidget* host) {
             auto* toggle = new ui_kit::ToggleSwitch(host);
             toggle->setSwitchClickMode(true);
             return WatchedButton{toggle, [toggle] { return toggle->visualState() == 2; },
                                  countOf(toggle, &ui_kit::ToggleSwitch::sigSwitchClick), false};
         }},
        {"ImageTextButton",
         [](QWidget* host) {
             auto* button = new ui_kit::ImageTextButton(host);
             button->resize(80, 32);
             return WatchedButton{button, [button] { return button->interactionState() == 2; },
                                  countOf(button, &QPushButton::clicked), false};
         }},
        {"SkinnableTextButton",
         [](QWidget* host) {
             auto* button = new ui_kit::SkinnableTextButton(host);
             button->resize(80, 32);
             return WatchedButton{button, [button] { return button->paintState() == 2; },
                                  countOf(button, &QPushButton::clicked), false};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host(nullptr, Qt::FramelessWindowHint);
        host.resize(200, 100);
        const WatchedButton watched = c.build(&host);
        watched.button->move(50, 40);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        const auto pressedLook = [&] { return !watched.showsPressed || watched.showsPressed(); };
        // From outside the button, so that its first press pairs with no
        // press of the row before.
        ASSERT_TRUE(kit_test::movePointer(host.mapToGlobal(QPoint(5, 5))));
        ASSERT_TRUE(kit_test::movePointer(watched.button->mapToGlobal(watched.button->rect().center())));

        ASSERT_EQ(orvo_test::runProcess({"xdotool", "click", "1", "mousedown", "1"}).exitCode, 0);
        const int atSecondPress = watched.actsOnPress ? 2 : 1;
        EXPECT_TRUE(kit_test::waitUntil([&] { return watched.actions() == atSecondPress && pressedLook(); }))
            << "at the second press: " << watched.actions() << " actions, pressed " << pressedLook();
        ASSERT_EQ(orvo_test::runProcess({"xdotool", "mouseup", "1"}).exitCode, 0);
        EXPECT_TRUE(kit_test::waitUntil([&] { return watched.actions() == 2; })) << watched.actions() << " actions";
        QTest::qWait(50);
        EXPECT_EQ(watched.actions(), 2);
        if (watched.showsPressed) {
            EXPECT_FALSE(watched.showsPressed()) << "still pressed after the release";
        }
        // Off the button again: a test after this one may show its own there.
        ASSERT_TRUE(kit_test::movePointer(host.mapToGlobal(QPoint(5, 5))));
    }
}

TEST(SvgLabel, IndexLookupsStayInsideTheList) {
    ui_kit::SvgLabel label;
    label.setStateSvg(kPrefix);
    EXPECT_EQ(label.paths(), QStringList({kNormal, kHover, kClicked, kDisabled}));
    label.loadStateIcon(2);
    EXPECT_EQ(label.currentImage(), kClicked);
    EXPECT_EQ(label.currentIndex(), 0);
    for (int bad : {-1, 0, 4}) {
        label.showSvgAt(bad);
        EXPECT_EQ(label.currentIndex(), 0);
    }
    for (int bad : {4, -1, 7}) {
        label.loadStateIcon(bad);
        EXPECT_EQ(label.currentImage(), kClicked) << bad;
    }
    label.loadStateIcon(3);
    EXPECT_EQ(label.currentImage(), kDisabled);
    label.loadStateIcon(0);
    EXPECT_EQ(label.currentImage(), kNormal);
    // The last picture and back to the first.
    label.showSvgAt(3);
    EXPECT_EQ(label.currentIndex(), 3);
    EXPECT_EQ(label.currentImage(), kDisabled);
    label.showSvgAt(0);
    EXPECT_EQ(label.currentIndex(), 0);
    EXPECT_EQ(label.currentImage(), kNormal);

    // Missing state images fall back to the normal one.
    ui_kit::SvgLabel onlyNormal;
    onlyNormal.changeStateSvg("common/message_box/ic_toast");  // no such images at all
    const QStringList paths = onlyNormal.paths();
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), 1);

    ui_kit::SvgLabel toggle;
    toggle.setSvgList({"common/message_box/ic_toast_info", "common/message_box/ic_toast_warning"});
    toggle.toggleSvg();
    EXPECT_EQ(toggle.currentImage(), ":/common/message_box/ic_toast_warning.svg");
    toggle.toggleSvg();
    EXPECT_EQ(toggle.currentIndex(), 0);
    ui_kit::SvgLabel one;
    one.setToggleSvg(":/device/alldevice/error_icon.svg");
    one.toggleSvg();
    EXPECT_EQ(one.currentIndex(), 0);
}

// Pictures added one by one keep the first shown; a changed picture
// replaces the list (unless it is the one shown alone) and takes its
// margins; a toggle picture is a path of its own.
TEST(SvgLabel, SetAndChangeKeepTheListAndItsMargins) {
    ui_kit::SvgLabel label;
    label.setSvg("common/message_box/ic_toast_info", false, QMargins(1, 2, 3, 4));
    ASSERT_NE(label.findChild<QSvgWidget*>(), nullptr);
    EXPECT_EQ(label.paths(), QStringList({":/common/message_box/ic_toast_info.svg"}));
    EXPECT_EQ(label.currentImage(), ":/common/message_box/ic_toast_info.svg");
    EXPECT_EQ(label.layout()->contentsMargins(), QMargins(1, 2, 3, 4));
    label.setSvg("common/message_box/ic_toast_warning", false, QMargins(2, 2, 2, 2));
    EXPECT_EQ(label.paths(), QStringList({":/common/message_box/ic_toast_info.svg",
                                          ":/common/message_box/ic_toast_warning.svg"}));
    EXPECT_EQ(label.currentImage(), ":/common/message_box/ic_toast_info.svg") << "the first stays shown";
    EXPECT_EQ(label.layout()->contentsMargins(), QMargins(2, 2, 2, 2));
    EXPECT_EQ(label.findChildren<QSvgWidget*>().size(), 1) << "one picture widget for all";
    QSignalSpy hovered(&label, &ui_kit::SvgLabel::sendHover);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(hovered.count(), 0) << "pictures set without hover images";
    EXPECT_EQ(label.currentImage(), ":/common/message_box/ic_toast_info.svg");
    label.showSvgAt(1);
    EXPECT_EQ(label.currentIndex(), 1);

    label.changeSvg("common/message_box/ic_toast_critical", QMargins(5, 5, 5, 5));
    EXPECT_EQ(label.paths(), QStringList({":/common/message_box/ic_toast_critical.svg"}));
    EXPECT_EQ(label.currentIndex(), 0);
    EXPECT_EQ(label.currentImage(), ":/common/message_box/ic_toast_critical.svg");
    EXPECT_EQ(label.layout()->contentsMargins(), QMargins(5, 5, 5, 5));
    label.changeSvg("common/message_box/ic_toast_critical", QMargins(9, 9, 9, 9));
    EXPECT_EQ(label.layout()->contentsMargins(), QMargins(5, 5, 5, 5)) << "the same picture: nothing changes";

    label.changeToggleSvg(":/device/alldevice/error_icon.svg", QMargins(3, 3, 3, 3));
    EXPECT_EQ(label.paths(), QStringList({":/device/alldevice/error_icon.svg"}));
    EXPECT_EQ(label.currentImage(), ":/device/alldevice/error_icon.svg");
    EXPECT_EQ(label.layout()->contentsMargins(), QMargins(3, 3, 3, 3));

    ui_kit::SvgLabel fresh;
    fresh.changeToggleSvg(":/device/alldevice/error_icon.svg", QMargins(4, 0, 4, 0));
    ASSERT_NE(fresh.findChild<QSvgWidget*>(), nullptr);
    ASSERT_NE(fresh.layout(), nullptr);
    EXPECT_EQ(fresh.layout()->contentsMargins(), QMargins(4, 0, 4, 0));
    EXPECT_EQ(fresh.currentImage(), ":/device/alldevice/error_icon.svg");
    // The picture shown first of two, changed to: the list becomes that one.
    ui_kit::SvgLabel pair;
    pair.setSvgList({"common/message_box/ic_toast_info", "common/message_box/ic_toast_warning"});
    pair.changeSvg("common/message_box/ic_toast_info", QMargins());
    EXPECT_EQ(pair.paths(), QStringList({":/common/message_box/ic_toast_info.svg"}));

    // Each new picture drops the hover images of the list it replaces.
    const struct {
        const char* how;
        std::function<void(ui_kit::SvgLabel&)> change;
        QString shown;
    } changes[] = {
        {"changeSvg", [](ui_kit::SvgLabel& l) { l.changeSvg("common/message_box/ic_toast_critical", QMargins()); },
         ":/common/message_box/ic_toast_critical.svg"},
        {"setToggleSvg", [](ui_kit::SvgLabel& l) { l.setToggleSvg(":/device/alldevice/error_icon.svg", QMargins()); },
         ":/device/alldevice/error_icon.svg"},
        {"changeToggleSvg",
         [](ui_kit::SvgLabel& l) { l.changeToggleSvg(":/device/alldevice/error_icon.svg", QMargins()); },
         ":/device/alldevice/error_icon.svg"},
        {"changeStateSvg", [](ui_kit::SvgLabel& l) { l.changeStateSvg(kPrefix); }, kNormal},
    };
    for (const auto& c : changes) {
        ui_kit::SvgLabel hovering;
        hovering.setSvgList({"common/message_box/ic_toast_info", "common/message_box/ic_toast_warning"}, true);
        hovering.showSvgAt(1);
        c.change(hovering);
        EXPECT_EQ(hovering.currentIndex(), 0) << c.how;
        QApplication::sendEvent(&hovering, &enter);
        EXPECT_EQ(hovering.currentImage(), c.shown) << c.how;
    }

    ui_kit::SvgLabel changedFirst;
    changedFirst.changeSvg("common/message_box/ic_toast_info", QMargins(6, 0, 6, 0));
    EXPECT_EQ(changedFirst.currentImage(), ":/common/message_box/ic_toast_info.svg");
    EXPECT_EQ(changedFirst.layout()->contentsMargins(), QMargins(6, 0, 6, 0));
}

// The image each button draws in each state, from a prefix given before
// or after it was built; a disabled button keeps its disabled image and
// reports nothing.
TEST(SvgPushButton, EachStateDrawsItsImage) {
    const auto drawn = [](QWidget& button) {
        auto* svg = button.findChild<QSvgWidget*>();
        return svg != nullptr && svg->renderer()->isValid();
    };
    ui_kit::SvgPushButton push;
    push.resize(24, 24);
    push.changeIconPrefix(kPrefix, false);
    EXPECT_EQ(push.currentImage(), kDisabled);
    EXPECT_TRUE(drawn(push));
    push.changeIconPrefix(kPrefix, false);  // again, on the built image
    EXPECT_EQ(push.currentImage(), kDisabled);
    push.setIconEnabled(false);
    push.resetIconState();
    EXPECT_EQ(push.currentImage(), kDisabled);
    QSignalSpy pushed(&push, &ui_kit::SvgPushButton::btnClicked);
    QTest::mouseClick(&push, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(push.currentImage(), kDisabled);
    EXPECT_EQ(pushed.count(), 0);
    push.setIconEnabled(true);
    EXPECT_EQ(push.currentImage(), kNormal);
    push.changeIconPrefix(kPrefix, true);
    EXPECT_EQ(push.currentImage(), kNormal);
    QTest::mousePress(&push, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(push.currentImage(), kClicked);
    QTest::mouseRelease(&push, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(push.currentImage(), kHover);
    EXPECT_EQ(pushed.count(), 1);
    push.resetIconState();
    EXPECT_EQ(push.currentImage(), kNormal);

    ui_kit::SvgSelectButton select;
    select.resize(24, 24);
    select.setIconPrefix(kPrefix, false);
    EXPECT_EQ(select.currentImage(), kDisabled);
    EXPECT_TRUE(drawn(select));
    QSignalSpy selected(&select, &ui_kit::SvgSelectButton::btnClicked);
    select.setIconEnabled(false);
    QTest::mousePress(&select, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(selected.count(), 0) << "disabled";
    select.setIconEnabled(true);
    EXPECT_EQ(select.currentImage(), kNormal);
    QTest::mousePress(&select, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(selected.count(), 0) << "a right press";
    EXPECT_EQ(select.currentImage(), kNormal);
    QTest::mousePress(&select, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(selected.count(), 1);
    EXPECT_TRUE(select.isSelected());
    EXPECT_EQ(select.currentImage(), kClicked);
    kit_test::movePointer(QPoint(1900, 1060));
    select.refreshHoverStateLater();
    EXPECT_TRUE(kit_test::waitUntil([&] { return !select.isSelected(); }));
    EXPECT_EQ(select.currentImage(), kNormal) << "the pointer is elsewhere";
}

// A label with hover images shows the hover image of the picture it is on
// while the pointer is over it, and reports each crossing with that
// picture's index; a clickable one reports a left press with the index.
// Without hover images, or not clickable, it stays as it is.
TEST(SvgLabel, HoverAndClickFollowThePictureShown) {
    const QString info = QStringLiteral("common/message_box/ic_toast_info");
    const QString warning = QStringLiteral("common/message_box/ic_toast_warning");
    ui_kit::SvgLabel label;
    label.setSvgList({info, warning}, true);
    label.setClickable(true);
    label.resize(20, 20);
    QSignalSpy hovered(&label, &ui_kit::SvgLabel::sendHover);
    QSignalSpy clicked(&label, &ui_kit::SvgLabel::clicked);
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);

    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.currentImage(), ":/" + info + "_hover.svg");
    QApplication::sendEvent(&label, &leave);
    EXPECT_EQ(label.currentImage(), ":/" + info + ".svg");
    label.showSvgAt(1);
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(label.currentImage(), ":/" + warning + "_hover.svg");
    QTest::mousePress(&label, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 0) << "a right press";
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
    QApplication::sendEvent(&label, &leave);
    EXPECT_EQ(label.currentImage(), ":/" + warning + ".svg");
    ASSERT_EQ(hovered.count(), 4);
    const std::vector<std::pair<bool, int>> crossings = {{true, 0}, {false, 0}, {true, 1}, {false, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(hovered.at(i).at(0).toBool(), crossings[i].first) << "crossing " << i;
        EXPECT_EQ(hovered.at(i).at(1).toInt(), crossings[i].second) << "crossing " << i;
    }

    ui_kit::SvgLabel plain;
    plain.setSvgList({info, warning});
    plain.resize(20, 20);
    QSignalSpy plainHovered(&plain, &ui_kit::SvgLabel::sendHover);
    QSignalSpy plainClicked(&plain, &ui_kit::SvgLabel::clicked);
    QApplication::sendEvent(&plain, &enter);
    EXPECT_EQ(plain.currentImage(), ":/" + info + ".svg");
    QTest::mousePress(&plain, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(plainHovered.count(), 0);
    EXPECT_EQ(plainClicked.count(), 0) << "not clickable";
}

// The title bar's status button under the real pointer: its fill grey at
// rest, darker hovered, darkest once pressed (its popup open) and while it
// stays selected with the pointer gone, at rest or hovered again once its
// owner refreshes it.
TEST(SvgSelectChangeButton, PaintsRestHoverAndSelectedInTheirColours) {
    using namespace client::theme;
    kit_test::movePointer(QPoint(1900, 1060));
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    kit_test::whiteBeneath(window);
    auto* button = new ui_kit::SvgSelectChangeButton(&window);
    button->setGeometry(20, 20, 40, 28);
    window.resize(80, 68);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint middle = button->mapToGlobal(QPoint(20, 14));
    const auto state = [&](int wanted) { return kit_test::waitUntil([&] { return button->visualState() == wanted; }); };
    using State = ui_kit::SvgSelectChangeButton::VisualState;
    const struct {
        const char* state;
        std::function<bool()> drive;
        ThemeColorToken fill;
    } steps[] = {
        {"at rest", [&] { return state(State::kNormal); }, kFillCoolGray},
        {"hovered", [&] { return kit_test::movePointer(middle) && state(State::kHover); }, kFillBlackAlpha52},
        {"pressed", [&] { return kit_test::pressLeftButton() && state(State::kPressed) && button->isSelected(); },
         kFillBlackAlpha64},
        {"selected, the pointer gone",
         [&] {
             return kit_test::releaseLeftButton() && kit_test::movePointer(QPoint(1900, 1060)) &&
                    kit_test::waitUntil([&] { return !button->underMouse(); }) && state(State::kPressed);
         },
         kFillBlackAlpha64},
        {"refreshed, the pointer away",
         [&] {
             button->refreshHoverStateLater();
             return state(State::kNormal) && !button->isSelected();
         },
         kFillCoolGray},
        {"hovered again", [&] { return kit_test::movePointer(middle) && state(State::kHover); }, kFillBlackAlpha52},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        ASSERT_TRUE(step.drive()) << "state " << button->visualState();
        const QImage painted = button->grab().toImage();
        EXPECT_TRUE(kit_test::paintedAs(painted, QPoint(3, 14), {step.fill})) << "left";
        EXPECT_TRUE(kit_test::paintedAs(painted, QPoint(36, 14), {step.fill})) << "right";
    }
}

TEST(GroupIconWidget, QuarterTurnInTenSteps) {
    ui_kit::GroupIconWidget icon(QSize(16, 16));
    QSignalSpy finished(&icon, &ui_kit::GroupIconWidget::sigAnimationFinished);
    icon.startAnimation();
    for (int i = 0; i < 9; ++i) icon.onTimer();
    EXPECT_EQ(icon.angle(), -90);
    EXPECT_TRUE(icon.isExpanded());
    EXPECT_EQ(finished.count(), 0);
    icon.onTimer();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(icon.isAnimating());
    EXPECT_EQ(ui_kit::GroupIconWidget::animationDuration(), 100);
    const auto* step = icon.findChild<QTimer*>();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->interval(), 10);

    // Collapsed, it turns back the other way from -90 to 0.
    icon.startAnimation();
    EXPECT_EQ(icon.angle(), -90);
    EXPECT_TRUE(icon.isAnimating());
    for (int i = 0; i < 9; ++i) icon.onTimer();
    EXPECT_EQ(icon.angle(), 0);
    EXPECT_FALSE(icon.isExpanded());
    EXPECT_EQ(finished.count(), 1);
    icon.onTimer();
    ASSERT_EQ(finished.count(), 2);
    EXPECT_TRUE(finished.at(1).at(0).toBool());
    EXPECT_TRUE(icon.isExpanded());
    EXPECT_EQ(icon.angle(), 0);
    EXPECT_FALSE(icon.isAnimating());
    icon.stopAnimation();
    icon.restartAnimation();
    EXPECT_EQ(icon.angle(), 0);
    EXPECT_TRUE(icon.isAnimating());
    icon.stopAnimation();
    EXPECT_FALSE(icon.isAnimating());
}

}  // namespace

namespace {

// A list of pictures lays its first one out at no margin; an empty list
// changes nothing. Changing the state pictures of a label that has none yet
// makes its one picture widget; later changes reuse it and clear margins.
TEST(SvgLabel, ListsAndStatePicturesLayOutOnePictureWidget) {
    ui_kit::SvgLabel empty;
    empty.setSvgList({});
    EXPECT_EQ(empty.findChild<QSvgWidget*>(), nullptr);
    EXPECT_TRUE(empty.paths().isEmpty());
    EXPECT_TRUE(empty.currentImage().isEmpty());
    EXPECT_EQ(empty.layout(), nullptr);

    ui_kit::SvgLabel list;
    list.setSvgList({"common/message_box/ic_toast_info", "common/message_box/ic_toast_warning"});
    ASSERT_NE(list.layout(), nullptr);
    EXPECT_EQ(list.layout()->contentsMargins(), QMargins());
    EXPECT_EQ(list.layout()->indexOf(list.findChild<QSvgWidget*>()), 0);
    EXPECT_EQ(list.currentImage(), ":/common/message_box/ic_toast_info.svg");

    ui_kit::SvgLabel states;
    states.changeStateSvg(kPrefix);
    ASSERT_NE(states.findChild<QSvgWidget*>(), nullptr);
    ASSERT_NE(states.layout(), nullptr);
    EXPECT_EQ(states.layout()->indexOf(states.findChild<QSvgWidget*>()), 0);
    EXPECT_EQ(states.currentImage(), kNormal);
    states.setSvg("common/message_box/ic_toast_info", false, QMargins(4, 4, 4, 4));
    states.changeStateSvg(kPrefix);
    EXPECT_EQ(states.layout()->contentsMargins(), QMargins());
    EXPECT_EQ(states.findChildren<QSvgWidget*>().size(), 1);
    EXPECT_EQ(states.paths(), QStringList({kNormal, kHover, kClicked, kDisabled}));
}

}  // namespace

namespace {

// Without a widget the picture is drawn at ratio 1; a path that does not load
// or an empty size gives no picture.
TEST(SvgPixmap, DrawsAtTheAskedSizeOrNotAtAll) {
    const QString path = QStringLiteral(":/device/alldevice/group_icon.svg");
    const QPixmap plain = ui_kit::svgPixmapForWidget(path, QSize(30, 20), nullptr);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.size(), QSize(30, 20));
    EXPECT_EQ(plain.devicePixelRatio(), 1.0);
    const QImage image = plain.toImage();
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y) {
        for (int x = 0; x < image.width() && !inked; ++x) inked = qAlpha(image.pixel(x, y)) != 0;
    }
    EXPECT_TRUE(inked) << "the picture is drawn, not only made";

    EXPECT_TRUE(ui_kit::svgPixmapForWidget(":/no/such/picture.svg", QSize(30, 20), nullptr).isNull());
    EXPECT_TRUE(ui_kit::svgPixmapForWidget(path, QSize(0, 20), nullptr).isNull());
    EXPECT_TRUE(ui_kit::svgPixmapForWidget(path, QSize(30, 0), nullptr).isNull());
}

}  // namespace

namespace {

// A press on a selected button only unselects it; the next press selects and
// reports again. Setting a select button's pictures again keeps one picture.
TEST(SvgSelectChangeButton, APressOnASelectedButtonOnlyUnselects) {
    ui_kit::SvgSelectChangeButton button;
    button.resize(40, 28);
    QSignalSpy clicked(&button, &ui_kit::SvgSelectChangeButton::btnClicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 14));
    EXPECT_TRUE(button.isSelected());
    EXPECT_EQ(clicked.count(), 1);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 14));
    EXPECT_FALSE(button.isSelected());
    EXPECT_EQ(clicked.count(), 1);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 14));
    EXPECT_TRUE(button.isSelected());
    EXPECT_EQ(clicked.count(), 2);

    ui_kit::SvgSelectButton select;
    select.setIconPrefix(kPrefix, true);
    select.setIconPrefix(kPrefix, false);
    EXPECT_EQ(select.findChildren<QSvgWidget*>().size(), 1);
    EXPECT_EQ(select.currentImage(), kDisabled);
}

// Only the left button presses or clicks: another button's press, its
// double-click press and its release over the button leave the state and
// send nothing, also while the left button holds the button pressed.
TEST(ButtonClicks, OnlyTheLeftButtonPressesOrClicks) {
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget* window)> make;
        std::function<int(QWidget* button)> state;
        const char* clickSignal;
        int pressedState;  // after a left press; -1 where a press acts at once
    };
    const Case cases[] = {
        {"check box", [](QWidget* window) -> QWidget* { return new ui_kit::CheckBox(window); },
         [](QWidget* button) {
             const QString icon = static_cast<ui_kit::CheckBox*>(button)->currentIconPath();
             return icon.endsWith("_pressed.svg") ? 2 : icon.endsWith("_hover.svg") ? 1 : 0;
         },
         SIGNAL(clicked()), 2},
        {"icon text button",
         [](QWidget* window) -> QWidget* {
             auto* button = new ui_kit::IconTextButton(window);
             button->setup(0, kPrefix, "Refresh");
             return button;
         },
         [](QWidget* button) { return static_cast<ui_kit::IconTextButton*>(button)->state(); },
         SIGNAL(sigButtonClicked()), 2},
        {"menu entry button", [](QWidget* window) -> QWidget* { return new ui_kit::MenuEntryButton("Menu", window); },
         [](QWidget* button) { return static_cast<ui_kit::MenuEntryButton*>(button)->visualState(); },
         SIGNAL(btnClicked()), 2},
        {"image text button",
         [](QWidget* window) -> QWidget* {
             auto* button = new ui_kit::ImageTextButton(window);
             button->setText("Go");
             return button;
         },
         [](QWidget* button) { return static_cast<ui_kit::ImageTextButton*>(button)->interactionState(); },
         SIGNAL(clicked(bool)), 2},
        {"push button",
         [](QWidget* window) -> QWidget* {
             auto* button = new ui_kit::SvgPushButton(window);
             button->setIconPrefix(kPrefix);
             return button;
         },
         [](QWidget* button) {
             const QString image = static_cast<ui_kit::SvgPushButton*>(button)->currentImage();
             return image == kClicked ? 2 : image == kHover ? 1 : image == kNormal ? 0 : -1;
         },
         SIGNAL(btnClicked()), 2},
        {"push button acting on the press",
         [](QWidget* window) -> QWidget* {
             auto* button = new ui_kit::SvgPushButton(window);
             button->setIconPrefix(kPrefix);
             button->setEmitOnPress(true);
             return button;
         },
         [](QWidget* button) {
             const QString image = static_cast<ui_kit::SvgPushButton*>(button)->currentImage();
             return image == kClicked ? 2 : image == kHover ? 1 : image == kNormal ? 0 : -1;
         },
         SIGNAL(btnClicked()), -1},
        {"select change button",
         [](QWidget* window) -> QWidget* { return new ui_kit::SvgSelectChangeButton(window); },
         [](QWidget* button) { return static_cast<ui_kit::SvgSelectChangeButton*>(button)->visualState(); },
         SIGNAL(btnClicked()), -1},
        {"toggle switch", [](QWidget* window) -> QWidget* { return new ui_kit::ToggleSwitch(window); },
         [](QWidget* button) { return static_cast<ui_kit::ToggleSwitch*>(button)->visualState(); },
         SIGNAL(valueChanged(bool)), 2},
    };
    const QPoint at(5, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        QWidget* button = c.make(&window);
        button->resize(40, 28);
        QSignalSpy clicked(button, c.clickSignal);
        const int resting = c.state(button);

        QTest::mousePress(button, Qt::RightButton, {}, at);
        EXPECT_EQ(c.state(button), resting) << "right press";
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, button->mapToGlobal(at), Qt::RightButton,
                                Qt::RightButton, {});
        QApplication::sendEvent(button, &doubleClick);
        EXPECT_EQ(c.state(button), resting) << "right double click";
        QTest::mouseRelease(button, Qt::RightButton, {}, at);
        EXPECT_EQ(c.state(button), resting) << "right release";
        EXPECT_EQ(clicked.count(), 0);

        if (c.pressedState < 0) continue;
        QTest::mousePress(button, Qt::LeftButton, {}, at);
        ASSERT_EQ(c.state(button), c.pressedState);
        QTest::mouseRelease(button, Qt::RightButton, {}, at);
        EXPECT_EQ(c.state(button), c.pressedState) << "right release while the left holds it";
        EXPECT_EQ(clicked.count(), 0);
    }
}

// The picture drawn is the one at the current index; an index outside the
// list draws none.
TEST(SvgSelectChangeButton, DrawsThePictureAtItsIndexAndNoneOutside) {
    ui_kit::SvgSelectChangeButton button;
    button.resize(40, 28);
    button.setContentMargin(QMargins(8, 4, 8, 4));
    button.setIconNames({"device/alldevice/lineedit_close_normal", "device/alldevice/lineedit_close_disabled"});
    const auto drawnAt = [&](int index) {
        button.setCurrentIndex(index);
        return button.grab().toImage();
    };
    const QImage none = drawnAt(-1);
    const QImage first = drawnAt(0);
    const QImage last = drawnAt(1);
    EXPECT_NE(first, none);
    EXPECT_NE(last, none);
    EXPECT_NE(last, first);
    EXPECT_EQ(drawnAt(2), none);
}

// A click may open a menu or a dialog in whose event loop the button's
// window goes (a page replaced, a sign-out): the button then leaves itself
// alone. Each button's window is deleted by its own click here.
TEST(ButtonClicks, AClickThatTakesTheButtonsWindowAwayGoesCleanly) {
    struct Case {
        const char* name;
        // Makes the button in the window, with its click connected to `takeAway`.
        std::function<QWidget*(QWidget* window, const std::function<void()>& takeAway)> make;
        std::function<void(QWidget* button)> click;
    };
    const auto press = [](QWidget* button) { QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5)); };
    const auto click = [](QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5)); };
    // The switch reads the pointer's place when released.
    const auto clickSwitch = [](QWidget* button) {
        kit_test::waitUntil([&] {
            QCursor::setPos(button->mapToGlobal(QPoint(21, 11)));
            return QCursor::pos() == button->mapToGlobal(QPoint(21, 11));
        });
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(21, 11));
    };
    const Case cases[] = {
        {"select button",
         [](QWidget* window, const std::function<void()>& takeAway) -> QWidget* {
             auto* button = new ui_kit::SvgSelectButton(window);
             button->setIconPrefix(kPrefix);
             QObject::connect(button, &ui_kit::SvgSelectButton::btnClicked, window, takeAway);
             return button;
         },
         press},
        {"select-change button",
         [](QWidget* window, const std::function<void()>& takeAway) -> QWidget* {
             auto* button = new ui_kit::SvgSelectChangeButton(window);
             QObject::connect(button, &ui_kit::SvgSelectChangeButton::btnClicked, window, takeAway);
             return button;
         },
         press},
        {"check box",
         [](QWidget* window, const std::function<void()>& takeAway) -> QWidget* {
             auto* box = new ui_kit::CheckBox(window);
             box->resize(40, 20);
             QObject::connect(box, &ui_kit::CheckBox::clicked, window, takeAway);
             return box;
         },
         click},
        {"switch asking its owner",
         [](QWidget* window, const std::function<void()>& takeAway) -> QWidget* {
             auto* toggle = new ui_kit::ToggleSwitch(window);
             toggle->setSwitchClickMode(true);
             toggle->setFreezeAfterClick(true);
             QObject::connect(toggle, &ui_kit::ToggleSwitch::sigSwitchClick, window, takeAway);
             return toggle;
         },
         clickSwitch},
        {"switch whose turning on is intercepted",
         [](QWidget* window, const std::function<void()>& takeAway) -> QWidget* {
             auto* toggle = new ui_kit::ToggleSwitch(window);
             toggle->setValue(false);
             toggle->setTurnOnIntercepted(true);
             QObject::connect(toggle, &ui_kit::ToggleSwitch::sigTurnOnClick, window, takeAway);
             return toggle;
         },
         clickSwitch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* window = new QWidget;
        window->setWindowFlags(Qt::FramelessWindowHint);
        window->resize(200, 100);
        QWidget* button = c.make(window, [window] { delete window; });
        button->move(50, 40);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QPointer<QWidget> alive(button);
        c.click(button);
        EXPECT_TRUE(alive.isNull());
        if (alive) delete alive->window();
    }
}

}  // namespace
