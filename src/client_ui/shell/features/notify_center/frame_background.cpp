#include "client_ui/shell/features/notify_center/frame_background.h"

#include "client_ui/uikit/theme/theme_color.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegion>

#include <algorithm>

namespace client_ui::notify_center {

namespace {

QPixmap paintFrameBackground(const QSize& logicalSize, double pixelRatio) {
    const double W = logicalSize.width() * pixelRatio;
    const double H = logicalSize.height() * pixelRatio;
    const int side = int(110 * pixelRatio);
    QImage picture(QStringLiteral(":/notify_center/frame_bk@2x.png"));
    // Qt gives an "@2x" file a ratio of 2; the slicing below counts plain
    // device pixels.
    picture.setDevicePixelRatio(1.0);
    const QImage source = picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int w = source.width();
    const int h = source.height();
    const int c = int(16 * pixelRatio);
    const int m = int(50 * pixelRatio);

    const int ew = std::max(0, int(W - 2 * c));
    const int eh = std::max(0, int(H - 2 * c));
    const auto stretched = [](const QImage& slice, int width, int height) {
        return slice.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const QImage top = stretched(source.copy(m, 0, 1, c), ew, c);
    const QImage bottom = stretched(source.copy(m, h - c, 1, c), ew, c);
    const QImage left = stretched(source.copy(0, m, c, 1), c, eh);
    const QImage right = stretched(source.copy(w - c, m, c, 1), c, eh);

    QImage image(std::max(0, int(W)), std::max(0, int(H)), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(image.rect(), ui_kit::themeColor(client::theme::ThemeColorToken::kFillTransparent));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing);
        const int right_x = int(W - c);
        const int bottom_y = int(H - c);
        painter.drawImage(0, 0, source.copy(0, 0, c, c));
        painter.drawImage(c, 0, top);
        painter.drawImage(right_x, 0, source.copy(w - c, 0, c, c));
        painter.drawImage(0, c, left);
        painter.drawImage(right_x, c, right);
        painter.drawImage(0, bottom_y, source.copy(0, h - c, c, c));
        painter.drawImage(c, bottom_y, bottom);
        painter.drawImage(right_x, bottom_y, source.copy(w - c, h - c, c, c));
        painter.setPen(Qt::NoPen);
        painter.fillRect(QRect(c, c, ew, eh), ui_kit::themeColor(client::theme::ThemeColorToken::kBorderGray249));
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(pixelRatio);
    return pixmap;
}

}  // namespace

QPixmap renderFrameBackground(const QSize& logicalSize, double pixelRatio) {
    // Boxes of one size share one picture (pixmaps are shared on copy): the
    // decoding and smooth scaling are paid once, not per box. The colours
    // are part of the key, so a theme change paints anew.
    struct Painted {
        QSize size;
        double ratio = 0;
        QRgb fill = 0;
        QRgb inside = 0;
        QPixmap pixmap;
    };
    // Never destroyed: no pixmap may outlive the application object.
    static Painted& last = *new Painted;
    const QRgb fill = ui_kit::themeColor(client::theme::ThemeColorToken::kFillTransparent).rgba();
    const QRgb inside = ui_kit::themeColor(client::theme::ThemeColorToken::kBorderGray249).rgba();
    if (last.pixmap.isNull() || last.size != logicalSize || last.ratio != pixelRatio || last.fill != fill ||
        last.inside != inside)
        last = {logicalSize, pixelRatio, fill, inside, paintFrameBackground(logicalSize, pixelRatio)};
    return last.pixmap;
}

QRegion opaqueCardRegion(const QPixmap& background) {
    // Over black (what a translucent pixel shows without a compositor) a
    // pixel looks like its premultiplied colour: keep the light ones.
    constexpr int kLightGray = 200;
    const QImage image = background.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double ratio = background.devicePixelRatio() > 0 ? background.devicePixelRatio() : 1.0;
    const int width = int(image.width() / ratio);
    const int height = int(image.height() / ratio);
    QRegion region;
    for (int y = 0; y < height; ++y) {
        const int row = std::min(image.height() - 1, int((y + 0.5) * ratio));
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        int runStart = -1;
        for (int x = 0; x <= width; ++x) {
            const bool light = x < width && qGray(pixels[std::min(image.width() - 1, int((x + 0.5) * ratio))]) >= kLightGray;
            if (light && runStart < 0) runStart = x;
            if (!light && runStart >= 0) {
                region += QRect(runStart, y, x - runStart, 1);
                runStart = -1;
            }
        }
    }
    return region;
}

}  // namespace client_ui::notify_center
