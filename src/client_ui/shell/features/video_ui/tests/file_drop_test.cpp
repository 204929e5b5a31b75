// Files dropped on the render surface: only local files go on, in order;
// a drag without copy, or a surface that takes no files, hands on nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/tests/kit_test_env.h"

namespace client_ui::video_ui {
namespace {

TEST(FileDrop, OnlyLocalFilesAreHandedOnInTheirOrder) {
    ASSERT_TRUE(kit_test::display());
    VideoWidget surface("dev-1", QString(), nullptr);
    surface.resize(200, 100);
    std::vector<std::vector<std::wstring>> drops;
    QObject::connect(&surface, &VideoWidget::filesDropped,
                     [&](const std::vector<std::wstring>& paths, QPoint) { drops.push_back(paths); });
    auto drop = [&](Qt::DropActions actions, bool enabled) {
        surface.setFileDropEnabled(enabled);
        QMimeData data;
        // A file on another host, or a relative name, is no local file.
        data.setUrls({QUrl("https://example.invalid/a.txt"), QUrl::fromLocalFile("/tmp/one.txt"),
                      QUrl("file://otherhost/tmp/elsewhere.txt"), QUrl("file:relative.txt"),
                      QUrl::fromLocalFile("/tmp/two words.txt"), QUrl("file://localhost/tmp/three.txt")});
        QDragEnterEvent enter(QPoint(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(&surface, &enter);
        QDragMoveEvent move(QPoint(30, 40), actions, &data, Qt::LeftButton, Qt::NoModifier);
        move.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(&surface, &move);
        QDropEvent event(QPointF(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
        event.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(&surface, &event);
        if (enter.isAccepted()) {
            // The surface copies, whatever the drag proposed.
            EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
            EXPECT_EQ(move.dropAction(), Qt::CopyAction);
            EXPECT_EQ(event.dropAction(), Qt::CopyAction);
        }
        return enter.isAccepted() && move.isAccepted();
    };
    std::vector<QPoint> moves;
    QObject::connect(&surface, &VideoWidget::fileDragMoved, [&](QPoint at) { moves.push_back(at); });
    EXPECT_TRUE(drop(Qt::CopyAction | Qt::MoveAction, true));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], (std::vector<std::wstring>{L"/tmp/one.txt", L"/tmp/two words.txt", L"/tmp/three.txt"}));
    EXPECT_FALSE(drop(Qt::MoveAction, true)) << "a drag without copy";
    EXPECT_FALSE(drop(Qt::CopyAction, false)) << "a surface that takes no files";
    EXPECT_EQ(drops.size(), 1u);
    EXPECT_EQ(moves, std::vector<QPoint>{QPoint(30, 40)}) << "only a drag the surface takes is followed";
}

// A drag of addresses only is followed like any drag of URLs, but its drop
// names no local file: it is left to others and hands on no empty list.
TEST(FileDrop, ADropWithoutLocalFilesHandsOnNothing) {
    ASSERT_TRUE(kit_test::display());
    VideoWidget surface("dev-1", QString(), nullptr);
    surface.resize(200, 100);
    surface.setFileDropEnabled(true);
    int drops = 0;
    QObject::connect(&surface, &VideoWidget::filesDropped, [&](const std::vector<std::wstring>&, QPoint) { ++drops; });
    QMimeData data;
    data.setUrls({QUrl("https://example.invalid/a.txt"), QUrl("file://otherhost/tmp/elsewhere.txt")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&surface, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&surface, &event);
    EXPECT_FALSE(event.isAccepted());
    EXPECT_EQ(drops, 0);
}

}  // namespace
}  // namespace client_ui::video_ui
