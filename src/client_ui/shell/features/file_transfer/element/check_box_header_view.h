#pragma once

// The header of a file table: a check-all box in the name section, a hover
// fill, the section labels and a sort arrow. It only reports: the pane
// checks the rows and sorts the model.
//
// Threading: GUI thread only.

#include <QHeaderView>
#include <QStringList>

namespace client_ui::file_transfer {

class CheckBoxHeaderView : public QHeaderView {
    Q_OBJECT
public:
    CheckBoxHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);

    void setChecked(bool checked);
    bool isChecked() const { return checked_; }
    void clearSortIndicator();
    int sortSection() const { return sortSection_; }
    bool isDescending() const { return descending_; }

Q_SIGNALS:
    void signalCheckStateChanged(bool state);
    void signalSortStateChanged(int index, Qt::SortOrder order);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool isOnCheckBox(const QPoint& pos) const;
    bool isOnSectionEdge(int section, const QPoint& pos) const;
    void repaintSection(int section);

    QStringList labels_;
    bool checked_ = false;
    bool boxHovered_ = false;
    int hoverSection_ = -1;
    int sortSection_ = -1;
    bool descending_ = false;
};

}  // namespace client_ui::file_transfer
