#pragma once

// The list of the all-devices page as a model and a painting view: group
// headers and device rows are model rows; a delegate paints them (name as
// plain text, the "Local" tag for this machine, the info button and the
// arrow of rows that open a page), so a long list costs no widget per row.
// A click on a row that can be opened reports `clicked` (once per device for
// the list's life: a double click or an impatient second click opens one
// page), a click on its info button `infoClicked`. A group header's button
// slides its rows open or closed, 30 ms per row, and takes no further click
// until the slide (and at least its arrow's 100 ms turn) is over.
//
// Threading: GUI thread only.

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QVariantAnimation;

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
        QString text;   // the group's title or the device's full name
        int count = 0;  // a header's number of devices
        QString deviceId;
        bool local = false;
        bool clickable = false;
        // Not this machine, and neither controlling nor controlled by
        // another of the account's devices.
        bool removable = false;
        int group = 0;  // the section's group, for headers and devices
    };

    explicit AllDeviceListModel(QObject* parent = nullptr);

    // Rebuilds from the presenter's page: per non-empty section a header
    // "Group (n)" and its devices in display order. A page that is a full
    // rebuild lets every device be opened again.
    void setPage(const client_core::all_device::AllDeviceListPage& page,
                 const std::function<QString(client_core::all_device::AllDeviceGroup)>& groupTitle);
    // Forgets the rows, which groups were closed and which devices opened.
    void clear();
    // The first click on a device's row: true once per device until the
    // next full rebuild.
    bool takeFirstClick(const QString& deviceId);
    const Row& rowAt(int row) const { return rows_[static_cast<size_t>(row)]; }
    // A closed group shows its header only; the state outlives new lists.
    bool isCollapsed(int group) const { return collapsed_.count(group) != 0; }
    void setCollapsed(int group, bool collapsed);
    int deviceCount() const { return deviceCount_; }
    // -1 when the device is not listed.
    int rowOf(const QString& deviceId) const;
    // The group's header row and its number of devices (-1 and 0 when the
    // group is not listed).
    int headerRowOf(int group) const;
    int groupSize(int group) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Row> rows_;
    std::set<int> collapsed_;
    std::set<QString> clicked_;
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
    // Rows stand 4 apart and 4 below their group's button; a group's button
    // stands 16 below the group before it.
    static constexpr int kSpacing = 4;
    static constexpr int kRowPitch = kRowHeight + kSpacing;
    static constexpr int kGroupGap = 16;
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
    // The row held down by the left button (drawn pressed while the pointer
    // stays on it), or -1.
    void setPressed(int row) { pressedRow_ = row; }
    int pressedRow() const { return pressedRow_; }
    // A sliding group shows only the first `pixels` of its rows; -1 shows
    // them all.
    void setRevealed(int group, int pixels);
    // A header's arrow while it turns: 0 pointing down (open) to 1 pointing
    // right (closed); a negative turn ends the turning.
    void setArrowTurn(int group, qreal turn);
    // Drops the laid-out names (the model's rows changed).
    void forgetLayouts();
    // The shown (elided) name of a device row and where its "Local" tag sits,
    // in row coordinates (null for other machines' rows).
    QString shownName(const QModelIndex& index) const;
    QRect localTagRect(const QModelIndex& index) const;
    // A group header's button (arrow, title and count), in row coordinates.
    QRect headerButtonRect(const QModelIndex& index) const;

private:
    struct Layout;
    struct Looks;
    const Layout& layoutOf(const QModelIndex& index) const;
    // hover: 0 none, 1 hovered, 2 pressed.
    const QPixmap& chrome(int group, int hover, bool onInfo, bool clickable, qreal ratio) const;
    // The height a device row shows while its group slides (its full pitch
    // otherwise).
    int shownHeight(const QModelIndex& index) const;
    void paintHeader(QPainter* painter, const QModelIndex& index, const Layout& layout) const;

    int headerHeight_;
    int hoverRow_ = -1;
    bool hoverInfo_ = false;
    int pressedRow_ = -1;
    std::map<int, int> revealed_;
    std::map<int, qreal> arrowTurn_;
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
    // The model row under the pointer (-1 for none), and whether a device's
    // row is drawn held down.
    int hoveredRow() const { return delegate_->hoverRow(); }
    bool isPressed(const QString& deviceId) const;

    // A group header's button, in view coordinates (null when not listed).
    QRect groupButtonRect(int group) const;
    // Opens or closes a group's rows with a slide; false (nothing done)
    // while the group's button is still busy from the last toggle.
    bool toggleGroup(int group);
    bool isGroupBusy(int group) const { return busy_.count(group) != 0; }
    // A group's rows are sliding or its arrow is turning.
    bool isSliding() const { return !slides_.empty() || !arrows_.empty(); }
    // A group of `rows` slides 30 ms per row; its button rests at least
    // for its arrow's 100 ms turn.
    static int slideDuration(int rows);
    static int toggleDelay(int rows);

Q_SIGNALS:
    void clicked(const QString& deviceId);
    void infoClicked(const QString& deviceId);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The row and the part of it at `pos`: 0 none, 1 device row, 2 its
    // info button, 3 a group header's button.
    int hitTest(const QPoint& pos, QModelIndex* index) const;
    void updateHover(const QPoint& pos);
    void setHoverRow(int row, bool onInfo);
    void setPressedRow(int row);
    void repaintRow(int row);
    void applyCollapsedGroups();
    void setRevealed(int group, int pixels);
    void stopSlides();

    AllDeviceListModel* model_ = nullptr;
    AllDeviceRowDelegate* delegate_ = nullptr;
    // The row and part (as hitTest) the left button went down on.
    int pressRow_ = -1;
    int pressPart_ = 0;
    std::map<int, QVariantAnimation*> slides_;
    std::map<int, QVariantAnimation*> arrows_;
    // Busy groups, each with the token of the timer that frees it.
    std::map<int, int> busy_;
    int busyToken_ = 0;
};

}  // namespace client_ui::all_device
