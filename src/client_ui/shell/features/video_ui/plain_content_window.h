#pragma once

// The plain content window: the render surface filling the area below the
// title bar, with the remote picture fitted into it whole and centred.
//
// Threading: GUI thread only.

#include "client_ui/shell/features/video_ui/session_content.h"

namespace client_ui::video_ui {

struct VideoTransform;

class PlainContentWindow : public SessionContent {
    Q_OBJECT

public:
    PlainContentWindow(VideoMainWindow* window, const QString& deviceId);

    VideoWidget* videoWidget() const override { return videoWidget_; }
    void showScreen(int32_t screenId, int32_t pixelWidth, int32_t pixelHeight) override;
    void onFrameShown() override;

    // The transform that shows a remote picture whole and centred in a
    // target, and the picture's place there (both in device pixels).
    static VideoTransform fitTransform(const QSize& target, const QSize& remote, QRect* picture);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutVideo();

    VideoMainWindow* window_;
    VideoWidget* videoWidget_;
    int32_t screenId_ = -1;
    QSize remoteSize_;
};

}  // namespace client_ui::video_ui
