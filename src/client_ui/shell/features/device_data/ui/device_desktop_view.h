#pragma once

// One device's page: the device's name (plain text) and state above its
// desktop card, whose button opens the device's desktop through the home
// window. The page shows the device as the my-device model last reported
// it.
//
// Threading: GUI thread only.

#include "client_core/homepage/my_device/model/my_device_records.h"
#include "client_ui/shell/features/all_device/content_base_view.h"

#include <QImage>

class QLabel;
class QPushButton;

namespace client_ui::device_data {

class DeviceDesktopView : public home::ContentBaseView {
    Q_OBJECT

public:
    explicit DeviceDesktopView(QWidget* parent);

    // Shows the device; false (nothing shown) for a snapshot without an id.
    bool loadDevice(const client_core::my_device::DeviceSnapshot& snapshot);
    const QString& deviceId() const { return deviceId_; }
    QString shownName() const;
    QString shownState() const;
    QPushButton* connectButton() const { return connect_; }
    // The device's desktop picture once it arrived (null before or without).
    const QImage& desktopImage() const { return desktop_; }

Q_SIGNALS:
    void desktopRequested(const QString& deviceId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString deviceId_;
    QLabel* name_ = nullptr;
    QLabel* state_ = nullptr;
    QPushButton* connect_ = nullptr;
    bool online_ = false;
    QImage desktop_;
};

}  // namespace client_ui::device_data
