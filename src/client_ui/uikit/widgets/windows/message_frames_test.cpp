#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/tests/painted_states.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/close_with_host.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"
#include "client_ui/uikit/widgets/windows/window_veil.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>

namespace {

using namespace client::theme;

TEST(CommonContentBox, ShadowMarginBodyAndFooter) {
    QWidget content;
    content.setFixedSize(320, 200);
    ui_kit::CommonContentBox box(QSize(320, 200));
    box.setContentWidget(&content, 80);
    EXPECT_EQ(box.size(), QSize(400, 280));
    const QImage image = box.grab().toImage();
    EXPECT_EQ(image.pixelColor(200, 100), QColor(Qt::white));                     // body
    EXPECT_EQ(image.pixelColor(200, 200), ui_kit::themeColor(kFillWindowPanel));  // footer
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);                                 // outside the shadow
    // The footer's panel reaches one pixel short of the card's sides and
    // eight short of its bottom; a darker line divides it from the body.
    const QColor panel = ui_kit::themeColor(kFillWindowPanel);
    for (const QPoint p : {QPoint(41, 200), QPoint(358, 200), QPoint(200, 161), QPoint(200, 231)})
        EXPECT_EQ(image.pixelColor(p), panel) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(40, 200), QPoint(359, 200), QPoint(200, 232)})
        EXPECT_EQ(image.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
    EXPECT_LT(image.pixelColor(200, 160).lightness(), panel.lightness()) << "the dividing line";
    box.layout()->activate();
    EXPECT_EQ(content.geometry(), QRect(40, 40, 320, 200));
    box.show();  // hidden widgets get their resize events only when shown
    content.setFixedSize(300, 150);
    EXPECT_EQ(box.size(), QSize(380, 230));
    content.setParent(nullptr);
}

// The body and footer are painted apart only while the body keeps more
// than its 8 pixels of inset: a body of 9 shows the dividing line under
// it, one of 8 leaves the card one panel.
TEST(CommonContentBox, ABodyOfNinePixelsIsTheSmallestPaintedApart) {
    const QColor panel = ui_kit::themeColor(kFillWindowPanel);
    for (const int body : {9, 8}) {
        QWidget content;
        content.setFixedSize(320, body + 80);
        ui_kit::CommonContentBox box(content.size());
        box.setContentWidget(&content, 80);
        const QImage image = box.grab().toImage();
        const bool apart = body > 8;
        EXPECT_EQ(image.pixelColor(200, body + 40).lightness() < panel.lightness(), apart) << body << ": the line";
        EXPECT_EQ(image.pixelColor(200, body + 50), panel) << body;
        content.setParent(nullptr);
    }
}

// Any footer at all parts the card, even one no taller than the footer's
// own 8-pixel inset: the body is white with the dividing line under it.
TEST(CommonContentBox, AFooterOfOnePixelStillPartsTheBodyFromIt) {
    const QColor panel = ui_kit::themeColor(kFillWindowPanel);
    for (const int footer : {1, 8}) {
        QWidget content;
        content.setFixedSize(320, 200);
        ui_kit::CommonContentBox box(content.size());
        box.setContentWidget(&content, footer);
        const QImage image = box.grab().toImage();
        EXPECT_EQ(image.pixelColor(200, 100), QColor(Qt::white)) << footer << ": the body";
        EXPECT_LT(image.pixelColor(200, 240 - footer).lightness(), panel.lightness()) << footer << ": the line";
        content.setParent(nullptr);
    }
}

TEST(MessageContentWidget, CentredPositionLeavesEqualRoomOnEachSide) {
    const ui_kit::MessageContentWidget box(QSize(300, 200));
    EXPECT_EQ(box.size(), QSize(300, 200));
    EXPECT_EQ(box.centeredPositionIn(1000, 700), QPoint(350, 250));
    EXPECT_EQ(box.dragArea(), QRect());
}

