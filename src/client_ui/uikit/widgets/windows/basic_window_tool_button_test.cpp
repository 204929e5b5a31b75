#include "client_ui/uikit/widgets/windows/basic_window_tool_button.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QMouseEvent>
#include <QStringList>
#include <QWidget>

namespace {

// Writes down every mouse, enter and leave event it gets, with the place
// of a mouse event: "press 0,0", "release -1,-1", "enter", "leave".
class EventLog : public QWidget {
public:
    QStringList events;

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                events << QStringLiteral("%1 %2,%3")
                              .arg(event->type() == QEvent::MouseButtonPress ? "press" : "release")
                              .arg(mouse->localPos().x())
                              .arg(mouse->localPos().y());
                return true;
            }
            case QEvent::Enter:
                events << QStringLiteral("enter");
                return true;
            case QEvent::Leave:
                events << QStringLiteral("leave");
                return true;
            default:
                break;
        }
        return QWidget::event(event);
    }
};

TEST(BasicWindowToolButton, UnboundDoesNothingAndClearsTheResult) {
    ui_kit::BasicWindowToolButton mirror;
    long result = 7;
    EXPECT_FALSE(mirror.press(&result));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(mirror.isDown());
    result = 7;
    EXPECT_FALSE(mirror.release(&result, true));
    EXPECT_EQ(result, 0);

    EventLog button;
    mirror.bindButton(&button);
    EXPECT_TRUE(mirror.isBound());
    mirror.bindButton(nullptr);
    EXPECT_FALSE(mirror.isBound());
    mirror.setHovered(true);
    mirror.updateHover();
    EXPECT_FALSE(mirror.press(nullptr));
    EXPECT_TRUE(button.events.isEmpty());
}

TEST(BasicWindowToolButton, PressAndReleaseInsideEndTheHover) {
    EventLog button;
    ui_kit::BasicWindowToolButton mirror;
    mirror.bindButton(&button);
    mirror.setHovered(true);
    mirror.updateHover();
    long result = 7;
    EXPECT_TRUE(mirror.press(&result));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(mirror.isDown());
    EXPECT_EQ(button.events, (QStringList{"enter", "press 0,0"}));

    mirror.setHovered(true);
    result = 7;
    EXPECT_TRUE(mirror.release(&result, true));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(button.events, (QStringList{"enter", "press 0,0", "release 0,0", "leave"}))
        << "a release over the button is a click on it";

    // The hover round right after the release is its own: nothing more.
    mirror.setHovered(true);
    mirror.updateHover();
    EXPECT_EQ(button.events.size(), 4);
    // A second release without a press is not one.
    EXPECT_FALSE(mirror.release(nullptr, true));
    EXPECT_EQ(button.events.size(), 4);
    // The next round reports the hover again: the leave sent on release counts.
    mirror.setHovered(true);
    mirror.updateHover();
    EXPECT_EQ(button.events.size(), 5);
    EXPECT_EQ(button.events.last(), "enter");
}

TEST(BasicWindowToolButton, ReleaseInsideButNotOverTheButtonIsNoClick) {
    EventLog button;
    ui_kit::BasicWindowToolButton mirror;
    mirror.bindButton(&button);
    mirror.press(nullptr);
    EXPECT_TRUE(mirror.release(nullptr, true));
    EXPECT_EQ(button.events, (QStringList{"press 0,0", "release -1,-1", "leave"}));
}

TEST(BasicWindowToolButton, ReleaseOutsideLeavesItToTheButton) {
    {
        // Still over the button: pressed and released there once more.
        EventLog button;
        ui_kit::BasicWindowToolButton mirror;
        mirror.bindButton(&button);
        mirror.press(nullptr);
        mirror.setHovered(true);
        EXPECT_FALSE(mirror.release(nullptr, false));
        EXPECT_EQ(button.events, (QStringList{"press 0,0", "press 0,0", "release 0,0"}));
        EXPECT_FALSE(mirror.release(nullptr, false)) << "one release per press";
        EXPECT_EQ(button.events.size(), 3);
    }
    {
        EventLog button;
        ui_kit::BasicWindowToolButton mirror;
        mirror.bindButton(&button);
        mirror.press(nullptr);
        EXPECT_FALSE(mirror.release(nullptr, false));
        EXPECT_EQ(button.events, QStringList{"press 0,0"});
    }
}

TEST(BasicWindowToolButton, HoverIsReportedOnChangeOnlyAndLapsesEachRound) {
    EventLog button;
    ui_kit::BasicWindowToolButton mirror;
    mirror.bindButton(&button);
    mirror.updateHover();
    EXPECT_TRUE(button.events.isEmpty()) << "not hovered and never was";
    mirror.setHovered(true);
    mirror.updateHover();
    mirror.setHovered(true);
    mirror.updateHover();
    EXPECT_EQ(button.events, QStringList{"enter"});
    // A round without a hover report is a leave.
    mirror.updateHover();
    EXPECT_EQ(button.events, (QStringList{"enter", "leave"}));
    mirror.updateHover();
    EXPECT_EQ(button.events.size(), 2);
}

TEST(BasicWindowToolButton, AResetPressIsNoLongerReleased) {
    EventLog button;
    ui_kit::BasicWindowToolButton mirror;
    mirror.bindButton(&button);
    mirror.press(nullptr);
    mirror.resetPressState();
    EXPECT_FALSE(mirror.isDown());
    mirror.setHovered(true);
    EXPECT_FALSE(mirror.release(nullptr, true));
    EXPECT_EQ(button.events, QStringList{"press 0,0"});
}

}  // namespace
