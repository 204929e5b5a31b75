#pragma once

// Paints every cell of the transfer table (name with icon, status with its
// progress bar, the two paths tagged local or remote, the two row buttons)
// and turns clicks on the row buttons into sendLeftBtnClicked and
// sendRightBtnClicked. It reads rows only through the model's data.
//
// Threading: GUI thread only.

#include <QStyledItemDelegate>

namespace client_ui::file_transfer {

struct TransferItem;

class TransferListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum TableButtonType {
        kNone = 0,
        kOpenLocalFolder = 1,
        kRetryFileTransfer = 2,
        kTerminateFileTransfer = 3,
        kRemoveTask = 4,
        kPauseTask = 5,
        kResumeTask = 6,
    };
    Q_ENUM(TableButtonType)

    explicit TransferListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    static TableButtonType leftButton(int status, int type);
    static TableButtonType rightButton(int status);
    // The red text of a failed row, by its FileTransferError code.
    static QString failureText(int failedCode, int type);
    static QRect leftButtonRect(const QRect& cell);
    static QRect rightButtonRect(const QRect& cell);
    int leftState() const { return leftState_; }
    int rightState() const { return rightState_; }
    // The pointer has left the table: no button shows it any more.
    void clearPointer();

Q_SIGNALS:
    void sendLeftBtnClicked(int row_index, client_ui::file_transfer::TransferListDelegate::TableButtonType type);
    void sendRightBtnClicked(int row_index, client_ui::file_transfer::TransferListDelegate::TableButtonType type);

private:
    void paintName(QPainter* painter, const QRect& cell, const QModelIndex& index) const;
    void paintStatus(QPainter* painter, const QRect& cell, const TransferItem& item) const;
    // `shown` is the model's text of the cell: a path in its own system's form.
    void paintPath(QPainter* painter, const QRect& cell, const TransferItem& item, bool sendColumn,
                   const QString& shown) const;
    // `pointerRow`: the row the pointer is over, whose buttons show its state.
    void paintActions(QPainter* painter, const QRect& cell, const TransferItem& item, bool pointerRow) const;
    void setPointer(int row, int left, int right, const QStyleOptionViewItem& option);

    // The state (0 normal, 1 hovered, 2 pressed) of the buttons of the row
    // under the pointer; every other row shows its buttons normal.
    int leftState_ = 0;
    int rightState_ = 0;
    int pointerRow_ = -1;
};

}  // namespace client_ui::file_transfer

Q_DECLARE_METATYPE(client_ui::file_transfer::TransferListDelegate::TableButtonType)
