#pragma once

// One row of the all-devices page: the device's name (plain text), a
// "Local" tag for this machine, an info button that opens the device's
// details and an arrow; a click opens the device's page when it can be
// opened (never for this machine). Also the group header and the sort
// order of a group's rows.
//
// Threading: GUI thread only.

#include <QWidget>
#include <vector>

#include "client_core/homepage/all_device/presenter/all_device_presenter.h"

class QLabel;
class QPushButton;

namespace client_ui::all_device {

class AllDeviceItem : public QWidget {
    Q_OBJECT

public:
    explicit AllDeviceItem(const client_core::all_device::AllDeviceListItem& record, QWidget* parent = nullptr);

    const QString& deviceId() const { return deviceId_; }
    QString shownName() const;
    // The rows' style sheet, set once on the widget that holds them.
    static QString rowStyleSheet();
    bool isLocal() const { return local_; }
    bool isClickable() const { return clickable_; }
    QPushButton* infoButton() const { return info_; }

Q_SIGNALS:
    void clicked(const QString& deviceId);
    void infoClicked(const QString& deviceId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString deviceId_;
    QLabel* name_ = nullptr;
    QPushButton* info_ = nullptr;
    bool local_ = false;
    bool clickable_ = false;
    bool hovered_ = false;
};

// A group's records in display order: this machine first, the others by
// name (Chinese collation, case-insensitive, numbers by value), records
// that compare equal in the presenter's order.
std::vector<client_core::all_device::AllDeviceListItem> sortedDevices(
    std::vector<client_core::all_device::AllDeviceListItem> records);

}  // namespace client_ui::all_device
