#pragma once

// Paints the rows of a file table (check box, entry icon, name) and edits
// names in place. A press on a row's check box toggles its mark through the
// model's CheckStateRole; a double click elsewhere opens a folder row
// through Qt::UserRole.
//
// Threading: GUI thread only.

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

#include <QLineEdit>

namespace client_ui::file_transfer {

class FileListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FileListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // True when no editor is open or the point lies outside it (the editor
    // is then committed); false inside the editor.
    bool commitEditorOnOutsideClick(const QPoint& globalPos);
    QLineEdit* editor() const { return editor_; }
    // Where a row's check box takes clicks, in its first cell.
    static QRect checkZone(const QRect& cell);

Q_SIGNALS:
    void sendEditDataFinished(int row);

public Q_SLOTS:
    void onLineEditFinished();

private:
    mutable QPointer<QLineEdit> editor_;
    mutable int editingRow_ = 0;
    // The first cell whose check box is under the pointer, if any.
    QPersistentModelIndex hoveredBox_;
    int textOffset_ = 68;
};

}  // namespace client_ui::file_transfer
