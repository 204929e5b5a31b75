/*
 * Each entry becomes a QWidgetAction whose default widget is a container around a self-painted
 * row, while the menu paints only the frame behind them. A click travels from the row's clicked
 * signal to its action and from there to actionTriggered with the entry's id. The highlight runs
 * the other way round: entering a row makes its action the active one, and the menu's next paint
 * copies the active action into the row states. A row's state_ is 0 idle, 1 hovered, 2 pressed or
 * 3 disabled, and it decides both the fill and whether mouse events count.
 */
#include "client_ui/uikit/menu/round_menu_widget.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/menu/menu_text.h"
#include "client_ui/uikit/menu/widgets/menu_item_widget.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

namespace ui_kit {
namespace {

using namespace client::theme;

class TrayMenuSeparator : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // One device pixel in logical units: at a ratio of 2 the line is 0.5 thick and, in a
        // height of 3, starts at 1.25.
        const qreal thickness = 1.0 / devicePixelRatioF();
        painter.fillRect(QRectF(0, (height() - thickness) / 2, width(), thickness), themeColor(kBorderBlackAlpha26));
    }
};

// Accepts the row itself or a container around it, and gives null for a null widget or one without
// a row, such as a separator.
RoundMenuItem* rowBelow(QWidget* widget) {
    if (auto* row = qobject_cast<RoundMenuItem*>(widget)) return row;
    return widget ? widget->findChild<RoundMenuItem*>() : nullptr;
}

// Qt does not pass mouse tracking on to children, so it is set on each descendant. Call this once
// the row is inside the container, since widgets added later are not covered.
void trackMouse(QWidget* widget) {
    widget->setAttribute(Qt::WA_MouseTracking);
    for (QWidget* child : widget->findChildren<QWidget*>()) child->setAttribute(Qt::WA_MouseTracking);
}

}  // namespace

RoundMenuItem::RoundMenuItem(int id, const QString& text, const QString& icon, QWidget* parent)
    : QWidget(parent), id_(id) {
    setFixedHeight(28);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 6, 0);
    layout->setSpacing(6);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignVCenter);
    auto* iconLabel = new SvgLabel(this);
    iconLabel->setSvg(icon, false, QMargins());
    iconLabel->setFixedSize(16, 16);
    layout->addWidget(iconLabel);
    auto* label = new SingleLineOpticallyAlignedLabel(this);
    applyLabelTextStyle(label, kTextDeepPrimary, 12, 400);
    label->setFixedSize(80, 18);
    // The label's final font is settled only when it is polished; measuring earlier could elide
    // the text by the wrong metrics.
    label->ensurePolished();
    label->setTextFormat(Qt::PlainText);
    // The limit of 80 equals the label's fixed width above; change both together.
    label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, 80));
    layout->addWidget(label);
}

// Disabling is the row's own state plus a mask laid over it, not QWidget's enabled flag. Enabling
// returns to idle even if the pointer is over the row.
void RoundMenuItem::setItemEnabled(bool enabled) {
    if (enabled) {
        state_ = 0;
        if (mask_) mask_->close();
        return;
    }
    state_ = 3;
    if (!mask_) mask_ = new MenuMaskWidget(this);
    mask_->setGeometry(0, 0, width(), height());
    mask_->show();
}

void RoundMenuItem::setHovered(bool hovered) {
    // A disabled row ignores the highlight. A pressed row ignores only hovered = true, because the
    // menu's paint syncs the active row and would otherwise wipe the pressed fill; hovered = false
    // does clear it.
    if (state_ == 3 || (state_ == 2 && hovered)) return;
    // Repainting only on a change matters because this is called from the menu's paintEvent.
    if (state_ != int(hovered)) {
        state_ = int(hovered);
        update();
    }
}

// The mask is in no layout, so it has to follow the row by hand. A row disabled while the menu is
// being built gets its real size only later, through here.
void RoundMenuItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (mask_) mask_->setGeometry(0, 0, width(), height());
}

bool RoundMenuItem::containsPoint(const QPoint& point) const { return rect().contains(point); }

// A left press only changes the fill; clicked comes from the release, and only inside the row, so
// dragging off before letting go cancels. The handled release returns true and stops here, while
// the other events continue to QWidget.
bool RoundMenuItem::event(QEvent* event) {
    if (state_ == 3) return QWidget::event(event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {  // the second press of a double click
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && containsPoint(mouse->pos())) {
                state_ = 2;
                update();
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && containsPoint(mouse->pos())) {
                emit clicked(id_);
                return true;
            }
            break;
        }
        case QEvent::Enter:
            state_ = 1;
            update();
            break;
        case QEvent::Leave:
            state_ = 0;
            update();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void RoundMenuItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    ThemeColorToken fill = kFillTransparent;
    if (state_ == 1)
        fill = kFillGray233;
    else if (state_ == 2)
        fill = kFillGray224Alt;
    painter.setBrush(themeColor(fill));
    painter.drawRoundedRect(rect(), 2, 2);
}

RoundMenuWidget::RoundMenuWidget(QWidget* parent) : QMenu(parent) {
    ensureMenuResources();
    setWindowTitle(ui_text::kKerrowin);
    // Leaves the corners outside the rounded frame see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setStyleSheet(QStringLiteral("QMenu { background: transparent; border: none; padding: 3px 1px; }"));
    // Clears hovered and pressed rows on hiding, so that the menu does not reopen with an old
    // highlight.
    connect(this, &QMenu::aboutToHide, this, [this] { syncHoverStates(nullptr); });
}

