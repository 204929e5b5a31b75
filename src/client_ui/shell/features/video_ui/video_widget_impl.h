#pragma once

// The X11 half of the render surface: the engine's render record, the
// key-code backend and the surface's stop and deinit state. Private to
// VideoWidget's two source files.

#include <QObject>
#include <memory>

#include "client_ui/shell/features/video_ui/video_widget.h"
#include "zodizazuvov/zodizazuvov.h"

namespace client_ui::video_ui {

namespace input {
class VideoKeycodeBackend;
}

class VideoWidget::Impl : public QObject {
public:
    explicit Impl(VideoWidget* owner);
    ~Impl() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    VideoWidget* owner;
    // Set only after LinuxWindowInit returned 0.
    std::shared_ptr<LinuxWindow> engineWindow;
    std::unique_ptr<input::VideoKeycodeBackend> keyCodeBackend;
    bool leftButtonHeld = false;
    bool frameShown = false;
    bool stopped = false;
    bool renderWindowDeinitialized = false;
};

}  // namespace client_ui::video_ui
