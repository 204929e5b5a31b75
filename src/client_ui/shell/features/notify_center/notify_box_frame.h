#pragma once

// A notification box: a frameless tool window that shows one content on a
// rounded, shadowed card. It sizes itself to its content once (content plus
// 12 pixels each way, content at (6, 4)), grows and fades in when shown
// animated (the content appears at 70 % of the grow), fades out while the
// boxes above it slide down when closed animated, and deletes itself when it
// closes. The content comes from the manager's policy; without one the box
// is empty but still shows and closes. Without a compositing manager the
// window is cut to the card's shape, so no black shows around it. GUI
// thread only.

#include "client_ui/shell/features/notify_center/notify_message.h"

#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWidget>

class QScreen;

namespace client_ui::notify_center {

class NotifyContentBase;

enum class WindowLayer : int {
    kStayOnTop = 0,
    kNormal = 1,
    // Below other windows until the user first clicks the box.
    kStayOnBottom = 2,
};

class NotifyBoxFrame : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double sizeRatio READ sizeRatio WRITE setSizeRatio)
public:
    NotifyBoxFrame(const NotifyMessage& request, QWidget* parent, WindowLayer layer);
    // A frame with its native window but no content yet, made ahead of its
    // turn; takeRequest gives it the content of the request it shows.
    NotifyBoxFrame(QWidget* parent, WindowLayer layer);
    void takeRequest(const NotifyMessage& request);

    void setContent(int notifyType, NotifyContentBase* content);
    void resizeContent(const QSize& contentSize);

    QSize boxSize() const { return box_size_; }
    QString boxId() const { return box_id_; }
    int notifyType() const { return notify_type_; }
    NotifyContentBase* content() const { return content_; }
    WindowLayer layer() const { return layer_; }

    void showImmediately(const QPoint& topLeft);
    // `pushUp` boxes slide up by this box's height while it grows in.
    void showAnimated(const QPoint& topLeft, const QVector<QWidget*>& pushUp);
    // `letDown` boxes slide down by this box's height while it fades out.
    // False, starting nothing, when a close already runs.
    bool closeAnimated(const QVector<QWidget*>& letDown);

    bool matches(const NotifyMessage& request) const;
    bool updateContent(const NotifyMessage& request);
    void handleCommand(const NotifyMessage& request);
    bool matchesFileTransfer(const NotifyMessage& request) const;
    bool updateFileTransfer(const NotifyMessage& request);

    double sizeRatio() const { return sizeRatio_; }
    void setSizeRatio(double ratio);

Q_SIGNALS:
    void sigCloseWindow();
    void sigShowAnimationFinished();
    void sigCloseAnimationFinished();

public Q_SLOTS:
    void onFrameClose();
    void onDpiChanged(double dpi);
    void onScreenChanged(QScreen* screen);
    void onHandleScreenAdded(QScreen* screen);
    void onPrimaryScreenChanged(QScreen* screen);
    void onSizeValueChanged(const QVariant& value);
    void onShowAnimationFinished();
    void onCloseAnimationFinished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void renderBackground();
    // Without a compositing manager the translucent corners and shadow
    // would show black: the window is cut to the card that is painted.
    void updateShape();
    // After a screen or density change: one pixel larger for one turn of
    // the event loop, so that the window system takes the size anew, then
    // the content and its scroll areas are laid out again.
    void refreshGeometry();
    void followScreen(QScreen* screen);

    double sizeRatio_ = 0.0;
    QString box_id_;
    int notify_type_ = 2;  // until the frame takes its request
    QPixmap background_;
    QRegion cardRegion_;  // of background_, made when first needed
    QScreen* screen_ = nullptr;
    NotifyContentBase* content_ = nullptr;
    QSize box_size_;
    bool content_shown_ = false;
    bool closing_ = false;
    bool close_signalled_ = false;
    WindowLayer layer_;
};

}  // namespace client_ui::notify_center
