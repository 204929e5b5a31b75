#pragma once

// For tests of how a widget looks in each state: whether a grabbed pixel
// shows the colour the theme gives a token, and the left button held down
// and let go as a device does it (xdotool), on whatever lies under the
// pointer.

#include "client_ui/uikit/theme/theme_color.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace kit_test {

// What `layers` (bottom first) show laid over white: the tests' windows are
// white (or another known colour) beneath their widgets, so that the
// theme's translucent fills show as they are.
inline QColor overWhite(std::initializer_list<QColor> layers) {
    double rgb[3] = {255, 255, 255};
    for (const QColor& layer : layers) {
        const double alpha = layer.alphaF();
        const int channels[3] = {layer.red(), layer.green(), layer.blue()};
        for (int i = 0; i < 3; ++i) rgb[i] = channels[i] * alpha + rgb[i] * (1 - alpha);
    }
    return QColor(qRound(rgb[0]), qRound(rgb[1]), qRound(rgb[2]));
}

// What the theme's colours for `tokens` show painted one over the other,
// bottom first, over `beneath` (the window's colour under the widget).
inline QColor shownColour(const std::vector<client::theme::ThemeColorToken>& tokens,
                          const QColor& beneath = Qt::white) {
    QColor shown = overWhite({beneath});
    for (const auto token : tokens) shown = overWhite({shown, ui_kit::themeColor(token)});
    return shown;
}

inline int colourDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Whether `image` (a grab of a widget on a window of colour `beneath`)
// shows at `point` the theme's colours for `tokens` painted one over the
// other, bottom first, within a rounding step or two on each channel; at a
// point on an antialiased edge, within `tolerance` summed over the channels.
inline ::testing::AssertionResult paintedAs(const QImage& image, const QPoint& point,
                                            const std::vector<client::theme::ThemeColorToken>& tokens,
                                            int tolerance = 12, const QColor& beneath = Qt::white) {
    if (!image.rect().contains(point)) return ::testing::AssertionFailure() << "outside the picture";
    const QColor shown = overWhite({beneath, image.pixelColor(point)});
    const QColor wanted = shownColour(tokens, beneath);
    if (colourDistance(shown, wanted) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shows " << shown.name().toStdString() << ", the tokens give "
                                         << wanted.name().toStdString();
}

// The ink of text drawn in `area` over `background` (as shown over white):
// the pixel farthest from it, a stem's middle, where the glyph covers the
// pixel whole.
inline QPoint inkPoint(const QImage& image, const QRect& area, const QColor& background = Qt::white) {
    QPoint farthest = area.topLeft();
    int most = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const int away = colourDistance(overWhite({image.pixelColor(x, y)}), background);
            if (away > most) {
                most = away;
                farthest = QPoint(x, y);
            }
        }
    }
    return farthest;
}

// White (or `colour`) beneath the window's widgets, whatever the theme's
// window colour.
inline void whiteBeneath(QWidget& window, const QColor& colour = Qt::white) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, colour);
    window.setPalette(palette);
}

inline bool pressLeftButton() { return orvo_test::runProcess({"xdotool", "mousedown", "1"}).exitCode == 0; }
inline bool releaseLeftButton() { return orvo_test::runProcess({"xdotool", "mouseup", "1"}).exitCode == 0; }

}  // namespace kit_test
