#pragma once

// The confirm box over a mini window: a dark translucent overlay covering
// the window with a short question, OK and Cancel, and in its usual form a
// "Do not show again" choice. The choice counts only when the box is
// confirmed: a ticked box that is cancelled stores nothing.
//
// Threading: GUI thread only.

#include <QPixmap>
#include <QWidget>
#include <functional>

#include "client_ui/shell/features/video_ui/video_message_boxes.h"

namespace ui_kit {
class SvgPushButton;
class ThemedLabel;
class TextPushButton;
class TransparentTextButton;
}  // namespace ui_kit

namespace client_ui::video_ui {

class MiniMessageBox : public QWidget {
    Q_OBJECT

public:
    MiniMessageBox(const QString& deviceId, int type, const VideoMessageBoxOptions& options, bool compact,
                   QWidget* parent);

    bool neverShowChecked() const { return neverShow_; }
    ui_kit::ThemedLabel* titleLabel() const { return title_; }
    int titleLines() const { return titleLines_; }

    // The question of the usual form for a device name, within `width`
    // pixels on at most two lines of `metrics`; with the number of lines.
    static QString questionText(const QString& name, const QFontMetrics& metrics, int width, int* lines);

Q_SIGNALS:
    void sigCloseRequested();

public Q_SLOTS:
    void onRefreshPosition();
    void onOkClicked();
    void onCancelClicked();
    void onCheckAllClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Without a compositing manager X cannot blend the veil with the mini
    // window beneath: the box then paints the window's picture, taken as it
    // opens, under its veil itself.
    QPixmap beneath_;
    QString deviceId_;
    int type_;
    std::function<void()> onConfirm_;
    std::function<void()> onCancel_;
    std::function<void(bool)> onNeverShowConfirmed_;
    bool neverShow_ = false;
    int titleLines_ = 1;
    ui_kit::ThemedLabel* title_ = nullptr;
    ui_kit::SvgPushButton* checkBox_ = nullptr;
    ui_kit::ThemedLabel* checkLabel_ = nullptr;
};

}  // namespace client_ui::video_ui
