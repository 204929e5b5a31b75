#pragma once

// The desktop card of a device page: the picture on top and the tool bar
// under it, 600 x 292 (240 without tools), and the overlay the picture
// shows while this client is connected to the device.
//
// Threading: GUI thread only.

#include <QWidget>

#include "client_core/homepage/device_detail/presenter/device_detail_view.h"

namespace ui_kit {
class TextPushButton;
}

namespace client_ui::device_data {

class DesktopBottomWidget;
class DesktopImageWidget;

class DesktopWidget : public QWidget {
    Q_OBJECT

public:
    explicit DesktopWidget(QWidget* parent = nullptr);

    virtual void initUi();
    void setDeviceData(const client_core::device_detail::DeviceDetailViewState& state);
    void showWakeLoading();
    void setWakeResult(bool commandSent, int errorCode);

    DesktopImageWidget* imageWidget() const { return image_; }
    DesktopBottomWidget* bottomWidget() const { return bottom_; }

Q_SIGNALS:
    void deviceToolRequested(client_core::device_detail::DeviceDetailToolType type);
    void moreToolsRequested();
    void sigOpenDesktopRequested();
    void sigShowExistingVideoRequested();
    void sigWakeDeviceRequested();
    void sigWakeDeviceTimeout(bool timeout, int error_code);
    void sigIdleUpgradingTimeout();

private:
    DesktopImageWidget* image_ = nullptr;
    DesktopBottomWidget* bottom_ = nullptr;
};

// "Connected" over the picture with a button that brings the session window
// forward. It swallows the pointer so the picture under it does not react.
class DesktopShowVideoWidget : public QWidget {
    Q_OBJECT

public:
    explicit DesktopShowVideoWidget(QWidget* picture);

    ui_kit::TextPushButton* showButton() const { return button_; }

Q_SIGNALS:
    void sigShowVideoWidget();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::TextPushButton* button_ = nullptr;
};

}  // namespace client_ui::device_data
