#pragma once

// For tests: the sizes that the window manager's answers to a window's
// resizes gave it, as Qt handled them. Until the newest answer comes, Qt may
// still place the window where it was before the window manager moved it.

#include "client_ui/uikit/tests/kit_test_env.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QSize>
#include <QWidget>

#include <xcb/xcb.h>

namespace client_ui::video_ui::content_test {

class ConfigureAnswers : public QAbstractNativeEventFilter {
public:
    explicit ConfigureAnswers(WId window) : window_(static_cast<xcb_window_t>(window)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ConfigureAnswers() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray&, void* message, long*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return false;
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (configure->window == window_) last_ = QSize(configure->width, configure->height);
        return false;
    }
    QSize last() const { return last_; }
    // Until the newest answer Qt handled gave the window `size`: the answers
    // to the resizes before it came earlier.
    bool waitFor(const QSize& size) const {
        return kit_test::waitUntil([&] { return last_ == size; });
    }

private:
    xcb_window_t window_;
    QSize last_;
};

}  // namespace client_ui::video_ui::content_test
