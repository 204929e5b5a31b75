#include "client_core/session_demo/render_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace session_demo {

struct RenderWindow::Pixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // rows of width * 3 bytes
};

RenderWindow::RenderWindow(const std::string& displayName, int32_t width, int32_t height) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) {
        error_ = "cannot open display " + displayName;
        return;
    }
    display_ = display;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0,
                                              BlackPixel(display, DefaultScreen(display)));
    XStoreName(display, window, "orvo session");
    XMapWindow(display, window);
    XSync(display, False);
    surface_.kind = 1;
    surface_.display = display;
    surface_.windowId = window;
    surface_.width = width;
    surface_.height = height;
    surface_.scaleX = 1.0f;
    surface_.scaleY = 1.0f;
    const int code = LinuxWindowInit(&surface_);
    if (code != 0) {
        error_ = "LinuxWindowInit failed code=" + std::to_string(code);
        return;
    }
    initialised_ = true;
}

bool RenderWindow::fit(int32_t remoteWidth, int32_t remoteHeight) {
    if (!initialised_ || remoteWidth <= 0 || remoteHeight <= 0) return false;
    const float scale = std::min(static_cast<float>(surface_.width) / static_cast<float>(remoteWidth),
                                 static_cast<float>(surface_.height) / static_cast<float>(remoteHeight));
    const LinuxWindowSize size{surface_.width, surface_.height};
    LinuxWindowTransform transform{};
    transform.xScale = scale;
    transform.yScale = scale;
    transform.transX = (static_cast<float>(surface_.width) - scale * static_cast<float>(remoteWidth)) / 2;
    transform.transY = (static_cast<float>(surface_.height) - scale * static_cast<float>(remoteHeight)) / 2;
    return LinuxWindowSetState(&surface_, &size, &transform) == 0;
}

RenderWindow::~RenderWindow() {
    if (initialised_) LinuxWindowDeinit(&surface_);
    if (auto* display = static_cast<Display*>(display_)) {
        if (surface_.windowId) XDestroyWindow(display, surface_.windowId);
        XCloseDisplay(display);
    }
}

std::unique_ptr<RenderWindow::Pixels> RenderWindow::grab() {
    auto* display = static_cast<Display*>(display_);
    if (!display) return nullptr;
    XImage* image = XGetImage(display, surface_.windowId, 0, 0, surface_.width, surface_.height, AllPlanes, ZPixmap);
    if (!image) return nullptr;
    auto pixels = std::make_unique<Pixels>();
    pixels->width = image->width;
    pixels->height = image->height;
    pixels->rgb.reserve(static_cast<size_t>(image->width) * image->height * 3);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            pixels->rgb.push_back(static_cast<uint8_t>((pixel & image->red_mask) >> 16));
            pixels->rgb.push_back(static_cast<uint8_t>((pixel & image->green_mask) >> 8));
            pixels->rgb.push_back(static_cast<uint8_t>(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return pixels;
}

double RenderWindow::paintedShare() {
    const std::unique_ptr<Pixels> pixels = grab();
    if (!pixels || pixels->rgb.empty()) return 0;
    size_t painted = 0;
    for (size_t i = 0; i + 2 < pixels->rgb.size(); i += 3) {
        painted += (pixels->rgb[i] | pixels->rgb[i + 1] | pixels->rgb[i + 2]) != 0;
    }
    return static_cast<double>(painted) / static_cast<double>(pixels->rgb.size() / 3);
}

bool RenderWindow::savePng(const std::string& path) {
    const std::unique_ptr<Pixels> pixels = grab();
    if (!pixels) {
        error_ = "cannot read the window";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels->width);
    image.height = static_cast<png_uint_32>(pixels->height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels->rgb.data(), pixels->width * 3, nullptr)) {
        error_ = std::string("png write failed: ") + image.message;
        return false;
    }
    return true;
}

}  // namespace session_demo