TEST(CommonContentBox, FillTokenPaintsTheCardAndAnUnknownOneFallsBackToThePanel) {
    QWidget content;
    content.setFixedSize(320, 200);
    ui_kit::CommonContentBox box(QSize(320, 200));
    box.setContentWidget(&content, 0);
    const auto centre = [&] { return box.grab().toImage().pixelColor(200, 140); };
    EXPECT_EQ(centre(), ui_kit::themeColor(kFillWindowPanel)) << "by default";
    box.setFillColorToken(kFillBrand);
    EXPECT_EQ(centre(), ui_kit::themeColor(kFillBrand));
    box.setFillColorToken(-1);
    EXPECT_EQ(centre(), ui_kit::themeColor(kFillWindowPanel)) << "not a token";
    content.setParent(nullptr);
}

class ConfirmingPage : public ui_kit::ModalContentBase {
public:
    bool confirm = false;
    int confirmed = 0;
    int backs = 0;
    bool needsCloseConfirmation() const override { return confirm; }
    void onCloseConfirmed() override { ++confirmed; }
    void onBackRequested() override { ++backs; }
    void closeConfirmationTexts(QString& title, QString& content, QString& confirmText) override {
        title = "Leave?";
        content = "Your changes are lost.";
        confirmText = "Leave";
    }
};

TEST(ModalBoxFrame, GeometryAndPlainClose) {
    auto* page = new ConfirmingPage;
    page->resize(480, 360);
    ui_kit::ModalBoxFrame frame;
    frame.setContent(page);
    EXPECT_EQ(frame.size(), QSize(672, 596));
    EXPECT_EQ(frame.dragArea(), QRect(96, 96, 480, 44));
    EXPECT_EQ(frame.centeredPositionIn(1920, 1080), QPoint(624, 242));
    frame.layout()->activate();
    const struct {
        const char* name;
        const QWidget* widget;
        QRect geometry;
    } places[] = {
        {"title bar", frame.titleBarForTesting(), QRect(96, 96, 480, 44)},
        {"back button", frame.backButton(), QRect(4, 4, 44, 40)},
        {"close button", frame.closeButton(), QRect(442, 6, 32, 32)},
        {"page", page, QRect(96, 140, 480, 360)},
    };
    for (const auto& place : places) EXPECT_EQ(place.widget->geometry(), place.geometry) << place.name;
    EXPECT_TRUE(frame.backButton()->isHidden());
    emit page->sigBackBtnVisible(true);
    EXPECT_FALSE(frame.backButton()->isHidden());
    emit frame.backButton()->btnClicked();
    EXPECT_EQ(page->backs, 1);
    emit page->sigBackBtnVisible(false);
    EXPECT_TRUE(frame.backButton()->isHidden());
    QSignalSpy closed(&frame, &ui_kit::MessageContentWidget::sigCloseWindow);
    emit frame.closeButton()->btnClicked();
    EXPECT_EQ(closed.count(), 1);
}

