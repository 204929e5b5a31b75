// Files dragged from the local desktop onto the render surface, and the
// surface's reaction to its window being activated or left.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_widget_presenter.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/shell/features/video_ui/video_widget_impl.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";

// The local path a dropped URL names, or nothing. A file URL with another
// host names a file elsewhere; its "//host/..." form would read here as
// "/host/...", a different local file. A relative path names no file.
QString localPathOf(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return {};
    QUrl local(url);
    local.setHost(QString());
    const QString path = local.toLocalFile();
    return path.startsWith(QLatin1Char('/')) ? path : QString();
}

}  // namespace

bool VideoWidget::acceptsFileDrag(const QDropEvent* event) const {
    const VideoPresenter* presenter = videoPresenter();
    return fileDropEnabled_ && !(presenter && presenter->isViewingMode()) && event->mimeData() &&
           event->mimeData()->hasUrls() && (event->possibleActions() & Qt::CopyAction);
}

void VideoWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptsFileDrag(event)) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void VideoWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptsFileDrag(event)) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    Q_EMIT fileDragMoved(event->pos());
}

void VideoWidget::dropEvent(QDropEvent* event) {
    if (!fileDropEnabled_) return event->ignore();
    const VideoPresenter* presenter = videoPresenter();
    if (presenter && presenter->isViewingMode()) {
        if (event->mimeData() && event->mimeData()->hasUrls()) {
            ORVO_LOG_INFO(kTag) << "drag_drop_file_transfer result=blocked reason=viewing_mode item_count="
                                << event->mimeData()->urls().size();
        }
        return event->ignore();
    }
    std::vector<std::wstring> paths;
    if (event->mimeData()) {
        for (const QUrl& url : event->mimeData()->urls()) {
            const QString path = localPathOf(url);
            if (!path.isEmpty()) paths.push_back(path.toStdWString());
        }
    }
    if (paths.empty()) return;
    if (!(event->possibleActions() & Qt::CopyAction)) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    Q_EMIT filesDropped(paths, event->pos());
}

void VideoWidget::onWindowActivationChanged(bool active) {
    if (active) {
        ORVO_LOG_INFO(kTag) << "WindowActivate start hook";
        if (VideoPresenter* presenter = videoPresenter()) presenter->noteInputWindow(videoWindow());
        onWindowActivated();
        setInputChecksRunning(true);
        postMouseModeCommand(static_cast<int>(client_core::video::MouseModeCommand::kReevaluate));
        syncPressedButtonsOnActivation("window_activate");
        return;
    }
    ORVO_LOG_INFO(kTag) << "WindowDeactivate stop hook";
    impl_->keyboardGrabSuspended = false;
    cancelAnnotationGesture("window_deactivate");
    updateViewModeCursor();
    // Keys the user holds while switching away would stay down remotely.
    releasePressedInput();
    setInputChecksRunning(false);
    postMouseModeCommand(static_cast<int>(client_core::video::MouseModeCommand::kWindowActivationChanged));
}

}  // namespace client_ui::video_ui
