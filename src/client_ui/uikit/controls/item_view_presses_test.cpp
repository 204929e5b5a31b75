#include "client_ui/uikit/controls/item_view_presses.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// What a row's delegate sees of the mouse: each press with its button,
// place and modifiers, and each double click.
class PressRecorder : public QObject {
public:
    struct Press {
        QPoint at;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        ulong timestamp;
    };
    std::vector<Press> presses;
    int doubleClicks = 0;

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            presses.push_back({mouse->pos(), mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->timestamp()});
        }
        if (event->type() == QEvent::MouseButtonDblClick) ++doubleClicks;
        return false;
    }
};

// The second press of a double click on a row reaches the view as a press
// where it was made, with its buttons and modifiers; the view never sees
// a double click.
TEST(ItemViewPresses, TheSecondPressOfADoubleClickIsAPress) {
    QListWidget view;
    view.addItems({"first", "second", "third"});
    view.resize(200, 120);
    PressRecorder recorder;
    view.viewport()->installEventFilter(&recorder);  // the later filter runs first
    ui_kit::takeDoubleClicksAsPresses(&view);
    QSignalSpy pressed(&view, &QAbstractItemView::pressed);
    QSignalSpy doubleClicked(&view, &QAbstractItemView::doubleClicked);

    const QPoint second = view.visualItemRect(view.item(1)).center();
    QMouseEvent click(QEvent::MouseButtonDblClick, second, view.viewport()->mapToGlobal(second), Qt::RightButton,
                      Qt::RightButton | Qt::LeftButton, Qt::ShiftModifier);
    click.setTimestamp(4242);
    click.setAccepted(false);
    QApplication::sendEvent(view.viewport(), &click);

    EXPECT_EQ(doubleClicked.count(), 0);
    EXPECT_EQ(recorder.doubleClicks, 0);
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed.at(0).at(0).toModelIndex().row(), 1);
    ASSERT_EQ(recorder.presses.size(), 1u);
    EXPECT_EQ(recorder.presses[0].at, second);
    EXPECT_EQ(recorder.presses[0].button, Qt::RightButton);
    EXPECT_EQ(recorder.presses[0].buttons, Qt::RightButton | Qt::LeftButton);
    EXPECT_EQ(recorder.presses[0].modifiers, Qt::ShiftModifier);
    EXPECT_EQ(recorder.presses[0].timestamp, 4242u);
    EXPECT_TRUE(click.isAccepted()) << "the view took the press";

    QMouseEvent press(QEvent::MouseButtonPress, second, view.viewport()->mapToGlobal(second), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    EXPECT_EQ(pressed.count(), 2) << "a plain press passes as it is";
    EXPECT_EQ(recorder.presses.size(), 2u);
}

}  // namespace