// A box a page shows lies over the page and its title strip, dims them and
// goes when the page closes it; a second box replaces the
// first. A page outside any frame shows nothing.
TEST(ModalBoxFrame, APagesBoxCoversThePageUntilClosed) {
    auto* page = new ConfirmingPage;
    page->resize(480, 360);
    ui_kit::ModalBoxFrame frame;
    frame.setContent(page);
    frame.show();
    auto* box = new QWidget;
    box->setFixedSize(200, 100);
    ui_kit::showBoxInModalFrame(page, box, true, 3);
    QPointer<ui_kit::GlobalMessageFrame> shown = frame.messageFrame();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown->geometry(), QRect(96, 96, 480, 404));
    EXPECT_TRUE(shown->isVisible());
    ASSERT_NE(qobject_cast<ui_kit::CommonContentBox*>(box->parentWidget()), nullptr);
    EXPECT_EQ(box->parentWidget()->parentWidget(), shown.data());
    EXPECT_EQ(box->parentWidget()->size(), QSize(280, 180));
    EXPECT_EQ(box->parentWidget()->grab().toImage().pixelColor(140, 50), QColor(Qt::white))
        << "a white body above the button row";
    const QImage image = shown->grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 10), ui_kit::themeColor(kFillBlackAlpha77)) << "the page is dimmed";
    EXPECT_EQ(image.pixelColor(0, 0), image.pixelColor(10, 10)) << "square corners on this platform";
    QSignalSpy ok(shown.data(), &ui_kit::GlobalMessageFrame::sigOkBtnClicked);
    QTest::keyClick(shown.data(), Qt::Key_Return);
    ASSERT_EQ(ok.count(), 1);
    EXPECT_EQ(ok.at(0).at(0).toInt(), 3);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull()) << "Enter confirms and closes";

    ui_kit::showBoxInModalFrame(page, new QWidget, false, 0);
    QPointer<ui_kit::GlobalMessageFrame> first = frame.messageFrame();
    ui_kit::showBoxInModalFrame(page, new QWidget, false, 0);
    QPointer<ui_kit::GlobalMessageFrame> second = frame.messageFrame();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    ui_kit::closeBoxInModalFrame(page);
    EXPECT_EQ(frame.messageFrame(), nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());

    QWidget loose;
    QWidget looseBox;
    ui_kit::showBoxInModalFrame(&loose, &looseBox, false, 0);
    EXPECT_EQ(looseBox.parentWidget(), nullptr);
    ui_kit::closeBoxInModalFrame(&loose);
}

// A page that asks nothing closes its frame at the first click on the
// cross; a frame without a title closes when its page asks and is dragged by
// the strip along the top of its card.
TEST(ModalBoxFrame, APageThatAsksNothingClosesAtOnce) {
    auto* page = new ui_kit::ModalContentBase;
    page->resize(300, 200);
    ui_kit::ModalBoxFrame frame;
    frame.setContent(page);
    QSignalSpy closed(&frame, &ui_kit::MessageContentWidget::sigCloseWindow);
    emit frame.closeButton()->btnClicked();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(frame.findChild<ui_kit::QuitQuestionBox*>(), nullptr);

    auto* bare = new ui_kit::ModalContentBase;
    bare->resize(300, 200);
    ui_kit::ModalBoxFrameWithoutTitle untitled;
    untitled.setContent(bare);
    EXPECT_EQ(untitled.size(), QSize(380, 280));
    EXPECT_EQ(untitled.dragArea(), QRect(40, 40, 300, 48));
    QSignalSpy untitledClosed(&untitled, &ui_kit::MessageContentWidget::sigCloseWindow);
    emit bare->sigCloseWindow();
    EXPECT_EQ(untitledClosed.count(), 1);
}

// The panel colour reaches every edge of the card: no strip of the shadow
// picture's white shows between the card's edge and its fill.
TEST(ModalBoxFrame, TheCardIsFilledToItsEdges) {
    auto* page = new ConfirmingPage;
    page->resize(480, 360);
    ui_kit::ModalBoxFrame frame;
    frame.setContent(page);
    page->hide();
    frame.titleBarForTesting()->hide();
    const QImage image = frame.grab().toImage();
    const QColor panel = ui_kit::themeColor(kFillWindowPanel);
    const int w = frame.width();
    const int h = frame.height();
    const struct {
        const char* edge;
        QPoint probe;
    } probes[] = {
        {"left", {98, h / 2}}, {"right", {w - 99, h / 2}}, {"top", {w / 2, 98}}, {"bottom", {w / 2, h - 99}},
        {"middle", {w / 2, h / 2}},
    };
    for (const auto& p : probes) EXPECT_EQ(image.pixelColor(p.probe), panel) << p.edge;
    EXPECT_EQ(image.pixelColor(40, h / 2).alpha() < 64, true) << "the shadow stays a shadow";
}

