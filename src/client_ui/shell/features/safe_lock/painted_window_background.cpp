/*
 * Renders a widget and hands the picture to the X server as its window's background pixmap, or
 * takes that background away again. Both calls look up the X window first and do nothing without
 * one. Setting also asks for the window's depth, which decides the pixel format, the pixmap and
 * the upload. The requests use the toolkit's own connection, so they reach the server ahead of a
 * map request made later.
 */
#include "client_ui/shell/features/safe_lock/painted_window_background.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace client_ui::safe_lock {
namespace {

xcb_window_t nativeWindow(QWidget* window) {
    // winId() would create a native window as a side effect, so a widget that has none yet gets 0
    // instead.
    if (window == nullptr || !QX11Info::isPlatformX11() || !window->testAttribute(Qt::WA_WState_Created)) return 0;
    return static_cast<xcb_window_t>(window->winId());
}

uint8_t depthOf(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    // A failed query gives 0, which the caller's depth check turns away.
    const uint8_t depth = geometry != nullptr ? geometry->depth : 0;
    std::free(geometry);
    return depth;
}

// Z-format rows in strips that fit one request.
void putImage(xcb_connection_t* connection, xcb_pixmap_t pixmap, xcb_gcontext_t gc, const QImage& image,
              uint8_t depth) {
    // The limit is in 4-byte units, and 64 bytes are held back for the request header. At 65535
    // units that leaves 262076 bytes: with 3200-byte rows a strip takes 81, so 600 rows go as
    // seven strips and a last one of 33.
    const uint32_t maxBytes = xcb_get_maximum_request_length(connection) * 4u - 64u;
    const int rowBytes = image.bytesPerLine();
    const int rowsPerStrip = std::max(1, int(maxBytes / uint32_t(rowBytes)));
    for (int top = 0; top < image.height(); top += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, image.height() - top);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(image.width()), uint16_t(rows), 0,
                      int16_t(top), 0, depth, uint32_t(rows * rowBytes), image.constScanLine(top));
    }
}

}  // namespace

void setPaintedWindowBackground(QWidget* window) {
    const xcb_window_t native = nativeWindow(window);
    if (native == 0) return;
    xcb_connection_t* connection = QX11Info::connection();
    const uint8_t depth = depthOf(connection, native);
    // 24- and 32-bit visuals both take 32-bit pixels in Z format.
    if (depth != 24 && depth != 32) return;
    const QImage image = window->grab().toImage().convertToFormat(depth == 32 ? QImage::Format_ARGB32_Premultiplied
                                                                              : QImage::Format_RGB32);
    if (image.isNull()) return;

    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    // The pixmap must have the window's depth, or the server refuses it as a background.
    xcb_create_pixmap(connection, depth, pixmap, native, uint16_t(image.width()), uint16_t(image.height()));
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);
    putImage(connection, pixmap, gc, image, depth);
    xcb_change_window_attributes(connection, native, XCB_CW_BACK_PIXMAP, &pixmap);
    // The window holds the picture from here on.
    xcb_free_gc(connection, gc);
    xcb_free_pixmap(connection, pixmap);
    xcb_flush(connection);
}

void clearPaintedWindowBackground(QWidget* window) {
    const xcb_window_t native = nativeWindow(window);
    if (native == 0) return;
    xcb_connection_t* connection = QX11Info::connection();
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(connection, native, XCB_CW_BACK_PIXMAP, &none);
    xcb_flush(connection);
}

}  // namespace client_ui::safe_lock
