#include "client_ui/uikit/tests/kit_test_env.h"
#include "client_ui/uikit/widgets/animation/animation_leaf_item.h"
#include "client_ui/uikit/widgets/animation/content_scene.h"
#include "client_ui/uikit/widgets/animation/scale_animation_widget.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>

namespace {

using kit_test::waitUntil;

// A scene of three 40-pixel blocks stacked at y 0, 40 and 80.
struct SceneFixture {
    ui_kit::ContentScene scene;
    QList<ui_kit::AnimationAnchorWidget*> blocks;

    SceneFixture() {
        scene.setFixedSize(200, 120);
        for (int i = 0; i < 3; ++i) {
            auto* block = new ui_kit::AnimationAnchorWidget(&scene);
            block->setObjectName(QStringLiteral("block%1").arg(i));
            block->setGeometry(0, i * 40, 200, 40);
            blocks.append(block);
        }
    }
};

TEST(ContentScene, QueuedMovesRunInOrderFromWhereTheLastOneLeftOff) {
    SceneFixture f;
    f.scene.moveWidgetToAnchor(f.blocks[0], false, 30, 60, false, nullptr);
    EXPECT_TRUE(f.scene.isMoving());
    EXPECT_EQ(f.scene.height(), 150);  // grown before the slide starts
    f.scene.moveWidgetToAnchor(f.blocks[1], false, -200, 60, false, nullptr);
    f.scene.moveWidgetToAnchor(f.blocks[0], false, 5, 60, false, f.blocks[2]);
    EXPECT_EQ(f.blocks[2]->y(), 80);  // the second waits for the first

    ASSERT_TRUE(waitUntil([&] { return !f.scene.isMoving(); }));
    EXPECT_EQ(f.blocks[0]->y(), 0);   // an anchor never moves itself
    EXPECT_EQ(f.blocks[1]->y(), 75);  // 40 + 30, then + 5 by the third
    EXPECT_EQ(f.blocks[2]->y(), 0);   // never above the top; excluded from the third
    EXPECT_EQ(f.scene.height(), 5);   // never below 0 either
}

TEST(ContentScene, GrowingThroughAFactoryMovesSiblingsByTheNewBlocksHeight) {
    SceneFixture f;
    ui_kit::AnchorMoveRequest request;
    request.anchorName = QStringLiteral("card");
    request.expanding = true;
    request.durationMs = 40;
    request.anchorFactory = [&]() -> QWidget* {
        auto* card = new ui_kit::AnimationAnchorWidget(&f.scene);
        card->setObjectName(QStringLiteral("card"));
        card->setGeometry(0, 40, 200, 25);
        return card;
    };
    f.scene.moveWidgetToAnchor(request);
    EXPECT_EQ(f.scene.height(), 145);
    ASSERT_TRUE(waitUntil([&] { return !f.scene.isMoving(); }));
    EXPECT_EQ(f.blocks[0]->y(), 0);
    EXPECT_EQ(f.blocks[1]->y(), 65);
    EXPECT_EQ(f.blocks[2]->y(), 105);

    // The same block again, now placed: dropped, nothing moves.
    auto* card = f.scene.findChild<ui_kit::AnimationAnchorWidget*>(QStringLiteral("card"));
    ASSERT_TRUE(card);
    card->setPlaced(true);
    f.scene.moveWidgetToAnchor(request);
    EXPECT_FALSE(f.scene.isMoving());
    EXPECT_EQ(f.scene.height(), 145);
    EXPECT_EQ(f.scene.findChildren<ui_kit::AnimationAnchorWidget*>(QStringLiteral("card")).size(), 1);
}

// A widget whose visibility was never recorded answers as it stands.
TEST(AnimationAnchor, AWidgetWithoutARecordAnswersItsOwnVisibility) {
    QWidget plain;
    EXPECT_FALSE(ui_kit::AnimationAnchorWidget::isAnchorVisible(&plain));
    plain.show();
    EXPECT_TRUE(ui_kit::AnimationAnchorWidget::isAnchorVisible(&plain));
    EXPECT_FALSE(ui_kit::AnimationAnchorWidget::isAnchorVisible(nullptr));
}

TEST(ContentScene, ShrinkingByNameHidesMarksAndDeletesTheBlock) {
    SceneFixture f;
    QPointer<ui_kit::AnimationAnchorWidget> middle = f.blocks[1];
    ui_kit::AnchorMoveRequest request;
    request.anchorName = QStringLiteral("block1");
    request.autoDelete = true;
    request.toggleVisibility = true;
    request.durationMs = 60;
    f.scene.show();
    // A late configure from mapping the window would undo the shrink below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.scene, 30000));
    f.scene.moveWidgetToAnchor(request);
    EXPECT_TRUE(middle->isRemoving());
    EXPECT_FALSE(ui_kit::AnimationAnchorWidget::isAnchorVisible(middle));
    // During the slide the name no longer resolves: this one fails and is skipped.
    f.scene.moveWidgetToAnchor(request);
    ASSERT_TRUE(waitUntil([&] { return !f.scene.isMoving() && !middle; }));
    EXPECT_EQ(f.blocks[2]->y(), 40);
    EXPECT_EQ(f.scene.height(), 80);
}

TEST(ContentScene, ImmediateMovesAndClearingLeaveNothingRunning) {
    SceneFixture f;
    f.scene.moveWidgetToAnchor(f.blocks[1], false, 10, 0, false, nullptr);
    EXPECT_FALSE(f.scene.isMoving());  // completed inside the call
    EXPECT_EQ(f.blocks[2]->y(), 90);

    f.scene.moveWidgetToAnchor(f.blocks[0], false, 50, 5000, false, nullptr);
    f.scene.moveWidgetToAnchor(f.blocks[0], false, 50, 5000, false, nullptr);
    ASSERT_TRUE(waitUntil([&] { return f.blocks[2]->y() > 90; }));
    f.scene.clearAnimations();
    EXPECT_FALSE(f.scene.isMoving());
    const int stoppedAt = f.blocks[2]->y();
    QTest::qWait(50);
    EXPECT_EQ(f.blocks[2]->y(), stoppedAt);

    // Unnamed anchors, zero offsets and negative durations are refused.
    auto* unnamed = new QWidget(&f.scene);
    f.scene.moveWidgetToAnchor(unnamed, false, 10, 10, false, nullptr);
    f.scene.moveWidgetToAnchor(f.blocks[0], false, 0, 10, false, nullptr);
    f.scene.moveWidgetToAnchor(f.blocks[0], false, 10, -1, false, nullptr);
    EXPECT_FALSE(f.scene.isMoving());
}

TEST(ContentScene, AQueuedRequestWhoseAnchorWentAwayIsSkipped) {
    SceneFixture f;
    f.scene.moveWidgetToAnchor(f.blocks[0], false, 10, 60, false, nullptr);
    f.scene.moveWidgetToAnchor(f.blocks[1], false, 10, 60, false, nullptr);
    f.scene.moveWidgetToAnchor(f.blocks[0], false, 10, 60, false, nullptr);
    delete f.blocks[1];
    ASSERT_TRUE(waitUntil([&] { return !f.scene.isMoving(); }));
    EXPECT_EQ(f.blocks[2]->y(), 100);  // by the first and the third only
    EXPECT_EQ(f.scene.height(), 140);
}

// Rows of one manager, stacked in a scene.
class RowScene : public QWidget, public ui_kit::LeafAnimationManager {
public:
    RowScene() {
        for (int i = 0; i < 3; ++i) {
            auto* row = new ui_kit::AnimationLeafItem(this);
            row->setGeometry(0, i * ui_kit::leafItemHeight(), 200, ui_kit::leafItemHeight());
            row->setAnimationManager(this);
            rows.append(row);
        }
    }
    QPointer<ui_kit::AnimationLeafItem> selectedLeafItem() override {
        for (auto* row : rows) {
            if (row->isSelected()) return row;
        }
        return nullptr;
    }
    QList<ui_kit::AnimationLeafItem*> rows;
};

TEST(AnimationLeafItem, SelectionMovesBetweenRowsUnderTheClickLock) {
    RowScene scene;
    scene.show();
    QSignalSpy ends(scene.rows[2], &ui_kit::AnimationLeafItem::sigAnimationEnd);
    EXPECT_TRUE(scene.rows[0]->triggerClick());   // nothing selected: arriving only
    EXPECT_FALSE(scene.rows[1]->triggerClick());  // within the lock
    ASSERT_TRUE(waitUntil([&] { return scene.rows[0]->isSelected(); }));
    ASSERT_TRUE(waitUntil([&] { return !scene.isBusy(); }));

    EXPECT_FALSE(scene.rows[0]->triggerClick());  // selected, not reselectable
    EXPECT_TRUE(scene.rows[2]->triggerClick());
    ASSERT_TRUE(waitUntil([&] { return ends.count() == 1; }));
    EXPECT_TRUE(scene.rows[2]->isSelected());
    EXPECT_FALSE(scene.rows[0]->isSelected());
    ASSERT_TRUE(waitUntil([&] { return !scene.isBusy(); }));

    scene.rows[2]->setReselectable(true);
    EXPECT_TRUE(scene.rows[2]->triggerClick());
    EXPECT_EQ(ends.count(), 2);  // at once, selection unchanged
    EXPECT_TRUE(scene.rows[2]->isSelected());
}

TEST(AnimationLeafItem, ANewerLockOutlivesAnOlderTimer) {
    RowScene scene;
    scene.lockFor(30);
    scene.lockFor(400);
    QTest::qWait(120);
    EXPECT_TRUE(scene.isBusy());
    ASSERT_TRUE(waitUntil([&] { return !scene.isBusy(); }));
}

// The pointer passing over a row and off it again, through the X server:
// the row looks as it did before once the pointer is gone.
TEST(AnimationLeafItem, ThePointerLeavingARowDropsItsHoverLook) {
    RowScene scene;
    scene.setGeometry(100, 100, 200, 3 * ui_kit::leafItemHeight());
    QCursor::setPos(1000, 700);
    scene.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
    ui_kit::AnimationLeafItem* row = scene.rows[0];
    int status = -1;
    QObject::connect(row, &ui_kit::AnimationLeafItem::sigStatusChanged, [&](int s) { status = s; });
    const QColor normal = row->grab().toImage().pixelColor(row->rect().center());
    QCursor::setPos(row->mapToGlobal(row->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return row->underMouse() && status == ui_kit::kMouseHover; }));
    EXPECT_NE(row->grab().toImage().pixelColor(row->rect().center()), normal);
    QCursor::setPos(1000, 700);
    ASSERT_TRUE(waitUntil([&] { return !row->underMouse(); }));
    EXPECT_TRUE(waitUntil([&] { return status == ui_kit::kMouseNormal; }));
    EXPECT_EQ(row->grab().toImage().pixelColor(row->rect().center()), normal);
}