// The frame without a title: 40 pixels of shadow round its page, the card
// behind the page filled whole in the panel colour, dragged by the strip along the card's top,
// and closed when the page asks for it.
TEST(ModalBoxFrameWithoutTitle, WrapsItsPageAndClosesWhenThePageAsks) {
    auto* page = new ConfirmingPage;
    page->setFixedSize(320, 200);
    ui_kit::ModalBoxFrameWithoutTitle frame;
    frame.setContent(page);
    EXPECT_EQ(frame.size(), QSize(400, 280));
    EXPECT_EQ(frame.dragArea(), QRect(40, 40, 320, 48));
    page->hide();
    const QImage image = frame.grab().toImage();
    // The card runs from 40 to 359 across and 40 to 239 down, its corners
    // rounded: the panel colour reaches its edges, no ring of the picture's
    // white inside them, and the corners stay round.
    const QColor panel = ui_kit::themeColor(kFillWindowPanel);
    const QPoint onCard[] = {{200, 140}, {40, 140}, {44, 140}, {359, 140}, {200, 40}, {200, 44}, {200, 239},
                             {44, 44}, {355, 235}};
    for (const QPoint probe : onCard) EXPECT_EQ(image.pixelColor(probe), panel) << probe.x() << "," << probe.y();
    EXPECT_LT(image.pixelColor(40, 40).alpha(), 64) << "a round corner";
    EXPECT_LT(image.pixelColor(4, 140).alpha(), 64) << "the shadow stays a shadow";
    QSignalSpy closed(&frame, &ui_kit::MessageContentWidget::sigCloseWindow);
    emit page->sigCloseWindow();
    EXPECT_EQ(closed.count(), 1);
}

// The shadow's slices meet at every pixel ratio, the fractional ones a
// desktop's DPI gives too: a row or column that no slice covers is a
// transparent seam, which a desktop without a compositing manager shows as
// a line through the shadow past the card's sides.
TEST(ModalBoxFrame, TheShadowHasNoSeamAtAnyPixelRatio) {
    const ui_kit::NineSliceSpec modal{":/uikit/common_modal_bk@4x.png", 392, 104, 32, true, kFillWindowPanel, 96};
    for (const qreal ratio : {1.0, 100.0 / 96.0, 1.25, 1.5, 1.75, 2.0}) {
        for (const QSize size : {QSize(832, 719), QSize(672, 596), QSize(673, 597)}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << " size " << size.width() << "x" << size.height());
            const QImage image = ui_kit::makeNineSliceBackground(modal, size, ratio).toImage();
            const int inset = int(96 * ratio);
            // Just outside the card's left and bottom edges, and inside it.
            const int outsideX = inset - 2;
            const int belowY = image.height() - inset + 1;
            int seamRow = -1;
            for (int y = inset; y < image.height() - inset && seamRow < 0; ++y)
                if (qAlpha(image.pixel(outsideX, y)) == 0 || qAlpha(image.pixel(image.width() / 2, y)) < 255) seamRow = y;
            int seamColumn = -1;
            for (int x = inset; x < image.width() - inset && seamColumn < 0; ++x)
                if (qAlpha(image.pixel(x, belowY)) == 0) seamColumn = x;
            EXPECT_EQ(seamRow, -1) << "a row of the left shadow or the card left empty";
            EXPECT_EQ(seamColumn, -1) << "a column of the bottom shadow left empty";
        }
    }
}

