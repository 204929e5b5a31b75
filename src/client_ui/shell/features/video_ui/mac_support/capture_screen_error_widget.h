#pragma once

// The cover over the render surface when the remote macOS device has not
// granted screen and system audio recording: what to enable, beside a
// picture of the setting.
//
// Threading: GUI thread only.

#include <QWidget>

namespace ui_kit {
class MediaLabel;
}

namespace client_ui::video_ui {

class CaptureScreenErrorWidget : public QWidget {
    Q_OBJECT
public:
    explicit CaptureScreenErrorWidget(QWidget* parent);

    ui_kit::MediaLabel* pixmapLabel() const { return pixmapLabel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::MediaLabel* pixmapLabel_ = nullptr;
};

}  // namespace client_ui::video_ui
