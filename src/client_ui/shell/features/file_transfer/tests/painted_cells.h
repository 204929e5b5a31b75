#pragma once

// What the tests of painted cells share: a widget that paints what a
// test's function draws over white (one delegate cell alone, for a grab and
// for the texts it records), and the widths at which an elided text meets
// the ends of its room.

#include <gtest/gtest.h>

#include <QPainter>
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
