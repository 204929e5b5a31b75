/*
 * Runs a combo box whose popup slides and fades, with rows painted by its own delegate. A mouse
 * press or Return in the list ends in onItemPressed, which applies the row at once, starts the
 * closing animation, and emits activated and calls notifyIndexChosen only when that is over. The
 * delegate colours rows from the list's stored current and hovered rows, so showPopup and
 * applyCurrentIndex keep the stored row in step with the combo box's index. LegacyComboBox adds a
 * style sheet and a width fitted to the text; SliderStyle stands apart and changes how sliders
 * take clicks.
 */
#include "client_ui/uikit/controls/combo_box.h"

#include "client_ui/uikit/buttons/svg_pixmap.h"
#include "client_ui/uikit/theme/style_sheet_factory.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QSvgRenderer>
#include <QTimer>

namespace ui_kit {

using namespace client::theme;

ComboBoxList::ComboBoxList(QWidget* parent) : QListView(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    // The list is passed as parent for more than ownership: paint() finds the current and hovered
    // rows through parent(), and without it rows would get no highlight.
    setItemDelegate(new ComboBoxListDelegate(this));
    // Without tracking, moves arrive only while a button is held and the hover would not follow
    // the pointer.
    setMouseTracking(true);
    setSpacing(3);
}

// Takes viewport coordinates. The gaps left by the spacing belong to no row and give -1.
int ComboBoxList::rowAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    return index.isValid() && visualRect(index).contains(pos) ? index.row() : -1;
}

// Two rows change their look, the old one and the new one, so the whole viewport is repainted; an
// unchanged row costs nothing.
void ComboBoxList::setHoverRow(int row) {
    if (row == hoverRow_) return;
    hoverRow_ = row;
    viewport()->update();
}

// A press in a gap stops here, so no pressed signal comes from it and the popup stays open.
void ComboBoxList::mousePressEvent(QMouseEvent* event) {
    if (rowAt(event->pos()) < 0) {
        event->ignore();
        return;
    }
    QAbstractItemView::mousePressEvent(event);
}

void ComboBoxList::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    setHoverRow(rowAt(event->pos()));
}

// The hovered row wins over the keyboard's: with row 2 hovered and row 0 current, Return confirms
// row 2. The range check covers a model that has shrunk since the hover was stored. False means
// the key was not used and still needs its normal handling.
bool ComboBoxList::confirmByKey(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    QModelIndex index;
    if (model() != nullptr && hoverRow_ >= 0 && hoverRow_ < model()->rowCount()) {
        index = model()->index(hoverRow_, 0);
    } else {
        index = currentIndex();
    }
    if (!index.isValid()) return false;
    emit itemConfirmed(index);
    event->accept();
    return true;
}

void ComboBoxList::keyPressEvent(QKeyEvent* event) {
    if (confirmByKey(event)) return;
    QAbstractItemView::keyPressEvent(event);
}

void ComboBoxList::focusOutEvent(QFocusEvent* event) {
    QAbstractItemView::focusOutEvent(event);
    emit focusOut();
}

void ComboBoxList::enterEvent(QEvent* event) {
    QListView::enterEvent(event);
    // An Enter event can come without a mouse move, so the row is worked out from the cursor's
    // present place.
    setHoverRow(rowAt(viewport()->mapFromGlobal(QCursor::pos())));
}

void ComboBoxList::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    hoverRow_ = 0;  // force the repaint below
    setHoverRow(-1);
}

void ComboBoxListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto& colors = StyleSheetFactory::instance().comboBoxColors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    ThemeColorToken fill = kFillTransparent;
    const auto* list = qobject_cast<const ComboBoxList*>(parent());
    // Compared with the stored row and not with the selection flag in option, so the highlight
    // follows what the combo box has applied.
    const bool current = list != nullptr && index.row() == list->currentRow();
    if (list != nullptr) {
        // The current row keeps its own colour even while hovered.
        fill = current ? colors[5] : index.row() == list->hoverRow() ? colors[4] : colors[3];
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(option.rect), 3, 3);
    painter->fillPath(path, themeColor(fill));
    if (current) {
        QSvgRenderer selector(QStringLiteral(":/settings/combobox_selector.svg"));
        // The 16-pixel marker is centred in the 26-pixel row: 5 above, 16, 5 below.
        selector.render(painter, QRectF(option.rect.x(), option.rect.y() + 5, 3, 16));
    }
    painter->setPen(themeColor(colors[7]));
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(12);
    painter->setFont(font);
    painter->drawText(option.rect.adjusted(9, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize ComboBoxListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), 26);
}