// A tile that records the states it was asked to animate.
class RecordingTile : public ui_kit::ScaleAnimationWidget {
public:
    using ScaleAnimationWidget::ScaleAnimationWidget;
    QList<int> animated;
    int clicks = 0;

protected:
    void updateVisualState(int status) override {
        animated.append(status);
        auto* pause = new QPropertyAnimation(this, "windowOpacity");
        pause->setDuration(80);
        pause->setStartValue(1.0);
        pause->setEndValue(1.0);
        animationGroup()->addAnimation(pause);
    }
    void onClicked() override { ++clicks; }
};

TEST(ScaleAnimationWidget, ABurstOfStatesAnimatesOnlyTheLatest) {
    RecordingTile tile;
    tile.setGeometry(0, 0, 50, 50);
    QCursor::setPos(1000, 700);  // far from the tile: its releases are not clicks
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&tile, &enter);
    QTest::mousePress(&tile, Qt::LeftButton);
    QTest::mouseRelease(&tile, Qt::LeftButton);  // cursor not over it: ignored
    QTest::mousePress(&tile, Qt::LeftButton);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&tile, &leave);
    QCoreApplication::sendEvent(&tile, &enter);
    ASSERT_TRUE(waitUntil([&] { return !tile.isAnimating(); }));
    EXPECT_EQ(tile.animated, (QList<int>{ui_kit::kMouseHover, ui_kit::kMouseHover}));
    EXPECT_EQ(tile.clicks, 0);
}

