#pragma once

// Paints every cell of the port-mapping rule list and turns the mouse on
// the status cell (retry link, info icon) and the action cell (switch, menu
// button) into hover states and signals. Spins the "activating" icon while
// some rule is activating.
//
// Threading: GUI thread only.

#include <QStyledItemDelegate>
#include <QTimer>
#include <cstdint>

namespace client_ui::port_mapping {

class PortMappingDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct HoverState {
        int state = 0;  // 0 none, 1 hovered, 2 pressed
        int row = -1;
        bool operator==(const HoverState& other) const { return state == other.state && row == other.row; }
    };

    explicit PortMappingDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    void updateSpinTimer();
    void resetInfoState();
    // Ends the hover states of the retry link, the switch and the menu
    // button (the pointer left the table). The info icon's state lasts as
    // long as its tip, which the pointer may enter.
    void resetHoverStates();
    bool isSpinning() const { return spinTimer_.isActive(); }

    // The width of a text cell that shows `text` whole.
    static int textCellWidth(const QString& text);

    // Hit rectangles inside a cell.
    static QRect switchRect(const QRect& cell);
    static QRect menuRect(const QRect& cell);
    static QRect retryRect(const QRect& cell);
    static QRect infoRect(const QRect& cell);

Q_SIGNALS:
    void toggleClicked(quint64 rule_id, bool active);
    void retryClicked(quint64 rule_id);
    void actionsClicked(quint64 rule_id, QPoint global_position);
    void infoIconHovered(quint64 rule_id, bool hovered);

private:
    // The view passes a move only to the cell under the pointer: a move in
    // any other cell ends the states of elements that are not in it.
    void leaveOtherCells(const QModelIndex& index);
    void paintStatus(QPainter* painter, const QRect& cell, int row, bool present, int status) const;
    void paintActions(QPainter* painter, const QRect& cell, int row, bool active) const;

    HoverState retry_;
    HoverState info_;
    HoverState menu_;
    HoverState switch_;
    QTimer spinTimer_;
    int spinAngle_ = 0;
};

}  // namespace client_ui::port_mapping
