#pragma once

// What the tests of painted cells share: a widget that paints what a
// test's function draws over white (one delegate cell alone, for a grab and
// for the texts it records), whether a grab shows an icon where it should,
// and the widths at which an elided text meets the ends of its room.

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

namespace client_ui::file_transfer::test {

class PaintHost : public QWidget {
public:
    PaintHost(std::function<void(QPainter*)> paint, const QSize& size) : paint_(std::move(paint)) { resize(size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        paint_(&painter);
    }

private:
    std::function<void(QPainter*)> paint_;
};

// The picture shows `icon` at `at`, as painted there alone over white.
inline bool showsIcon(const QImage& picture, const QRect& at, const QIcon& icon) {
    QImage alone(at.size(), QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::white);
    QPainter painter(&alone);
    icon.paint(&painter, QRect(QPoint(), at.size()), Qt::AlignCenter);
    painter.end();
    return picture.copy(at).convertToFormat(alone.format()) == alone;
}

// The least width from `from` at which `shown(width)` differs from what one
// pixel less shows: the text then fills its room to the pixel, and a room
// narrower by any amount shortens or cuts it.
inline int widthWhereTheTextFills(int from, const std::function<QString(int)>& shown) {
    for (int width = from; width < from + 200; ++width) {
        if (shown(width) != shown(width - 1)) return width;
    }
    ADD_FAILURE() << "the text never fills its room";
    return from;
}

// The two widths from `from` where the text meets the end of its room: the
// least at which it fills the room to the pixel (one pixel less shows
// less), and the most after it at which one pixel more would show more.
inline std::vector<int> edgeWidths(int from, const std::function<QString(int)>& shown) {
    const int fills = widthWhereTheTextFills(from, shown);
    return {fills, widthWhereTheTextFills(fills + 1, shown) - 1};
}

}  // namespace client_ui::file_transfer::test
