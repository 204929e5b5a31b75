#pragma once

// The card above the device groups that invites the user to add other
// devices: a title, a line of explanation, "How to Add a Device" and a close
// button that the page shows once the list is there.
//
// Threading: GUI thread only.

#include <QWidget>

namespace ui_kit {
class SvgPushButton;
class TextPushButton;
}  // namespace ui_kit

namespace client_ui::all_device {

class AddDeviceWidget : public QWidget {
    Q_OBJECT

public:
    explicit AddDeviceWidget(QWidget* parent);
    ui_kit::SvgPushButton* closeButton() const { return close_; }
    ui_kit::TextPushButton* howToAddButton() const { return howTo_; }

Q_SIGNALS:
    void sigClose();
    void sigHowAddDevice();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::TextPushButton* howTo_ = nullptr;
    ui_kit::SvgPushButton* close_ = nullptr;
};

}  // namespace client_ui::all_device
