#include "client_ui/shell/features/video_ui/tab_elements/tab_item.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>

#include "client_ui/shell/features/video_ui/tab_elements/tab_widget.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::video_ui {
namespace {

constexpr int kIconSize = 24;
constexpr int kIconLeft = 16;
constexpr int kTitleLeftAfterIcon = 44;
constexpr int kTitleRightMargin = 18;
constexpr int kCloseFromRight = 40;
constexpr int kFadeWidth = 12;
constexpr int kSeparatorHeight = 16;
constexpr int kMiddleClass = 108;
// A selected middle-class tab whose close button starts this far left has
// no room for the icon beside the title.
constexpr int kIconRoomCloseX = 39;
// The context menu opens a little off the pointer, as the window's own
// menus do.
const QPoint kRightMenuOffset(12, 8);

int widthClassFor(int width) {
    if (width >= 109) return TabItem::kMaxWidth;
    if (width >= 57) return kMiddleClass;
    return TabItem::kMinWidth;
}

QString screenIcon(const TabInfo& screen) {
    if (screen.virtualScreen) return QStringLiteral(":/multi_screen/virtual_screen.svg");
    if (screen.superScreen) return QStringLiteral(":/multi_screen/super_screen.svg");
    return QStringLiteral(":/multi_screen/real_screen.svg");
}

}  // namespace

TabItem::TabItem(const TabInfo& screen, bool noClose, QWidget* parent)
    : QWidget(parent), m_screen(screen), m_noClose(noClose) {
    registerVideoUiResources();
    setObjectName(QStringLiteral("TabItem"));
    setFixedHeight(kHeight);
    setMinimumWidth(kMinWidth);
    setMaximumWidth(kMaxWidth);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    installEventFilter(this);
}

QSize TabItem::sizeHint() const { return QSize(kMaxWidth, height()); }

void TabItem::updateScreen(const TabInfo& screen) {
    m_screen = screen;
    update();
}

void TabItem::setDisplayName(const QString& name) {
    m_screen.name = name;
    update();
}

void TabItem::setSelected(bool selected) {
    m_selected = selected;
    update();
}

void TabItem::setRightSeparatorVisible(bool visible) {
    m_rightSeparator = visible;
    update();
}

void TabItem::setLeftSeparatorVisible(bool visible) {
    m_leftSeparator = visible;
    update();
}

bool TabItem::clearHover() {
    if (!m_hovered && !m_closeHovered) return false;
    m_hovered = false;
    m_closeHovered = false;
    update();
    Q_EMIT hoverChanged();
    return true;
}

bool TabItem::isClosable() const { return m_screen.virtualScreen && !m_screen.superScreen && !m_noClose; }

bool TabItem::hitsShape(const QPoint& pos) const {
    if (m_selected && m_shapeSize == size()) return m_shapePath.contains(pos);
    return QRect(QPoint(12, 7), QPoint(width() - 13, height())).contains(pos);
}

void TabItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_widthClass = widthClassFor(width());
}

bool TabItem::isStripDragging() const {
    const auto* strip = qobject_cast<const TabWidget*>(parentWidget());
    return strip && strip->isDragging();
}

bool TabItem::closeButtonAt(const QPoint& pos) const {
    return isClosable() && m_closeX >= 0 && m_closeRect.contains(pos);
}

void TabItem::setHovered(bool hovered) {
    m_hovered = hovered;
    if (!hovered) m_closeHovered = false;
    update();
    Q_EMIT hoverChanged();
}

