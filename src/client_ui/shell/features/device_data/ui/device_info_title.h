#pragma once

// The head line of a device page: a status pill ("Online" / "Offline"), the
// device name in large bold type elided to the room left (plain text), and
// a "more" button right after the name that asks for the device's menu.
//
// Threading: GUI thread only.

#include <QRect>
#include <QString>
#include <QWidget>

class QSvgWidget;

namespace ui_kit {
class SingleLineOpticallyAlignedLabel;
class SvgPushButton;
}  // namespace ui_kit

namespace client_ui::device_data {

// Status values of the title: 3 is offline, anything else online.
constexpr int kTitleStatusOffline = 3;

class DeviceStatusIcon : public QWidget {
    Q_OBJECT

public:
    explicit DeviceStatusIcon(QWidget* parent = nullptr);

    void setStatus(int status);
    int status() const { return status_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int status_ = 1;
    QSvgWidget* dot_ = nullptr;
    ui_kit::SingleLineOpticallyAlignedLabel* label_ = nullptr;
};

class DeviceInfoTitle : public QWidget {
    Q_OBJECT

public:
    explicit DeviceInfoTitle(QWidget* parent = nullptr);

    void setNameAndStatus(const QString& name, int status);
    void setDevice(const QString& deviceId, const QString& name, int status);
    const QString& deviceId() const { return deviceId_; }
    const QString& deviceName() const { return name_; }
    int status() const { return status_; }
    ui_kit::SingleLineOpticallyAlignedLabel* nameLabel() const { return text_; }
    DeviceStatusIcon* statusIcon() const { return statusIcon_; }
    ui_kit::SvgPushButton* moreButton() const { return more_; }

Q_SIGNALS:
    void moreMenuRequested(QRect global_rect);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    ui_kit::SingleLineOpticallyAlignedLabel* text_ = nullptr;
    DeviceStatusIcon* statusIcon_ = nullptr;
    ui_kit::SvgPushButton* more_ = nullptr;
    QString deviceId_;
    QString name_;
    int status_ = 0;
};

}  // namespace client_ui::device_data
