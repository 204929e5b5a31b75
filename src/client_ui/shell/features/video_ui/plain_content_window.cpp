#include "client_ui/shell/features/video_ui/plain_content_window.h"

#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/utils/screen_utils.h"

namespace client_ui::video_ui {

PlainContentWindow::PlainContentWindow(VideoMainWindow* window, const QString& deviceId)
    : SessionContent(window), window_(window) {
    setObjectName("VideoContentWindow");
    videoWidget_ = new VideoWidget(deviceId, QString(), this);
    videoWidget_->setObjectName("video_render_target");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(videoWidget_);
}

VideoTransform PlainContentWindow::fitTransform(const QSize& target, const QSize& remote, QRect* picture) {
    VideoTransform t;
    if (target.isEmpty() || remote.isEmpty()) return t;
    const float scale = std::min(static_cast<float>(target.width()) / static_cast<float>(remote.width()),
                                 static_cast<float>(target.height()) / static_cast<float>(remote.height()));
    t.xScale = t.yScale = scale;
    t.transX = (static_cast<float>(target.width()) - scale * static_cast<float>(remote.width())) / 2;
    t.transY = (static_cast<float>(target.height()) - scale * static_cast<float>(remote.height())) / 2;
    if (picture) {
        *picture = QRect(qRound(t.transX), qRound(t.transY), qRound(scale * static_cast<float>(remote.width())),
                         qRound(scale * static_cast<float>(remote.height())));
    }
    return t;
}

void PlainContentWindow::showScreen(int32_t screenId, int32_t pixelWidth, int32_t pixelHeight) {
    screenId_ = screenId;
    remoteSize_ = QSize(pixelWidth, pixelHeight);
    videoWidget_->setVideoResolution(pixelWidth, pixelHeight);
    layoutVideo();
}

void PlainContentWindow::onFrameShown() {
    videoWidget_->onVideoFrameReady();
    layoutVideo();
}

void PlainContentWindow::resizeEvent(QResizeEvent* event) {
    SessionContent::resizeEvent(event);
    layoutVideo();
}

void PlainContentWindow::layoutVideo() {
    if (screenId_ < 0 || remoteSize_.isEmpty()) return;
    const QSize target = VideoWidget::engineSize(videoWidget_->size(), ui_kit::devicePixelRatioOf(videoWidget_, false));
    QRect picture;
    const VideoTransform t = fitTransform(target, remoteSize_, &picture);
    if (target.isEmpty()) return;
    videoWidget_->setContentRect(picture);
    videoWidget_->setVideoTransform(t, false);
    if (VideoPresenter* presenter = window_->presenter()) {
        presenter->setViewSize(screenId_, target.width(), target.height());
        presenter->setRenderRect(screenId_, picture.x(), picture.y(), picture.width(), picture.height());
    }
}

}  // namespace client_ui::video_ui
