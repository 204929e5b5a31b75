/*
 * Paints the first column of a file row by hand and turns mouse events there into model writes,
 * while other columns go to QStyledItemDelegate with a small shift. The marks live in the model;
 * the delegate remembers just the hovered box and the editor with its row. For a rename,
 * createEditor records both, setEditorData fills in the name, and a press outside the field
 * commits it through setModelData. Painting, click zone and editor geometry all measure from the
 * cell's left edge, so their offsets must change together.
 */
#include "client_ui/shell/features/file_transfer/element/file_list_delegate.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::file_transfer {
namespace {

// Writes the opposite of the current mark to the row's first cell. No copy is kept here, so the
// next paint shows whatever the model then reports.
void toggleCheck(QAbstractItemModel* model, const QModelIndex& index) {
    const bool checked = index.data(Qt::CheckStateRole).toBool();
    model->setData(model->index(index.row(), 0, index.parent()), !checked, Qt::CheckStateRole);
}

}  // namespace

FileListDelegate::FileListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The zone is the 16-pixel box drawn by paint() plus 4 pixels on each side. In a cell with left 0,
// top 0 and bottom 35, y is (35 - 15) / 2 = 10, the box covers 10 to 25 both ways, and the zone
// runs from 6 to 29.
QRect FileListDelegate::checkZone(const QRect& cell) {
    const int y = cell.top() + (cell.bottom() - cell.top() - 15) / 2;
    return QRect(QPoint(cell.left() + 6, y - 4), QPoint(cell.left() + 29, y + 19));
}

void FileListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QRect r = option.rect;
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(r, ui_kit::themeColor(client::theme::kFillGray220));
    }
    if (index.column() != 0) {
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(r.left() + 10);
        // The grey fill above already shows the selection; without clearing these flags the base
        // class would draw its own highlight and focus frame over it.
        shifted.state &= ~QStyle::State_Selected;
        shifted.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, shifted, index);
        return;
    }
    painter->save();
    const int y = r.top() + (r.bottom() - r.top() - 15) / 2;
    checkBoxIcon(index.data(Qt::CheckStateRole).toBool(), hoveredBox_ == index)
        .paint(painter, QRect(QPoint(r.left() + 10, y), QPoint(r.left() + 25, y + 15)));
    const int y2 = r.top() + (r.bottom() - r.top() - 21) / 2;
    fileIcon(index.data(Qt::DecorationRole).toString())
        .paint(painter, QRect(QPoint(r.left() + 36, y2), QPoint(r.left() + 57, y2 + 21)));
    // The name starts at textOffset_, which updateEditorGeometry also uses, so an open editor lies
    // over the text it replaces.
    const QRect textRect(QPoint(r.left() + textOffset_, r.top()), r.bottomRight());
    painter->setPen(ui_kit::themeColor(client::theme::kTextBlackAlpha230));
    const QString name =
        elideFileNameInMiddle(painter->fontMetrics(), index.data(Qt::DisplayRole).toString(), textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, name);
    painter->restore();
}

bool FileListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (!mouse) return false;
    const bool inZone = checkZone(option.rect).contains(mouse->pos());
    switch (event->type()) {
        case QEvent::MouseMove:
            // A persistent index keeps following the same row when others are inserted or removed,
            // and turns invalid if its own row goes.
            if (index.column() == 0) hoveredBox_ = inZone ? QPersistentModelIndex(index) : QPersistentModelIndex();
            return true;
        case QEvent::MouseButtonPress:
            if (index.column() != 0 || !inZone) return false;
            toggleCheck(model, index);
            return true;
        case QEvent::MouseButtonDblClick:
            // On the check box two quick clicks are two clicks; elsewhere
            // the double click opens the row.
            if (index.column() == 0 && inZone) {
                toggleCheck(model, index);
            } else {
                // The row is addressed by its first cell, whichever column was hit.
                model->setData(model->index(index.row(), 0, index.parent()), 0, Qt::UserRole);
            }
            // Reporting the event as handled keeps the view's DoubleClicked edit trigger from
            // opening a name editor as well.
            return true;
        default:
            return false;
    }
}

QWidget* FileListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    if (index.column() != 0) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* edit = new QLineEdit(parent);
    connect(edit, &QLineEdit::editingFinished, this, &FileListDelegate::onLineEditFinished);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    edit->setStyleSheet(QStringLiteral(
        "border:1px solid @ThemeColor(kBorderBlack);font-family:Microsoft YaHei UI; font-size:14px;"));
    // editingFinished carries no row, so it is noted here for onLineEditFinished to send.
    editingRow_ = index.row();
    editor_ = edit;
    return edit;
}

void FileListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (index.column() != 0 || !edit) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    edit->setText(index.data(Qt::EditRole).toString());
    QPointer<QLineEdit> guard(edit);
    // The selection is set after the view has focused the editor, which
    // would otherwise select the whole text again.
    QTimer::singleShot(0, edit, [guard] {
        if (!guard || guard->text().isEmpty()) return;
        guard->deselect();
        const int dot = guard->text().lastIndexOf(QLatin1Char('.'));
        // Selects the name without its last suffix: "report.txt" has its dot at 6, so "report" is
        // selected. With no dot (-1), or a leading one as in ".profile" (0), the whole name is
        // selected.
        if (dot > 0) {
            guard->setSelection(0, dot);
        } else {
            guard->selectAll();
        }
    });
}

void FileListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (index.column() != 0 || !edit) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // Outer blanks are dropped, so a name of blanks alone reaches the model as an empty string.
    model->setData(index, edit->text().trimmed(), Qt::EditRole);
}

void FileListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    if (index.column() != 0) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    const QRect r = option.rect;
    editor->setGeometry(QRect(QPoint(r.left() + textOffset_, r.top() + 5), QPoint(r.right() - 2, r.bottom() - 5)));
    // Focus is taken on every layout of the editor, since a persistent editor is opened by code
    // and not by a click into it.
    editor->setFocus(Qt::OtherFocusReason);
}

void FileListDelegate::onLineEditFinished() { Q_EMIT sendEditDataFinished(editingRow_); }

// Emitting commitData makes the view call setModelData; closing the editor is left to the caller,
// FileListTableView::eventFilter. The QPointer becomes null once the editor is deleted, so later
// presses take the first return.
bool FileListDelegate::commitEditorOnOutsideClick(const QPoint& globalPos) {
    if (!editor_) return true;
    if (editor_->rect().contains(editor_->mapFromGlobal(globalPos))) return false;
    Q_EMIT commitData(editor_);
    return true;
}

}  // namespace client_ui::file_transfer
