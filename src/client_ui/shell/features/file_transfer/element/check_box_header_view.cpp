/*
 * Draws a table header with its own labels, hover fill, check box and sort arrow, and turns mouse
 * input into two signals, one for the box and one for the order. The mouse handlers change the
 * state members first, then ask for a repaint of the sections concerned, and paintSection later
 * draws from those members alone. The value -1 stands for no section in both the hover and the
 * sort state. State set from outside through setChecked or clearSortIndicator emits no signal, so
 * an owner can bring the header in line without hearing its own change back.
 */
#include "client_ui/shell/features/file_transfer/element/check_box_header_view.h"

#include <QMouseEvent>
#include <QPainter>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::file_transfer {

CheckBoxHeaderView::CheckBoxHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent),
      labels_{ui_text::kName2, ui_text::kDateModified, ui_text::kType, ui_text::kSize} {
    // Lets the sort order travel through a queued connection; the name must be spelt as in the
    // signal's signature.
    qRegisterMetaType<Qt::SortOrder>("Qt::SortOrder");
    // Without tracking, move events come only while a button is held and the hover fill would not
    // follow the pointer.
    setMouseTracking(true);
    setSectionsClickable(true);
}

void CheckBoxHeaderView::setChecked(bool checked) {
    checked_ = checked;
    repaintSection(0);
}

// Also forgets the direction, so the next click on any section, even the one just cleared, starts
// in ascending order.
void CheckBoxHeaderView::clearSortIndicator() {
    const int old = sortSection_;
    sortSection_ = -1;
    descending_ = false;
    if (old != -1) repaintSection(old);
}

// Callers pass -1 freely for no section, so the range check belongs here. The update only marks
// the area; painting happens later, with the state as it is then.
void CheckBoxHeaderView::repaintSection(int section) {
    if (section < 0 || section >= count()) return;
    viewport()->update(QRect(sectionViewportPosition(section), 0, sectionSize(section), viewport()->height()));
}

// Replaces the base class's drawing completely. The labels come from the fixed list by logical
// index, not from the model, and an index past the list gets an empty label.
void CheckBoxHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    if (logicalIndex == hoverSection_) {
        painter->fillRect(rect, ui_kit::themeColor(client::theme::kBorderHeaderBlue));
    }
    const QColor labelColor = ui_kit::themeColor(client::theme::kTextBlackAlpha156);
    const QString label = labels_.value(logicalIndex);
    if (logicalIndex != 0) {
        painter->setPen(QPen(ui_kit::themeColor(client::theme::kBorderGray233), 1));
        painter->drawLine(rect.topLeft(), rect.bottomLeft());
        painter->setPen(QPen(labelColor, 1));
        painter->drawText(QRect(QPoint(rect.left() + 10, rect.top()), rect.bottomRight()),
                          Qt::AlignLeft | Qt::AlignVCenter, label);
    } else {
        // Centres a 16-pixel box: in a section 32 high the corners are 31 apart, (31 - 15) / 2 =
        // 8, and the box covers rows 8 to 23, both included.
        const int y = (rect.bottom() - rect.top() - 15) / 2;
        checkBoxIcon(checked_, boxHovered_).paint(painter, QRect(QPoint(10, y), QPoint(25, y + 15)));
        // The label starts 36 pixels in, behind the box, so a section no wider than that has no
        // room for it.
        if (rect.width() > 36) {
            painter->setPen(QPen(labelColor, 1));
            painter->drawText(QRect(QPoint(rect.left() + 36, rect.top()), rect.bottomRight()),
                              Qt::AlignLeft | Qt::AlignVCenter, label);
        }
    }
    if (logicalIndex == sortSection_) {
        // Centres an arrow 6 wide and 4 high: for a section from 0 to 99 it is (99 - 5) / 2 = 47,
        // so the arrow covers columns 47 to 52.
        const int x = rect.left() + (rect.right() - rect.left() - 5) / 2;
        cachedIcon(descending_ ? QStringLiteral("header_descending") : QStringLiteral("header_ascending"))
            .paint(painter, QRect(QPoint(x, rect.top() + 2), QPoint(x + 5, rect.top() + 5)));
    }
    painter->restore();
}