// Every event goes on to the default handling as well: presses and moves
// the tab does not consume reach the strip, which drags tabs.
bool TabItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched != this || !isEnabled() || isStripDragging()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Enter:
            if (window()->isActiveWindow()) setHovered(true);
            break;
        case QEvent::Leave:
            setHovered(false);
            break;
        case QEvent::MouseButtonPress:
            onPress(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            onRelease(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove: {
            m_closeHovered = closeButtonAt(static_cast<QMouseEvent*>(event)->pos());
            if (!m_closeHovered) m_closePressed = false;
            update();
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void TabItem::onPress(const QMouseEvent* event) {
    m_hovered = true;
    if (!(event->buttons() & Qt::LeftButton)) return;
    if (closeButtonAt(event->pos())) {
        m_closePressed = true;
        update();
        return;
    }
    Q_EMIT clicked();
}

void TabItem::onRelease(const QMouseEvent* event) {
    const bool onClose = closeButtonAt(event->pos());
    if (event->button() == Qt::RightButton && !onClose && rect().contains(event->pos())) {
        Q_EMIT sigRightMouseClicked(m_screen.screenId, event->globalPos() + kRightMenuOffset);
    } else if (event->button() == Qt::LeftButton && m_closePressed && onClose) {
        m_closePressed = false;
        Q_EMIT closeItem(m_screen.name);
    }
    m_closePressed = false;
    m_closeHovered = onClose;
    update();
}

void TabItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    paintBackground(painter);
    paintCloseButton(painter);
    paintIcon(painter);
    paintTitle(painter);
    paintSeparators(painter);
}

QPainterPath TabItem::selectedShape() const {
    const qreal w = width();
    const qreal h = height();
    QPainterPath path;
    path.moveTo(0, h);
    path.arcTo(QRectF(-12, h - 24, 24, 24), -90, 90);
    path.lineTo(12, 17);
    path.arcTo(QRectF(12, 7, 20, 20), 180, -90);
    path.lineTo(w - 23, 7);
    path.arcTo(QRectF(w - 33, 7, 20, 20), 90, -90);
    path.lineTo(w - 13, h - 12);
    path.arcTo(QRectF(w - 13, h - 24, 24, 24), 180, 90);
    path.closeSubpath();
    return path;
}

void TabItem::paintBackground(QPainter& painter) {
    if (m_selected) {
        m_shapePath = selectedShape();
        m_shapeSize = size();
        painter.fillPath(m_shapePath, ui_kit::themeColor(client::theme::kTextInversePrimary));
    } else if (m_hovered) {
        painter.setBrush(ui_kit::themeColor(client::theme::kTextGray182));
        painter.drawRoundedRect(QRect(12, 7, width() - 24, height() - 12), 10, 10);
    }
}

void TabItem::paintCloseButton(QPainter& painter) {
    if (!isClosable() || !(m_selected || m_widthClass == kMaxWidth)) {
        m_closeX = -1;
        m_closeRect = QRect();
        return;
    }
    m_closeX = width() - kCloseFromRight;
    m_closeRect = QRect(m_closeX, (height() - kIconSize) / 2, kIconSize, kIconSize);
    QString image = QStringLiteral(":/multi_screen/item_close_normal.svg");
    if (m_closePressed) {
        image = QStringLiteral(":/multi_screen/item_close_clicked.svg");
    } else if (m_closeHovered) {
        image = QStringLiteral(":/multi_screen/item_close_hover.svg");
    }
    QSvgRenderer(image).render(&painter, m_closeRect);
}

void TabItem::paintIcon(QPainter& painter) {
    const bool closeCrowds =
        m_selected && isClosable() &&
        (m_widthClass == kMinWidth || (m_widthClass == kMiddleClass && m_closeX >= 0 && m_closeX <= kIconRoomCloseX));
    m_iconShown = !closeCrowds;
    if (!m_iconShown) return;
    QSvgRenderer(screenIcon(m_screen))
        .render(&painter, QRect(kIconLeft, (height() - kIconSize) / 2, kIconSize, kIconSize));
}

// No ellipsis: a name too long for the tab fades out over its last pixels.
void TabItem::paintTitle(QPainter& painter) {
    if (m_widthClass == kMinWidth) return;
    const int left = m_iconShown ? kTitleLeftAfterIcon : kIconLeft;
    const int right = m_closeX >= 0 ? m_closeX : width() - kTitleRightMargin;
    if (right <= left) return;
    const int top = (height() - kIconSize) / 2;
    QColor color = ui_kit::themeColor(client::theme::kTextBlackAlpha230);
    color.setAlpha(255);
    QColor faded = color;
    faded.setAlpha(0);
    QLinearGradient gradient(left, 0, right, 0);
    gradient.setColorAt(0, color);
    gradient.setColorAt(std::max(0.0, double(right - left - kFadeWidth) / (right - left)), color);
    gradient.setColorAt(1, faded);
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QPen(QBrush(gradient), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawText(QRect(QPoint(left, top), QPoint(right - 1, top + kIconSize - 1)), Qt::AlignLeft | Qt::AlignVCenter,
                     m_screen.name);
}

void TabItem::paintSeparators(QPainter& painter) {
    if (m_selected || m_hovered) return;
    const int y = (height() - kSeparatorHeight) / 2;
    const QColor color = ui_kit::themeColor(client::theme::kFillGray182);
    if (m_leftSeparator) painter.fillRect(QRect(9, y, 1, kSeparatorHeight), color);
    if (m_rightSeparator) painter.fillRect(QRect(width() - 10, y, 1, kSeparatorHeight), color);
}

}  // namespace client_ui::video_ui
