#pragma once

// The list of the all-devices page as a model and a painting view: group
// headers and device rows are model rows; a delegate paints them (name as
// plain text, the "Local" tag for this machine, the info button and the
// arrow of rows that open a page), so a long list costs no widget per row.
// A click on a row that can be opened reports `clicked`, a click on its
// info button `infoClicked`.
//
// Threading: GUI thread only.

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <memory>
#include <set>
#include <vector>

#include "client_core/homepage/all_device/presenter/all_device_presenter.h"

namespace client_ui::all_device {

// A group's records in display order: this machine first, the others by
// name (Chinese collation, case-insensitive, numbers by value), records
// that compare equal in the presenter's order.
std::vector<client_core::all_device::AllDeviceListItem> sortedDevices(
    std::vector<client_core::all_device::AllDeviceListItem> records);

class AllDeviceListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        kIsHeaderRole = Qt::UserRole + 1,
        kDeviceIdRole,
        kLocalRole,
        kClickableRole,
        kCollapsedRole,
        kGroupRole
    };

    struct Row {
        bool header = false;
        QString text;  // header text or the device's full name
        QString deviceId;
        bool local = false;
        bool clickable = false;
        int group = 0;  // the section's group, for headers and devices
    };

    explicit AllDeviceListModel(QObject* parent = nullptr);

    // Rebuilds from the presenter's page: per non-empty section a header
    // "Group (n)" and its devices in display order.
    void setPage(const client_core::all_device::AllDeviceListPage& page,
                 const std::function<QString(client_core::all_device::AllDeviceGroup)>& groupTitle);
    // Forgets the rows and which groups were closed.
    void clear();
    const Row& rowAt(int row) const { return rows_[static_cast<size_t>(row)]; }
    // A closed group shows its header only; the state outlives new lists.
    bool isCollapsed(int group) const { return collapsed_.count(group) != 0; }
    void setCollapsed(int group, bool collapsed);
    int deviceCount() const { return deviceCount_; }
    // -1 when the device is not listed.
    int rowOf(const QString& deviceId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Row> rows_;
    std::set<int> collapsed_;
    int deviceCount_ = 0;
};

// Paints the rows fast enough to scroll a thousand of them: the row's frame,
// glyphs and buttons are drawn once per look into pixmaps, and each row's
// elided name is laid out once per list (dropped when the model resets).
class AllDeviceRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowWidth = 600;
    static constexpr int kRowHeight = 56;
    static constexpr int kSpacing = 8;
    static QRect infoButtonRect() { return {514, 12, 32, 32}; }

    // `font`: the view's font, from which the row fonts are made.
    AllDeviceRowDelegate(const QFont& font, QObject* parent);
    ~AllDeviceRowDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The row under the pointer and whether the pointer is on its info button.
    void setHover(int row, bool onInfo);
    int hoverRow() const { return hoverRow_; }
    bool hoverInfo() const { return hoverInfo_; }
    // Drops the laid-out names (the model's rows changed).
    void forgetLayouts();
    // The shown (elided) name of a device row and where its "Local" tag sits,
    // in row coordinates (null for other machines' rows).
    QString shownName(const QModelIndex& index) const;
    QRect localTagRect(const QModelIndex& index) const;
    // A group header's button (arrow and title), in row coordinates.
    QRect headerButtonRect(const QModelIndex& index) const;

private:
    struct Layout;
    struct Looks;
    const Layout& layoutOf(const QModelIndex& index) const;
    const QPixmap& chrome(int group, bool hovered, bool onInfo, bool clickable, qreal ratio) const;

    int headerHeight_;
    int hoverRow_ = -1;
    bool hoverInfo_ = false;
    std::unique_ptr<Looks> looks_;
    mutable std::vector<Layout> layouts_;
};

class AllDeviceListView : public QListView {
    Q_OBJECT

public:
    explicit AllDeviceListView(QWidget* parent = nullptr);
    AllDeviceListModel* listModel() const { return model_; }
    // Fits the view's height to all its rows (the page scrolls, not the list).
    void fitToRows();
    // Where a device's row and its info button are, in view coordinates.
    QRect deviceRowRect(const QString& deviceId) const;
    QRect infoButtonRect(const QString& deviceId) const;
    // The name as the row shows it and its "Local" tag, in view coordinates
    // (null for other machines).
    QString shownName(const QString& deviceId) const;
    QRect localTagRect(const QString& deviceId) const;

    // A group header's button, in view coordinates (null when not listed).
    QRect groupButtonRect(int group) const;
    // Opens or closes a group's rows.
    void toggleGroup(int group);

Q_SIGNALS:
    void clicked(const QString& deviceId);
    void infoClicked(const QString& deviceId);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The row and the part of it at `pos`: 0 none, 1 device row, 2 its
    // info button, 3 a group header's button.
    int hitTest(const QPoint& pos, QModelIndex* index) const;
    void updateHover(const QPoint& pos);
    void setHoverRow(int row, bool onInfo);
    void applyCollapsedGroups();

    AllDeviceListModel* model_ = nullptr;
    AllDeviceRowDelegate* delegate_ = nullptr;
};

}  // namespace client_ui::all_device