bool CheckBoxHeaderView::isOnCheckBox(const QPoint& pos) const {
    const int index = logicalIndexAt(orientation() == Qt::Horizontal ? pos.x() : pos.y());
    // This area is fixed, while the box is drawn centred. The two agree for a header 28 or 29
    // pixels high, where the drawn box also starts at row 6; a change of height has to keep them
    // together.
    return index == 0 && QRect(QPoint(10, 6), QPoint(25, 21)).contains(pos);
}

// The edges are four-pixel strips at either end: a section at 100 that is 80 wide has them at 100
// to 103 and 176 to 179. Presses there belong to resizing and must not sort.
bool CheckBoxHeaderView::isOnSectionEdge(int section, const QPoint& pos) const {
    if (section < 0) return false;
    const int p = sectionViewportPosition(section);
    const int w = sectionSize(section);
    return QRect(QPoint(p, 0), QPoint(p + 3, height() - 1)).contains(pos) ||
           QRect(QPoint(p + w - 4, 0), QPoint(p + w - 1, height() - 1)).contains(pos);
}

void CheckBoxHeaderView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->pos();
    // Returns before the base class sees the press, so ticking the box neither sorts nor starts a
    // section click or a resize.
    if (isOnCheckBox(pos)) {
        checked_ = !checked_;
        Q_EMIT signalCheckStateChanged(checked_);
        repaintSection(0);
        return;
    }
    const int section = logicalIndexAt(pos);
    if (section >= 0 && !isOnSectionEdge(section, pos)) {
        // The sorted section turns its order round, and a new one starts ascending. With nothing
        // sorted the old section is -1 and its repaint does nothing.
        if (section == sortSection_) {
            descending_ = !descending_;
        } else {
            const int old = sortSection_;
            sortSection_ = section;
            descending_ = false;
            repaintSection(old);
        }
        // Sent after the members are set, so a slot that reads sortSection or isDescending gets
        // the new order.
        Q_EMIT signalSortStateChanged(sortSection_, descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
        repaintSection(section);
    }
    // The base class still needs the press for resizing and for its own section clicks.
    QHeaderView::mousePressEvent(event);
}

// Two quick clicks are two clicks: the box toggles back, the order turns
// round again. Only a section's edge keeps the header's own double click.
void CheckBoxHeaderView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int section = logicalIndexAt(event->pos());
    if (isOnSectionEdge(section, event->pos())) return QHeaderView::mouseDoubleClickEvent(event);
    mousePressEvent(event);
}

void CheckBoxHeaderView::mouseMoveEvent(QMouseEvent* event) {
    // The split cursor is the header's own sign that the pointer is on a resize handle; the hover
    // state stays as it is meanwhile. The base class, called last, changes the cursor, so this
    // sees the shape left by the previous move.
    if (cursor().shape() != Qt::SplitHCursor) {
        const int section = logicalIndexAt(event->pos());
        const bool sectionChanged = section != hoverSection_;
        if (sectionChanged) {
            const int old = hoverSection_;
            hoverSection_ = section;
            repaintSection(old);
        }
        const bool onBox = isOnCheckBox(event->pos());
        // A change of box and a change of section both need the current section redrawn, and the
        // two branches ask for it once.
        if (onBox != boxHovered_) {
            boxHovered_ = onBox;
            repaintSection(section);
        } else if (sectionChanged) {
            repaintSection(section);
        }
    }
    QHeaderView::mouseMoveEvent(event);
}

void CheckBoxHeaderView::leaveEvent(QEvent* event) {
    const int old = hoverSection_;
    hoverSection_ = -1;
    repaintSection(old);
    QWidget::leaveEvent(event);
}

}  // namespace client_ui::file_transfer
