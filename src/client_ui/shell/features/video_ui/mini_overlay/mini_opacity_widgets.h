#pragma once

// The two small windows that show a mini window's opacity: the percentage
// hint shown over a mini window while the wheel turns, and the preview of
// a mini window at the chosen opacity near the primary screen's
// bottom-right corner while an opacity is picked outside mini mode. Both
// hide themselves three seconds after their last update.
//
// GUI thread only.

#include "client_ui/uikit/labels/themed_label.h"

#include <QPixmap>
#include <QWidget>

class QTimer;

namespace client_ui::video_ui {

// "Opacity:" followed by the percentage.
QString miniOpacityText(int percent);

class MiniOpacityHintLabel : public ui_kit::ThemedLabel {
    Q_OBJECT
public:
    explicit MiniOpacityHintLabel(QWidget* parent);
    void showOpacity(int percent);
    QTimer* hideTimer() const { return hideTimer_; }

private:
    QTimer* hideTimer_;
};

class MiniOpacityPreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit MiniOpacityPreviewWindow(QWidget* parent);
    void showPreview(int platform, double opacity);

    ui_kit::ThemedLabel* label() const { return label_; }
    const QString& picturePath() const { return picturePath_; }
    QPoint picturePosition() const { return {pictureX_, pictureY_}; }
    QTimer* hideTimer() const { return hideTimer_; }

public Q_SLOTS:
    void hidePreview();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadPicture(const QString& path);

    QPixmap picture_;
    // Without a compositing manager the window's opacity does nothing: the
    // preview then paints the picture at its opacity over what the screen
    // showed beneath it as it opened.
    QPixmap beneath_;
    double opacity_ = 1.0;
    QString picturePath_;
    ui_kit::ThemedLabel* label_;
    QTimer* hideTimer_;
    int pictureX_ = 0;
    int pictureY_ = 0;
};

}  // namespace client_ui::video_ui
