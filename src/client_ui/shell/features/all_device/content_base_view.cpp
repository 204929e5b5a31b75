#include "client_ui/shell/features/all_device/content_base_view.h"

#include <QPropertyAnimation>

namespace client_ui::home {

ContentBaseView::ContentBaseView(int contentType, QWidget* parent) : QWidget(parent), contentType_(contentType) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setFixedSize(680, 632);
}

void ContentBaseView::closeContent() {
    close();
    deleteLater();
}

void ContentBaseView::showContent(bool animated) {
    if (!animated) {
        move(0, 0);
        show();
        return;
    }
    move(0, kSlideOffset);
    show();
    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(kSlideMs);
    slide->setStartValue(QPoint(0, kSlideOffset));
    slide->setEndValue(QPoint(0, 0));
    slide->setEasingCurve(QEasingCurve::Linear);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace client_ui::home