ComboBoxBase::ComboBoxBase(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setMouseTracking(true);
    list_ = new ComboBoxList(this);
    // The model belongs to the list and goes with it. setView below gives the view the combo box's
    // model, so both work on this one.
    model_ = new QStandardItemModel(list_);
    setModel(model_);
    setView(list_);
    // The choice is made on press, not on release; the keyboard's confirmation takes the same
    // path.
    connect(list_, &QAbstractItemView::pressed, this, &ComboBoxBase::onItemPressed);
    connect(list_, &ComboBoxList::itemConfirmed, this, &ComboBoxBase::onItemPressed);
    connect(list_, &ComboBoxList::focusOut, this, &ComboBoxBase::hidePopup);
}

void ComboBoxBase::showPopup() {
    // Marks a new opening, so that the timer of an earlier close can tell it is out of date.
    ++showCount_;
    if (hideAnimation_) hideAnimation_->stop();
    const int row = currentIndex();
    list_->setCurrentRow(row);
    if (row >= 0 && row < model()->rowCount()) list_->setCurrentIndex(model()->index(row, 0));
    // Qt's own popup effect is switched off so that it does not run along with the animation
    // below. The setting is application-wide, hence the restore at the end.
    const bool animate = QApplication::isEffectEnabled(Qt::UI_AnimateCombo);
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
    QWidget* container = view()->parentWidget();
    // Changing window flags hides a visible window, so this comes before the popup is shown.
    container->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                              Qt::NoDropShadowWindowHint);
    container->setAttribute(Qt::WA_TranslucentBackground);
    // Runs on every opening; installing the same filter again moves it to the front and adds no
    // second one.
    container->installEventFilter(this);
    const int top = mapToGlobal(QPoint(0, 0)).y();
    QComboBox::showPopup();
    // Ahead of QComboBox's own popup filter, which would close the popup
    // (and forget the hovered row) on Return before the list sees the key.
    list_->installEventFilter(this);
    // Valid only after QComboBox::showPopup() has placed the container; this is where the opening
    // animation ends.
    const QRect end = container->geometry();
    auto* group = new QParallelAnimationGroup(this);
    auto* geometry = new QPropertyAnimation(container, "geometry", group);
    geometry->setDuration(animationDuration_);
    geometry->setStartValue(QRect(end.left(), top, end.width(), 0));
    geometry->setEndValue(end);
    geometry->setEasingCurve(QEasingCurve::OutQuad);
    auto* opacity = new QPropertyAnimation(container, "windowOpacity", group);
    opacity->setDuration(animationDuration_);
    opacity->setStartValue(0.0);
    opacity->setEndValue(1.0);
    connect(group, &QAbstractAnimation::finished, this, [this] {
        // Drops a hover picked up while the list was still moving. Until the pointer moves again,
        // Return confirms the current row.
        list_->setHoverRow(-1);
        list_->viewport()->update();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
    QApplication::setEffectEnabled(Qt::UI_AnimateCombo, animate);
}

void ComboBoxBase::hidePopup() { hidePopupAnimated(nullptr); }

// done runs once the popup has closed, or before this call returns when there is no separate
// container to animate.
void ComboBoxBase::hidePopupAnimated(std::function<void()> done) {
    list_->setHoverRow(-1);
    list_->viewport()->update();
    QWidget* container = view()->parentWidget();
    if (container == nullptr || container == this) {
        QComboBox::hidePopup();
        if (done) done();
        return;
    }
    auto* group = new QParallelAnimationGroup(this);
    auto* geometry = new QPropertyAnimation(container, "geometry", group);
    geometry->setDuration(animationDuration_);
    geometry->setStartValue(container->geometry());
    geometry->setEndValue(QRect(mapToGlobal(QPoint(0, 0)), QSize(width(), 0)));
    geometry->setEasingCurve(QEasingCurve::OutQuad);
    auto* opacity = new QPropertyAnimation(container, "windowOpacity", group);
    opacity->setDuration(animationDuration_);
    opacity->setStartValue(1.0);
    opacity->setEndValue(0.0);
    hideAnimation_ = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
    // A timer is used because stopping the animation, as showPopup does, emits no finished signal.
    // If a close begins at count 1 and the popup is reopened, the count is 2 and the hide is
    // skipped; done still runs, so a chosen row is reported all the same. With this as context, a
    // destroyed combo box gets no callback.
    QTimer::singleShot(animationDuration_, this, [this, shown = showCount_, done = std::move(done)] {
        if (shown == showCount_) {
            QComboBox::hidePopup();
            // Moves made while the popup was open went to the popup; this one tells the combo box
            // where the pointer is now.
            QMouseEvent move(QEvent::MouseMove, mapFromGlobal(QCursor::pos()), QCursor::pos(), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(this, &move);
        }
        if (done) done();
    });
}

void ComboBoxBase::onItemPressed(const QModelIndex& index) {
    // The row number is kept for the callback because a QModelIndex should not be held until
    // later: the model may change meanwhile.
    const int row = index.row();
    applyCurrentIndex(row);
    hidePopupAnimated([this, row] {
        emit activated(row);
        notifyIndexChosen(row);
    });
}

bool ComboBoxBase::eventFilter(QObject* watched, QEvent* event) {
    // The popup container paints nothing: only the list shows.
    if (event->type() == QEvent::Paint && watched == view()->parentWidget()) return true;
    if (watched == list_ && event->type() == QEvent::ShortcutOverride) {
        // QComboBox's popup filter takes Return and Enter at the shortcut
        // override ahead of the press, closing the list on the keyboard's
        // row and forgetting the hovered one: claimed here, they come to
        // the press below.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    // True ends the key here. Any other key, or Return with no valid row, gives false and goes on
    // to the next filter and the list.
    if (event->type() == QEvent::KeyPress && watched == list_)
        return list_->confirmByKey(static_cast<QKeyEvent*>(event));
    return QComboBox::eventFilter(watched, event);
}

// Ignored, the wheel goes on to the parent, so scrolling a page over the box does not change its
// value.
void ComboBoxBase::wheelEvent(QWheelEvent* event) { event->ignore(); }

// Updates the combo box, the row the delegate paints as current, and the view's keyboard position.
// A row outside the model, such as -1, leaves the view's position as it was.
void ComboBoxBase::applyCurrentIndex(int row) {
    QComboBox::setCurrentIndex(row);
    list_->setCurrentRow(row);
    if (row >= 0 && row < model()->rowCount()) list_->setCurrentIndex(model()->index(row, 0));
}

// Hook for subclasses, called after activated when the popup has closed.
void ComboBoxBase::notifyIndexChosen(int) {}

LegacyComboBox::LegacyComboBox(QWidget* parent) : ComboBoxBase(parent) {
    // The colours are read once, at construction. %1 is the text, %2 and %3 the list's background
    // and border, %4 the drop-down's background, %5 the disabled text.
    const auto& colors = StyleSheetFactory::instance().comboBoxColors();
    setStyleSheet(QStringLiteral("QComboBox{    border-image:url(\":/uikit/combobox_bg_normal.svg\");    padding-left: "
                                 "12px;    font: 12px Microsoft YaHei UI;    color: %1;}"
                                 "QComboBox:hover{    border-image:url(\":/uikit/combobox_bg_hover.svg\");}"
                                 "QComboBox:pressed{    border-image:url(\":/uikit/combobox_bg_clicked.svg\");}"
                                 "QComboBox:disabled{    border-image:url(\":/uikit/combobox_bg_disabled.svg\");    "
                                 "color: %5;}"
                                 "QComboBox::drop-down{    width: 20px;    height: 20px;    border: none;    "
                                 "padding-left: 6px;    padding-right: 8px;    padding-top: 2px;    background: %4;    "
                                 "image:url(\":/uikit/combobox_drop_down@2x.png\");}"
                                 "QComboBox::drop-down:disabled{    "
                                 "image:url(\":/uikit/combobox_drop_down_disabled.svg\");}"
                                 "QComboBox::down-arrow{    image: none;}"
                                 "QAbstractItemView{    border-radius: 8px;    outline: 0px;    padding: 2px;    "
                                 "background-color: %2;    border: 1px solid %3;}")
                      .arg(cssRgba(themeColor(colors[0])), cssRgba(themeColor(colors[1])),
                           cssRgba(themeColor(colors[2])), themeColorCss(kFillTransparent),
                           themeColorCss(kTextBlackAlpha89)));
}

void LegacyComboBox::fitWidth() {
    // Applies the style sheet first; its font and padding decide the measurements below.
    ensurePolished();
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Width taken by everything but the text, at least 16. A box 100 wide with a field of 70 gives
    // 30, so text 60 wide asks for 90.
    int outside = width() - field.width();
    if (outside <= 16) outside = 16;
    const int natural = fontMetrics().horizontalAdvance(currentText()) + outside;
    // A maximum below the minimum is raised to it, so the minimum wins.
    const int maximum = std::max(maximumFitWidth_, minimumFitWidth_);
    setFixedWidth(std::min(std::max(natural, minimumFitWidth_), maximum));
    // Emitted after each fit, even when the width came out the same.
    emit sizeChange();
}

void LegacyComboBox::applyCurrentIndex(int row) {
    // The base goes first, because fitWidth() measures the text of the row now current.
    ComboBoxBase::applyCurrentIndex(row);
    fitWidth();
}

// Reached for each choice made in the popup, including the row that was already current.
void LegacyComboBox::notifyIndexChosen(int row) { emit currentIndexChanged(row); }

int SliderStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
    // With these buttons a click on the groove moves the handle straight to the pointer instead of
    // by a page step.
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton | Qt::RightButton | Qt::MiddleButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace ui_kit
