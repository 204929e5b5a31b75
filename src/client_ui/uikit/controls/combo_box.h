#pragma once

// The kit's combo boxes: a popup list of its own that grows out of the
// combo box's top edge while fading in and shrinks back while fading out.
// A choice takes effect at once; `activated` is emitted once the popup has
// closed. The wheel never changes the selection. GUI thread only.
//
// LegacyComboBox adds a fixed image-backed style sheet and fits its width
// to the chosen text, between a minimum and a maximum fit width.

#include <QComboBox>
#include <QListView>
#include <QPointer>
#include <QProxyStyle>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractAnimation;

class QStandardItemModel;

namespace ui_kit {

class ComboBoxList : public QListView {
    Q_OBJECT
public:
    explicit ComboBoxList(QWidget* parent = nullptr);
    int hoverRow() const { return hoverRow_; }
    void setHoverRow(int row);
    int currentRow() const { return currentRow_; }
    void setCurrentRow(int row) { currentRow_ = row; }
    // Return or Enter: confirms the hovered row, else the current one.
    bool confirmByKey(QKeyEvent* event);

Q_SIGNALS:
    void focusOut();
    void itemConfirmed(QModelIndex index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int rowAt(const QPoint& viewportPos) const;
    int hoverRow_ = -1;
    int currentRow_ = -1;
};

class ComboBoxListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ComboBoxBase : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBoxBase(QWidget* parent = nullptr);
    ComboBoxList* list() const { return list_; }
    void showPopup() override;
    void hidePopup() override;
    void hidePopupAnimated(std::function<void()> done);

public Q_SLOTS:
    void onItemPressed(const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    virtual void applyCurrentIndex(int row);
    virtual void notifyIndexChosen(int row);

private:
    ComboBoxList* list_;
    QStandardItemModel* model_;
    int animationDuration_ = 150;
    // A popup opened again while an earlier one still closes is not closed
    // by that earlier close: its animation stops and its delayed hide is
    // skipped once the popup has been shown since.
    QPointer<QAbstractAnimation> hideAnimation_;
    int showCount_ = 0;
};

class LegacyComboBox : public ComboBoxBase {
    Q_OBJECT
public:
    explicit LegacyComboBox(QWidget* parent = nullptr);
    // Take effect at the next choice. A maximum below the minimum counts as
    // the minimum, so that the box never shrinks below it and clips.
    void setMinimumFitWidth(int width) { minimumFitWidth_ = width; }
    void setMaximumFitWidth(int width) { maximumFitWidth_ = width; }
    void fitWidth();

Q_SIGNALS:
    void currentIndexChanged(int index);
    void sizeChange();

protected:
    void applyCurrentIndex(int row) override;
    void notifyIndexChosen(int row) override;

private:
    int minimumFitWidth_ = 120;
    int maximumFitWidth_ = 75;
};

// Lets every mouse button set a slider's value where it is clicked.
class SliderStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

}  // namespace ui_kit