TEST(ModalBoxFrame, ConfirmationBlocksMovesUntilCancelled) {
    auto* page = new ConfirmingPage;
    page->confirm = true;
    page->resize(480, 360);
    ui_kit::ModalBoxFrame frame;
    frame.setContent(page);
    QSignalSpy closed(&frame, &ui_kit::MessageContentWidget::sigCloseWindow);
    QSignalSpy blocked(&frame, &ui_kit::MessageContentWidget::sigBlockMove);
    emit frame.closeButton()->btnClicked();
    EXPECT_EQ(closed.count(), 0);
    ASSERT_EQ(blocked.count(), 1);
    EXPECT_TRUE(blocked.at(0).at(0).toBool());
    auto* quit = frame.findChild<ui_kit::QuitQuestionBox*>();
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->geometry(), QRect(96, 96, 480, 404));
    QPointer<ui_kit::QuitQuestionBox> guard = quit;
    auto* box = quit->findChild<ui_kit::CommandMessageBox*>();
    ASSERT_NE(box, nullptr);
    box->cancelButton()->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return blocked.count() == 2; }));
    EXPECT_FALSE(blocked.at(1).at(0).toBool());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());

    emit frame.closeButton()->btnClicked();
    quit = frame.findChild<ui_kit::QuitQuestionBox*>();
    ASSERT_NE(quit, nullptr);
    quit->findChild<ui_kit::CommandMessageBox*>()->okButton()->click();
    ASSERT_TRUE(kit_test::waitUntil([&] { return closed.count() == 1; }));
    EXPECT_EQ(page->confirmed, 1);
}

TEST(GlobalMessageFrame, CentresItsContentAndFollowsItsParent) {
    QWidget parent;
    parent.resize(800, 600);
    auto* frame = new ui_kit::GlobalMessageFrame(false, false, QSize(800, 600), &parent);
    auto* content = new ui_kit::MessageContentWidget(QSize(400, 280));
    frame->setContentWidget(content, true, false);
    EXPECT_EQ(content->pos(), QPoint(200, 160));
    parent.show();
    parent.resize(1000, 700);
    EXPECT_EQ(frame->size(), QSize(1000, 700));
    EXPECT_EQ(content->pos(), QPoint(300, 210));

    auto* small = new ui_kit::GlobalMessageFrame(false, false, QSize(300, 200), &parent);
    auto* large = new ui_kit::MessageContentWidget(QSize(400, 280));
    small->setContentWidget(large, false, false);
    EXPECT_EQ(large->pos(), QPoint(0, 0));

    // One pixel to spare on a side, and more, centre; none or less start at 0.
    const struct {
        QSize frame;
        QPoint at;
    } rows[] = {{{402, 283}, {1, 1}}, {{404, 286}, {2, 3}}, {{401, 281}, {0, 0}},
                {{400, 280}, {0, 0}}, {{398, 284}, {0, 2}}, {{406, 276}, {3, 0}}};
    for (const auto& row : rows) {
        ui_kit::GlobalMessageFrame alone(false, false, row.frame, nullptr);
        auto* box = new ui_kit::MessageContentWidget(QSize(400, 280));
        alone.setContentWidget(box, false, false);
        EXPECT_EQ(alone.size(), row.frame);
        EXPECT_EQ(box->pos(), row.at) << row.frame.width() << " x " << row.frame.height();
    }
}

TEST(GlobalMessageFrame, KeysCloseAndConfirm) {
    QWidget parent;
    parent.resize(400, 300);
    {
        QPointer<ui_kit::GlobalMessageFrame> frame = new ui_kit::GlobalMessageFrame(false, false, {400, 300}, &parent);
        frame->setContentWidget(new ui_kit::MessageContentWidget(QSize(100, 100)), true, false);
        QSignalSpy closed(frame.data(), &ui_kit::GlobalMessageFrame::sigCloseWindow);
        frame->setKeyCloseBlocked(true);
        QTest::keyClick(frame.data(), Qt::Key_Escape);
        EXPECT_EQ(closed.count(), 0);
        frame->setKeyCloseBlocked(false);
        QTest::keyClick(frame.data(), Qt::Key_Escape);
        EXPECT_EQ(closed.count(), 1);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(frame.isNull());
    }
    auto* frame = new ui_kit::GlobalMessageFrame(false, false, {400, 300}, &parent);
    frame->setContentWidget(new ui_kit::MessageContentWidget(QSize(100, 100)), true, false);
    frame->setEnterKeyConfirm(true, 2);
    QStringList order;
    QObject::connect(frame, &ui_kit::GlobalMessageFrame::sigOkBtnClicked,
                     [&](int id) { order << QString("ok %1").arg(id); });
    QObject::connect(frame, &ui_kit::GlobalMessageFrame::sigCloseWindow, [&] { order << "close"; });
    QTest::keyClick(frame, Qt::Key_Space);
    EXPECT_TRUE(order.isEmpty()) << "only Return and Enter confirm";
    QTest::keyClick(frame, Qt::Key_Enter);  // the keypad's; Return is taken above
    EXPECT_EQ(order, QStringList({"ok 2", "close"}));
}

