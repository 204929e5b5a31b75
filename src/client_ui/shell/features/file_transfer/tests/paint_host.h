#pragma once

// A widget that paints what a test's function draws, over white: one
// delegate cell alone, for a grab and for the texts it records.

#include <QPainter>
#include <QWidget>

#include <functional>
#include <utility>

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

}  // namespace client_ui::file_transfer::test
