/*
 * Maps a cursor number to a Qt shape, or turns a custom cursor's encoded bytes into a scaled image
 * and a hot spot within it. The functions share no state. The factor from customCursorScale fits
 * buildCursorImage, whose result size is what cursorHotSpot needs.
 */
#include "client_ui/shell/features/video_ui/remote_cursor.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>

#include "client_ui/uikit/utils/picture_decoder.h"

namespace client_ui::video_ui {

// An id outside the list, such as 32647, gets the arrow, so callers have no failure to handle.
Qt::CursorShape standardCursorShape(uint32_t id) {
    switch (id) {
        case 32513:
            return Qt::IBeamCursor;
        case 32514:
            return Qt::WaitCursor;
        case 32515:
            return Qt::CrossCursor;
        case 32516:
            return Qt::UpArrowCursor;
        case 32642:
            return Qt::SizeFDiagCursor;
        case 32643:
            return Qt::SizeBDiagCursor;
        case 32644:
            return Qt::SizeHorCursor;
        case 32645:
            return Qt::SizeVerCursor;
        case 32646:
            return Qt::SizeAllCursor;
        case 32648:
            return Qt::ForbiddenCursor;
        case 32649:
            return Qt::PointingHandCursor;
        case 32650:
            return Qt::BusyCursor;
        case 32651:
            return Qt::WhatsThisCursor;
        default:
            return Qt::ArrowCursor;
    }
}

double customCursorScale(bool fitToWindow, int widgetWidth, int widgetHeight, int videoWidth, int videoHeight) {
    if (!fitToWindow || widgetWidth <= 0 || widgetHeight <= 0 || videoWidth <= 0 || videoHeight <= 0) return 1.0;
    const double aspect = static_cast<double>(videoWidth) / videoHeight;
    double shownWidth = widgetWidth;
    double shownHeight = widgetHeight;
    // A widget narrower in shape than the video is filled across, otherwise from top to bottom. A
    // 2000x1000 video in a 1500x1000 widget has 1.5 < 2, so it shows at 1500x750.
    if (static_cast<double>(widgetWidth) / widgetHeight < aspect) {
        shownHeight = std::trunc(widgetWidth / aspect);
    } else {
        shownWidth = std::trunc(aspect * widgetHeight);
    }
    // The root of the area ratio gives one factor for both axes: 1500x750 over 2000x1000 is
    // 0.5625, hence 0.75.
    const double scale = std::sqrt(shownWidth * shownHeight / (static_cast<double>(videoWidth) * videoHeight));
    return std::max(0.5, scale);
}

QImage buildCursorImage(const CustomCursorShape& shape, double scale) {
    // NaN would slip past scale <= 0, so isfinite is needed too.
    if (shape.width <= 0 || shape.height <= 0 || shape.width > kMaxDeclaredCursorSide ||
        shape.height > kMaxDeclaredCursorSide || shape.byteValue.empty() || shape.byteValue.size() > kMaxCursorBytes ||
        !std::isfinite(scale) || scale <= 0) {
        return {};
    }
    // fromRawData copies nothing: bytes borrows from shape.byteValue, which must stay unchanged
    // while it is decoded.
    const QByteArray bytes = QByteArray::fromRawData(shape.byteValue.data(), static_cast<int>(shape.byteValue.size()));
    // The image's own header is checked before anything is allocated for it.
    const ui_kit::PictureLimits limits{qint64(kMaxCursorBytes), qint64(kMaxDeclaredCursorSide) * kMaxDeclaredCursorSide,
                                       kMaxDeclaredCursorSide, QSize()};
    const QImage image = ui_kit::decodePicture(bytes, limits).image;
    if (image.isNull()) return {};
    double width = std::max(1.0, std::trunc(scale * shape.width));
    double height = std::max(1.0, std::trunc(scale * shape.height));
    // One factor for both sides keeps the proportions, and the 1.0 stops it from enlarging. A
    // width of twice kMaxCursorSide gives at most 0.5.
    const double shrink = std::min({1.0, kMaxCursorSide / width, kMaxCursorSide / height});
    // Shrinking can truncate a thin side to 0, so the minimum of one pixel is applied again.
    width = std::max(1.0, std::trunc(width * shrink));
    height = std::max(1.0, std::trunc(height * shrink));
    return image.scaled(static_cast<int>(width), static_cast<int>(height), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

QPoint cursorHotSpot(const CustomCursorShape& shape, QSize image, double ratio) {
    // A non-empty image also keeps shown - 1 at 0 or more, as std::clamp needs ordered bounds.
    if (image.isEmpty() || shape.width <= 0 || shape.height <= 0 || !std::isfinite(ratio) || ratio <= 0) return {};
    // Clamped before the conversion: a peer's position far off the image
    // would not fit an int once scaled.
    const auto place = [ratio](int32_t position, int32_t declared, int shown) {
        // Position 8 of a declared 32 on a 64 pixel image with ratio 2 gives 64 * 8 / 32 / 2 = 8.
        // The cast makes the product a double, so it can't overflow an int.
        const double scaled = std::trunc(shown * static_cast<double>(position) / declared / ratio);
        return static_cast<int>(std::clamp(scaled, 0.0, static_cast<double>(shown - 1)));
    };
    return {place(shape.posX, shape.width, image.width()), place(shape.posY, shape.height, image.height())};
}

}  // namespace client_ui::video_ui