TEST(GlobalMessageFrame, AutoCloseReportsTheTimeOutFirst) {
    ui_kit::GlobalMessageFrame::setAutoCloseMsForTesting(30);
    QWidget parent;
    auto* frame = new ui_kit::GlobalMessageFrame(false, false, {400, 300}, &parent);
    QStringList order;
    QObject::connect(frame, &ui_kit::GlobalMessageFrame::sigTimeOutClose, [&] { order << "timeout"; });
    QObject::connect(frame, &ui_kit::GlobalMessageFrame::sigCloseWindow, [&] { order << "close"; });
    frame->setContentWidget(new ui_kit::MessageContentWidget(QSize(100, 100)), true, true);
    EXPECT_TRUE(kit_test::waitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, QStringList({"timeout", "close"}));
    ui_kit::GlobalMessageFrame::setAutoCloseMsForTesting(12000);
}

// Alt held on the X server's keyboard for as long as it lives.
struct HeldAlt {
    const bool pressed = orvo_test::runProcess({"xdotool", "keydown", "Alt_L"}).exitCode == 0;
    ~HeldAlt() { orvo_test::runProcess({"xdotool", "keyup", "Alt_L"}); }
};

// A frame that refuses closes with Alt held (the Alt+F4 guard) stays open when
// its time runs out while the user holds Alt, and reports that time-out once.
TEST(GlobalMessageFrame, AnAutoCloseRefusedWithAltHeldIsReportedOnce) {
    const HeldAlt alt;
    ASSERT_TRUE(alt.pressed);
    ASSERT_TRUE(kit_test::waitUntil([] { return QGuiApplication::queryKeyboardModifiers() == Qt::AltModifier; }));

    constexpr int kAutoCloseMs = 30;
    ui_kit::GlobalMessageFrame::setAutoCloseMsForTesting(kAutoCloseMs);
    QWidget parent;
    parent.show();
    QPointer<ui_kit::GlobalMessageFrame> frame = new ui_kit::GlobalMessageFrame(false, false, {400, 300}, &parent);
    frame->setKeyCloseBlocked(true);
    QSignalSpy timedOut(frame.data(), &ui_kit::GlobalMessageFrame::sigTimeOutClose);
    frame->setContentWidget(new ui_kit::MessageContentWidget(QSize(100, 100)), true, true);
    ui_kit::GlobalMessageFrame::setAutoCloseMsForTesting(12000);
    ASSERT_TRUE(kit_test::waitUntil([&] { return timedOut.count() == 1; }));
    EXPECT_FALSE(kit_test::waitUntil([&] { return timedOut.count() > 1; }, 10 * kAutoCloseMs))
        << "the time-out came again";
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(frame->isVisible()) << "the close was refused";
}

