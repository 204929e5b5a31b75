#include "client_ui/shell/features/video_ui/tab_elements/tab_add_item.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

#include "client_ui/shell/features/video_ui/video_ui_resources.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"

namespace client_ui::video_ui {
namespace {

const QRect kIconRect(QPoint(0, 6), QPoint(27, 33));

}  // namespace

TabAddItem::TabAddItem(QWidget* parent) : QWidget(parent) {
    registerVideoUiResources();
    setObjectName(QStringLiteral("TabAddItem"));
    setFixedSize(28, 40);
    spinner_ = new ui_kit::SpinIconWidget(QSize(28, 28), this);
    spinner_->setImageName(QStringLiteral("multi_screen/loading"));
    spinner_->setSpinning(true);
    spinner_->setSpinning(false);
    spinner_->move(0, 6);
    spinner_->hide();
    installEventFilter(this);
    setMouseTracking(true);
}

void TabAddItem::setLoading(bool on) {
    spinner_->setVisible(on);
    spinner_->setSpinning(on);
    update();
}

bool TabAddItem::isLoading() const { return spinner_->isVisibleTo(this); }

void TabAddItem::resetState() {
    if (!pressed_ && !hovered_) return;
    pressed_ = false;
    hovered_ = false;
    update();
}

void TabAddItem::paintEvent(QPaintEvent*) {
    if (isLoading()) {
        paintedImage_.clear();
        return;
    }
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    iconRect_ = kIconRect;
    QString image = QStringLiteral(":/multi_screen/add_normal.svg");
    if (!isEnabled()) {
        painter.setOpacity(0.4);
    } else if (pressed_) {
        image = QStringLiteral(":/multi_screen/add_clicked.svg");
    } else if (hovered_) {
        image = QStringLiteral(":/multi_screen/add_hover.svg");
    }
    QSvgRenderer(image).render(&painter, QRectF(0, 6, 28, 28));
    painter.restore();
    paintedImage_ = image;
    if (firstPaint_) {
        firstPaint_ = false;
        Q_EMIT addUpdate();
    }
}

bool TabAddItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched != this || isLoading() || !isEnabled()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {  // the second press of a double click
            auto* mouse = static_cast<QMouseEvent*>(event);
            if ((mouse->buttons() & Qt::LeftButton) && iconRect_.contains(mouse->pos())) {
                pressed_ = true;
                update();
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (iconRect_.contains(static_cast<QMouseEvent*>(event)->pos())) {
                pressed_ = false;
                hovered_ = false;
                Q_EMIT addClicked();
            }
            break;
        case QEvent::MouseMove:
            hovered_ = iconRect_.contains(static_cast<QMouseEvent*>(event)->pos());
            update();
            break;
        case QEvent::Leave:
            pressed_ = false;
            hovered_ = false;
            update();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace client_ui::video_ui
