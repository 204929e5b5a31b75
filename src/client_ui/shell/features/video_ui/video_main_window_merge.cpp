// A torn-off screen window moved back over the tab strip of another window
// of its device joins that window again as a tab. The check runs while the
// window manager moves the window (every 100 ms), with the pointer's global
// position.
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>

#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/uikit/widgets/windows/native_move_resize_context.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";
constexpr int kMergeCheckIntervalMs = 100;
// The right end of the strip stays free for the add button and the
// window's own drag area: a drop there does not merge.
constexpr int kDropZoneRightReserve = 86;

}  // namespace

QRect VideoMainWindow::tabDropZone() const {
    if (!m_title || !m_tabs || !m_title->isVisible()) return QRect();
    // The strip may grow over the blank part of the bar up to the title's
    // tools: that is the room a dropped tab has.
    const int tabsLeft = m_tabs->mapTo(m_title, QPoint(0, 0)).x();
    int available = m_tabs->width();
    if (const QWidget* blank = m_title->findChild<QWidget*>(QStringLiteral("TitleBlankArea"))) {
        available = std::max(available, blank->geometry().right() + 1 - tabsLeft);
    }
    const int width = available - kDropZoneRightReserve;
    if (width < 1) return QRect();
    const QPoint tabsLeftGlobal = m_tabs->mapToGlobal(QPoint(0, 0));
    const QPoint titleTop = m_title->mapToGlobal(QPoint(0, 0));
    return QRect(tabsLeftGlobal.x(), titleTop.y(), width, m_title->height());
}

VideoMainWindow* VideoMainWindow::findMergeTarget(QPoint globalPos) const {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* other = qobject_cast<VideoMainWindow*>(widget);
        if (!other || other == this || !other->isVisible() || other->isMinimized() || other->isMiniMode()) continue;
        if (other->m_deviceId != m_deviceId || !other->frameGeometry().contains(globalPos)) continue;
        return other;
    }
    return nullptr;
}

void VideoMainWindow::mousePressEvent(QMouseEvent* event) {
    ui_kit::BasicMainWindow::mousePressEvent(event);
    // A torn-off window moved by the window manager: its position is looked
    // at while the move lasts (the window manager holds the pointer, so no
    // button or motion events arrive here).
    if (m_isPrimary || !m_multiScreenSupported || !isNativeMoveResizeActive()) return;
    if (!m_mergeTimer) {
        m_mergeTimer = new QTimer(this);
        m_mergeTimer->setInterval(kMergeCheckIntervalMs);
        connect(m_mergeTimer, &QTimer::timeout, this, [this] {
            if (!isNativeMoveResizeActive()) return m_mergeTimer->stop();
            checkMergeDuringMove();
        });
    }
    m_mergeTimer->start();
}

void VideoMainWindow::checkMergeDuringMove() {
    if (m_isPrimary || !m_multiScreenSupported || !m_presenter || m_merged) return;
    const QPoint pointer = QCursor::pos();
    VideoMainWindow* target = findMergeTarget(pointer);
    if (!target || !target->tabDropZone().contains(pointer)) return;
    if (!m_videoWidget || !target->m_videoWidget || m_videoWidget->isStopped() || target->m_videoWidget->isStopped()) {
        return;
    }
    mergeIntoTarget(target);
}

void VideoMainWindow::mergeIntoTarget(VideoMainWindow* target) {
    m_merged = true;
    if (m_mergeTimer) m_mergeTimer->stop();
    // The window manager's move ends with the window it moved.
    ui_kit::cancelNativeMoveResize(static_cast<unsigned long>(winId()));
    const shared::streaming::ScreenSource screen = m_screenSource;
    handScreenBackTo(target);
    closeAsUserExit();
    ORVO_LOG_INFO(kTag) << "video_window_drag result=merged screen_id=" << screen.id;
}

// ---- Moving between the session's screens and windows.

void VideoMainWindow::forwardToTabs(int value) {
    if (!m_bInitTabs) {
        ORVO_LOG_INFO(kTag) << "m_bInitTabs is false";
        return;
    }
    m_tabs->selectAdjacentTab(value != 0);
}

void VideoMainWindow::switchToNextSiblingWindow() {
    if (!m_presenter) {
        ORVO_LOG_WARN(kTag) << "video_window_switch result=failed reason=presenter_unavailable";
        return;
    }
    std::vector<VideoMainWindow*> windows;
    for (interfaces::IVideoWindow* registered : m_presenter->videoWindows()) {
        if (auto* window = dynamic_cast<VideoMainWindow*>(registered)) windows.push_back(window);
    }
    if (windows.size() < 2) {
        ORVO_LOG_INFO(kTag) << "VideoMainWindow::switchToNextSiblingWindow: nothing to rotate, count="
                            << windows.size();
        return;
    }
    const auto self = std::find(windows.begin(), windows.end(), this);
    VideoMainWindow* target = self == windows.end() || self + 1 == windows.end() ? windows.front() : *(self + 1);
    if (!target || target == this) {
        ORVO_LOG_WARN(kTag) << "video_window_switch result=failed reason=invalid_target";
        return;
    }
    // This window's surface lets go of the keyboard first: holding it, the
    // window would take the focus straight back.
    if (m_videoWidget) m_videoWidget->suspendKeyboardGrab();
    target->bringBackFromMinimised();
    target->activateByUserAction();
}

}  // namespace client_ui::video_ui