// While a window-mode box is open its parent window is dimmed to its edges,
// also after the user has made that window larger.
TEST(GlobalMessageFrame, WindowModeDimsTheWholeParentAfterItGrows) {
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::white);
    parent.setPalette(palette);
    parent.resize(400, 300);
    parent.show();
    auto* frame = new ui_kit::GlobalMessageFrame(true, false, {100, 100}, &parent);
    frame->setContentWidget(new ui_kit::MessageContentWidget(QSize(100, 100)), true, false);
    parent.resize(800, 600);
    ASSERT_TRUE(kit_test::waitUntil([&] { return parent.size() == QSize(800, 600); }));

    const QImage shown = parent.grab().toImage();
    const QColor dimmed = shown.pixelColor(200, 150);
    EXPECT_NE(dimmed, QColor(Qt::white)) << "the window is not dimmed";
    for (const QPoint probe : {QPoint(799, 599), QPoint(799, 10), QPoint(10, 599)})
        EXPECT_EQ(shown.pixelColor(probe), dimmed) << probe.x() << "," << probe.y();
    delete frame;
}

class DraggableContent : public ui_kit::MessageContentWidget {
public:
    DraggableContent() : MessageContentWidget(QSize(300, 200)) {}
    QRect dragArea() const override { return QRect(0, 0, 300, 40); }
};

TEST(GlobalMessageFrame, WindowModeDragsByTheContentsArea) {
    auto* frame = new ui_kit::GlobalMessageFrame(true, false, {300, 200}, nullptr);
    auto* content = new DraggableContent;
    content->move(30, 20);
    frame->setContentWidget(content, false, false);
    EXPECT_EQ(content->pos(), QPoint(0, 0)) << "the frame is as large as its content";
    frame->move(500, 300);
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, frame->pos() + local, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(frame, &event);
    };
    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    send(QEvent::MouseMove, {11, 11}, Qt::LeftButton);
    EXPECT_EQ(frame->pos(), QPoint(501, 301));
    send(QEvent::MouseButtonRelease, {11, 11}, Qt::NoButton);
    send(QEvent::MouseButtonPress, {10, 100}, Qt::LeftButton);  // below the drag area
    send(QEvent::MouseMove, {40, 140}, Qt::LeftButton);
    EXPECT_EQ(frame->pos(), QPoint(501, 301));
    send(QEvent::MouseButtonRelease, {40, 140}, Qt::NoButton);

    // A drag that would put the frame within three pixels of the screen's
    // origin is a stray event; four pixels away is a drag.
    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(10, 10) - QPoint(501, 301) + QPoint(1, 2), Qt::LeftButton);
    EXPECT_EQ(frame->pos(), QPoint(501, 301));
    send(QEvent::MouseMove, QPoint(10, 10) - QPoint(501, 301) + QPoint(1, 3), Qt::LeftButton);
    EXPECT_EQ(frame->pos(), QPoint(1, 3));
    delete frame;
}

