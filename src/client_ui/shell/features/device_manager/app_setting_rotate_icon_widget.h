#pragma once

// The settings row's gear: an SVG picture drawn turned by `rotation`
// degrees about its centre. Each click winds it back 30 degrees, pauses and
// turns it once; a click while it turns does not start it again.
//
// Threading: GUI thread only.

#include <QPixmap>
#include <QWidget>

class QSequentialAnimationGroup;

namespace client_ui::device_manager {

class AppSettingRotateIconWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double rotation READ rotation WRITE setRotation)

public:
    explicit AppSettingRotateIconWidget(QWidget* parent = nullptr);

    // Fixes the widget at `size` and renders the picture ":/<name>.svg" for
    // it at its window's pixel ratio.
    void setIcon(const QSize& size, const QString& name);
    void startRotation();

    double rotation() const { return rotation_; }
    void setRotation(double degrees);
    // Null until the first turn.
    QSequentialAnimationGroup* animation() const { return animation_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap icon_;
    double rotation_ = 0;
    QSequentialAnimationGroup* animation_ = nullptr;
};

}  // namespace client_ui::device_manager
