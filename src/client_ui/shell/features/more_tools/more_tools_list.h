#pragma once

// The body of the "More Tools" panel: one row per device tool. Outside sort
// mode a row activates its tool. In sort mode rows are dragged with the
// mouse; the first rows, as many as the device page shows on its own bar,
// are tinted. Every change of the order against the order at entering sort
// mode is reported, and the current order is handed out for saving.
//
// Threading: GUI thread only.

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <vector>

#include "client_core/homepage/device_detail/presenter/device_detail_view.h"

class QLabel;

namespace ui_kit {
class SingleLineOpticallyAlignedLabel;
class SvgLabel;
}  // namespace ui_kit

namespace client_ui::more_tools {

class MoreToolsList : public QWidget {
    Q_OBJECT

public:
    class ToolRow : public QPushButton {
    public:
        ToolRow(client_core::device_detail::DeviceDetailToolItem item, QWidget* parent);
        void applyStyle();
        void setDimmed(bool dimmed);
        void setHandleVisible(bool visible);

        client_core::device_detail::DeviceDetailToolType type;
        bool toolEnabled;
        bool onHome;
        bool shifted = false;
        bool dimmed = false;

    private:
        ui_kit::SvgLabel* handle_ = nullptr;
        QWidget* iconBox_ = nullptr;
        ui_kit::SingleLineOpticallyAlignedLabel* label_ = nullptr;
        ui_kit::SvgLabel* arrow_ = nullptr;
    };

    explicit MoreToolsList(QWidget* parent = nullptr);
    ~MoreToolsList() override;

    bool setTools(const std::vector<client_core::device_detail::DeviceDetailToolItem>& items);
    void enterSortMode();
    void exitSortMode(bool keepOrder);
    client_core::device_detail::DeviceDetailToolOrder currentOrder() const;
    bool isOrderChanged() const;
    bool isSorting() const { return sortMode_; }
    bool isDragging() const { return dragging_; }
    const QList<ToolRow*>& rows() const { return rows_; }
    static QRect slotRect(int index);

Q_SIGNALS:
    void orderChanged(bool changed);
    void toolActivated(client_core::device_detail::DeviceDetailToolType type);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool refreshToolsInPlace(const std::vector<client_core::device_detail::DeviceDetailToolItem>& items);
    void startDrag(ToolRow* row, const QPoint& globalPos, const QPoint& pressOffset);
    void updateDrag(const QPoint& globalPos);
    void finishDrag();
    void updateHomeFlags();
    void layoutRows(bool animated);
    static void stopRowAnimations(ToolRow* row);
    ToolRow* rowOf(QObject* object) const;

    QList<ToolRow*> rows_;
    QList<ToolRow*> baseOrder_;
    ToolRow* pressedRow_ = nullptr;
    ToolRow* draggedRow_ = nullptr;
    QLabel* preview_ = nullptr;
    QPoint pressGlobalPos_;
    QPoint pressOffset_;
    int homeCount_ = 0;
    bool sortMode_ = false;
    bool dragging_ = false;
};

}  // namespace client_ui::more_tools