// An overlay hides the page's web view while it shows and gives it back as
// it closes; a dialog leaves the web view alone. Either reports its end.
TEST(GlobalMessageFrame, AnOverlayHidesTheWebViewWhileItShows) {
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    for (const bool dialog : {false, true}) {
        auto* frame = new ui_kit::GlobalMessageFrame(false, dialog, {400, 300}, &parent);
        QStringList order;
        QObject::connect(frame, &ui_kit::GlobalMessageFrame::sigWebViewVisible,
                         [&](bool visible) { order << (visible ? "web view shown" : "web view hidden"); });
        QObject::connect(frame, &ui_kit::GlobalMessageFrame::sigWindowDestroyed, [&] { order << "destroyed"; });
        frame->setContentWidget(new ui_kit::MessageContentWidget(QSize(100, 100)), true, false);
        frame->close();
        if (dialog)
            EXPECT_EQ(order, QStringList({"destroyed"}));
        else
            EXPECT_EQ(order, QStringList({"web view hidden", "web view shown", "destroyed"}));
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A dialog stands where its parent window stands and goes along with it; an
// overlay stays at its place inside the parent.
TEST(GlobalMessageFrame, ADialogStandsOnItsParentsPlace) {
    QWidget parent;
    parent.resize(400, 300);
    parent.move(100, 80);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    auto* dialog = new ui_kit::GlobalMessageFrame(false, true, {400, 300}, &parent);
    auto* overlay = new ui_kit::GlobalMessageFrame(false, false, {400, 300}, &parent);
    parent.move(parent.pos() + QPoint(60, 40));
    ASSERT_TRUE(kit_test::waitUntil([&] { return dialog->pos() == parent.pos(); })) << parent.pos().x();
    EXPECT_EQ(overlay->pos(), QPoint(0, 0));
    delete dialog;
    delete overlay;
}

// A window-mode box dims the whole window of its parent, only while the box
// shows.
TEST(GlobalMessageFrame, WindowModeVeilGoesWithTheBox) {
    QWidget parent;
    parent.resize(400, 300);
    auto* panel = new QWidget(&parent);
    panel->setGeometry(50, 50, 100, 100);
    parent.show();
    auto* frame = new ui_kit::GlobalMessageFrame(true, false, {100, 100}, panel);
    auto* veil = parent.findChild<ui_kit::WindowVeil*>();
    ASSERT_NE(veil, nullptr);
    EXPECT_EQ(veil->parentWidget(), &parent);
    EXPECT_TRUE(veil->isHidden());
    frame->setContentWidget(new ui_kit::MessageContentWidget(QSize(100, 100)), true, false);
    EXPECT_FALSE(veil->isHidden());
    EXPECT_EQ(veil->geometry(), QRect(0, 0, 400, 300));
    frame->hide();
    EXPECT_TRUE(veil->isHidden());
    delete frame;
}

// The veil covers its whole window, also after the window is resized, dims
// it, and lets the mouse through to what lies beneath.
TEST(WindowVeil, CoversAndDimsItsWindowAtEachSize) {
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    kit_test::whiteBeneath(window);
    window.resize(200, 100);
    auto* veil = new ui_kit::WindowVeil(&window);
    EXPECT_TRUE(veil->isHidden());
    EXPECT_TRUE(veil->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(veil->geometry(), QRect(0, 0, 200, 100));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resize(300, 150);
    EXPECT_TRUE(kit_test::waitUntil([&] { return window.size() == QSize(300, 150); }));
    EXPECT_EQ(veil->geometry(), QRect(0, 0, 300, 150));
    auto* child = new QWidget(&window);
    child->resize(50, 50);
    child->show();
    child->resize(60, 60);
    EXPECT_EQ(veil->geometry(), QRect(0, 0, 300, 150)) << "only its window's size counts";
    veil->show();
    veil->raise();
    const QImage painted = window.grab().toImage();
    EXPECT_TRUE(kit_test::paintedAs(painted, QPoint(280, 140), {client::theme::kFillBlackAlpha77}));
}

// A window opened over another closes when the program hides that one, but
// not when it is already hidden itself, nor when its host shows.
TEST(CloseWithHost, TheProgramHidingTheHostClosesTheWindow) {
    QWidget host;
    host.resize(200, 100);
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> open = window;
    new ui_kit::CloseWithHost(&host, window);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    window->show();
    host.hide();
    EXPECT_TRUE(kit_test::waitUntil([&] { return open.isNull(); })) << "closed with its host";
    host.show();

    auto* hidden = new QWidget;
    hidden->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> kept = hidden;
    new ui_kit::CloseWithHost(&host, hidden);
    host.hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(kept.isNull()) << "a hidden window is not closed";
    host.show();
    hidden->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(kept.isNull()) << "the host showing closes nothing";
    delete kept.data();

    // The window manager hiding the host (minimised) is no reason to close.
    auto* beside = new QWidget;
    beside->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> besideOpen = beside;
    new ui_kit::CloseWithHost(&host, beside);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    beside->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(beside));
    host.showMinimized();
    ASSERT_TRUE(kit_test::waitUntil([&] { return !host.windowHandle()->isExposed(); })) << "minimised";
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(besideOpen.isNull()) << "closed when the host was minimised";
    delete besideOpen.data();

    auto* alone = new QWidget;
    new ui_kit::CloseWithHost(nullptr, alone);
    delete alone;
}

}  // namespace