// The point is in relativeTo's coordinates, or global when relativeTo is null.
void RoundMenuWidget::popupAt(const QPoint& point, QWidget* relativeTo) {
    popup(relativeTo ? relativeTo->mapToGlobal(point) : point);
}

// A null action clears all rows; actions without a row are skipped.
void RoundMenuWidget::syncHoverStates(QAction* active) {
    for (QAction* action : actions()) {
        auto* widgetAction = qobject_cast<QWidgetAction*>(action);
        if (!widgetAction || !widgetAction->defaultWidget()) continue;
        if (RoundMenuItem* row = rowBelow(widgetAction->defaultWidget())) row->setHovered(action == active);
    }
}

// Ties the pointer to QMenu's active action. The action's default widget is the container, hence
// the match on the row's parent. Leave clears the active action only if it is still this row's, so
// a highlight that has moved elsewhere survives. The event is passed on, and the row still handles
// it itself.
bool RoundMenuWidget::eventFilter(QObject* watched, QEvent* event) {
    auto* row = qobject_cast<RoundMenuItem*>(watched);
    if (row && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        for (QAction* action : actions()) {
            auto* widgetAction = qobject_cast<QWidgetAction*>(action);
            if (!widgetAction || widgetAction->defaultWidget() != row->parentWidget()) continue;
            if (event->type() == QEvent::Enter)
                setActiveAction(action);
            else if (activeAction() == action)
                setActiveAction(nullptr);
            break;
        }
    }
    return QMenu::eventFilter(watched, event);
}

void RoundMenuWidget::paintEvent(QPaintEvent*) {
    // Syncing at paint time also shows changes of the active action that did not come from the
    // pointer.
    syncHoverStates(activeAction());
    QPainter painter(this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels: at width 126 it runs from
    // 0.5 to 125.5 and is not cut off at the edge.
    const QRectF frame(0.5, 0.5, width() - 1, height() - 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeColor(kFillAlmostWhiteAlpha250));
    painter.drawRoundedRect(frame, 7, 7);
    painter.setPen(themeColor(kBorderBlackAlpha15));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 7, 7);
    painter.restore();
}

void RoundMenuWidget::showEvent(QShowEvent* event) {
    QMenu::showEvent(event);
    // The menu must hold the focus for focusOutEvent to close it when the focus goes elsewhere.
    setFocus(Qt::OtherFocusReason);
}

void RoundMenuWidget::focusOutEvent(QFocusEvent* event) {
    QMenu::focusOutEvent(event);
    close();
}

void buildRoundMenuItems(QMenu* menu, const QVector<RoundMenuItemSpec>& items) {
    if (!menu) return;
    // Deletes the former actions, which the menu owns, and with them their default widgets and
    // rows. Pointers to rows from an earlier build are invalid afterwards.
    menu->clear();
    for (const RoundMenuItemSpec& item : items) {
        auto* action = new QWidgetAction(menu);
        if (item.kind == 1) {
            action->setSeparator(true);
            auto* line = new TrayMenuSeparator(menu);
            line->setFixedHeight(3);
            line->setMinimumWidth(1);
            line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            action->setDefaultWidget(line);
            menu->addAction(action);
            continue;
        }
        action->setText(item.text);
        action->setIcon(QIcon(QStringLiteral(":/%1.svg").arg(item.icon)));
        action->setIconVisibleInMenu(true);
        action->setEnabled(!item.disabled);
        auto* row = new RoundMenuItem(item.id, item.text, item.icon, menu);
        if (item.disabled) row->setItemEnabled(false);
        row->installEventFilter(menu);
        // Going through the action gives a mouse click and a keyboard activation the same path to
        // actionTriggered.
        QObject::connect(row, &RoundMenuItem::clicked, action, [action] { action->activate(QAction::Trigger); });
        const int id = item.id;
        QObject::connect(action, &QAction::triggered, menu, [menu, action, id] {
            // Any QMenu can be filled, but only a RoundMenuWidget reports the id.
            auto* round = qobject_cast<RoundMenuWidget*>(menu);
            if (round && action->isEnabled()) emit round->actionTriggered(id);
        });
        auto* container = new QWidget(menu);
        container->setFixedHeight(28);
        auto* layout = new QHBoxLayout(container);
        layout->setContentsMargins(4, 0, 4, 0);
        // Moves the row from the menu to the container, which is what eventFilter and rowBelow
        // rely on.
        layout->addWidget(row);
        trackMouse(container);
        action->setDefaultWidget(container);
        menu->addAction(action);
        // QWidgetAction disables the default widget of a disabled action. Enabling the container
        // again leaves the disabled look and behaviour to the row's mask and state 3.
        container->setEnabled(true);
    }
    // The width is the sum of fixed parts: the row takes 8 + 16 + 6 + 80 + 6 = 116, the
    // container's margins add 8 and the style sheet's side padding 2, giving 126. The height is
    // read last, when all entries are in.
    menu->setFixedSize(126, menu->sizeHint().height());
}

}  // namespace ui_kit
