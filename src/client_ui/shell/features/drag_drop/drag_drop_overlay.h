#pragma once

// The drop zone shown while the local user drags files on the controlled
// machine's desktop: a compact bar (248 x 43) that expands into a panel
// (364 x 201) when a drag with local files enters its window, collapses when
// the drag leaves, and reports dropped files. The drag-and-drop manager
// animates the frame between the sizes and feeds the animation's values
// back (progress, opacity), which the overlay draws as a cross-fade.
// GUI thread only.

#include "client_ui/shell/features/notify_center/notify_content_base.h"

#include <QPixmap>
#include <QPointer>
#include <QStringList>

class QTimer;

namespace client_ui::notify_center {
struct NotifyMessage;
}

namespace client_ui::drag_drop {

class DragDropOverlay : public notify_center::NotifyContentBase {
    Q_OBJECT
public:
    enum OverlayMode { kCompact = 0, kExpanded = 1 };
    Q_ENUM(OverlayMode)

    static constexpr int kLeaveDelayMs = 180;

    DragDropOverlay(const notify_center::NotifyMessage& message, QWidget* parent);
    ~DragDropOverlay() override;

    OverlayMode mode() const { return mode_; }
    // 0 no drag over it, 1 a drag it accepts, 2 a drag the peer cannot take.
    int dropState() const { return drop_state_; }
    void setTargetName(const QString& name) { target_name_ = name; }
    const QString& targetName() const { return target_name_; }
    void setPeerSupported(bool supported) { peer_supported_ = supported; }
    bool peerSupported() const { return peer_supported_; }
    // Filters the drag events of `window` (the frame that hosts the overlay).
    void prepareForWindow(QWidget* window);
    QWidget* watchedWindow() const { return watched_; }
    void collapseToCompact();
    void resetToCompact();
    void setTransitionProgress(double progress);
    void setContentOpacity(double opacity);
    void finishTransition();
    double transitionProgress() const { return progress_; }
    double contentOpacity() const { return opacity_; }
    bool isTransitionActive() const { return transition_active_; }

    bool matches(const notify_center::NotifyMessage& message) override;

Q_SIGNALS:
    void filesDropped(const QStringList& file_paths);
    void dragEnteredOverlay();
    void dragLeftOverlay();
    void modeChanged(client_ui::drag_drop::DragDropOverlay::OverlayMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void switchMode(OverlayMode mode);
    void setDropState(int state);
    void onDragEntry(bool acceptable);
    void onLeaveCheck();
    void deliverDrop(const QStringList& paths);
    void releaseWatchedWindow();
    void drawCompact(class QPainter& painter, double opacity) const;
    void drawLogo(class QPainter& painter) const;
    void drawBody(class QPainter& painter, int state, double opacity) const;
    void drawTransition(class QPainter& painter) const;

    OverlayMode mode_ = kCompact;
    int drop_state_ = 0;
    OverlayMode transition_target_ = kCompact;
    int transition_drop_state_ = 0;
    double progress_ = 1.0;
    double opacity_ = 1.0;
    bool transition_active_ = false;
    QPixmap logo_;
    QPixmap compact_icon_;
    QPixmap drop_image_;
    QPixmap unsupported_image_;
    QString target_name_;
    bool peer_supported_ = true;
    QTimer* leave_timer_;
    QPointer<QWidget> watched_;
    bool saved_accept_drops_ = false;
};

// The product logo at 94 x 32 (null when the picture cannot be read).
QPixmap dragDropLogo();

}  // namespace client_ui::drag_drop
