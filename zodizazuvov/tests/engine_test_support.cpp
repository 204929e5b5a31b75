#include "engine_test_support.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/x_server_process.h"

namespace zodizazuvov::testing {

InProcessRelay::InProcessRelay() {
    listening_ = server_.listen({"127.0.0.1", 0});
    if (listening_) thread_ = std::thread([this] { server_.run(); });
}

InProcessRelay::~InProcessRelay() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

XClient::XClient(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, screen_->root, 0, nullptr);
}

XClient::~XClient() { xcb_disconnect(connection_); }

bool XClient::ok() const { return screen_ && !xcb_connection_has_error(connection_); }

void XClient::fill(std::uint32_t rgb, int x, int y, int w, int h, std::uint32_t drawable) {
    const std::uint32_t values[] = {rgb};
    xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, values);
    const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w),
                            static_cast<std::uint16_t>(h)};
    xcb_poly_fill_rectangle(connection_, drawable ? drawable : screen_->root, gc_, 1, &r);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

std::uint32_t XClient::pixel(int x, int y, std::uint32_t drawable) {
    auto* reply = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable ? drawable : screen_->root,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1, ~0u),
        nullptr);
    if (!reply) return 0xdeadbeef;
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_image_data(reply), 4);
    std::free(reply);
    return value & 0xffffff;
}

XvfbWithoutOurSegments::XvfbWithoutOurSegments() {
    if (::geteuid() != 0) {
        error_ = "a server in an IPC namespace of its own needs root";
        return;
    }
    number_ = orvo_test::launchXServer(
        {"unshare", "--ipc", "Xvfb", "-displayfd", "3", "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset"},
        pid_, error_);
}

XvfbWithoutOurSegments::~XvfbWithoutOurSegments() {
    if (number_ >= 0) orvo_test::stopXServer(pid_, number_);
}

}  // namespace zodizazuvov::testing