TEST(ScaleAnimationWidget, TheSecondPressOfADoubleClickShowsPressed) {
    RecordingTile tile;
    tile.setGeometry(0, 0, 50, 50);
    QTest::mouseDClick(&tile, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !tile.isAnimating(); }));
    EXPECT_EQ(tile.animated, (QList<int>{ui_kit::kMousePressed}));
}

}  // namespace

namespace {

// Another button's press, release and double click leave a row's look, its
// selection and its double-click signal alone, also over a pressed row.
TEST(AnimationLeafItem, OnlyTheLeftButtonPressesClicksAndDoubleClicksARow) {
    RowScene scene;
    ui_kit::AnimationLeafItem* row = scene.rows[0];
    QList<int> statuses;
    QObject::connect(row, &ui_kit::AnimationLeafItem::sigStatusChanged, [&](int s) { statuses.append(s); });
    QSignalSpy doubleClicked(row, &ui_kit::AnimationLeafItem::sigDbClicked);
    const QPoint at(10, 10);
    const auto doubleClick = [&](Qt::MouseButton button) {
        QMouseEvent event(QEvent::MouseButtonDblClick, at, row->mapToGlobal(at), button, button, {});
        QCoreApplication::sendEvent(row, &event);
    };
    QTest::mousePress(row, Qt::RightButton, {}, at);
    QTest::mouseRelease(row, Qt::RightButton, {}, at);
    doubleClick(Qt::RightButton);
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_EQ(doubleClicked.count(), 0);
    EXPECT_FALSE(row->isSelected());

    QTest::mousePress(row, Qt::LeftButton, {}, at);
    QTest::mouseRelease(row, Qt::RightButton, {}, at);
    EXPECT_EQ(statuses, QList<int>{ui_kit::kMousePressed});
    EXPECT_FALSE(scene.isBusy()) << "no click started a selection";
    doubleClick(Qt::LeftButton);
    EXPECT_EQ(doubleClicked.count(), 1);
}

TEST(ScaleAnimationWidget, AnotherButtonsPressShowsNothing) {
    RecordingTile tile;
    tile.setGeometry(0, 0, 50, 50);
    QTest::mousePress(&tile, Qt::RightButton);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPoint(5, 5), tile.mapToGlobal(QPoint(5, 5)),
                            Qt::RightButton, Qt::RightButton, {});
    QCoreApplication::sendEvent(&tile, &doubleClick);
    EXPECT_TRUE(tile.animated.isEmpty());
    QTest::mousePress(&tile, Qt::LeftButton);
    EXPECT_EQ(tile.animated, QList<int>{ui_kit::kMousePressed});
}

// An arriving strip drawn downward reaches up by its length from 10 pixels
// below the row's top: at the full length of 10 its first row is the row's
// first, one less and it starts a row lower.
TEST(AnimationLeafItem, AFullStripReachesTheRowsTop) {
    const auto brandAt = [](const QImage& image, int y) {
        const QColor c = image.pixelColor(6, y);
        return c.alpha() > 200 && c.blue() > c.red() + 100;
    };
    for (const auto& [length, top] : {std::pair{10, 0}, {9, 1}, {0, 10}}) {
        ui_kit::AnimationLeafItem row;
        row.resize(200, ui_kit::leafItemHeight());
        row.setStripMode(ui_kit::AnimationLeafItem::kStripArriving);
        row.setStripDownward(true);
        row.setStripLength(length);
        const QImage image = row.grab().toImage();
        EXPECT_TRUE(brandAt(image, top)) << "length " << length;
        if (top > 0) {
            EXPECT_FALSE(brandAt(image, top - 1)) << "length " << length;
        }
    }
}

}  // namespace
