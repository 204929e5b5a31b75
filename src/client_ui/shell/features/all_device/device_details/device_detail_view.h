#pragma once

// The details of one device, shown as the home window's message window in
// the kit's modal frame: its name with a rename button, the system
// information the backend reports (as plain text) and a remove button that
// shows once that information is there. Rename and remove ask in the
// kit's boxes over the dialog; the all-devices presenter decides and
// answers through the page. Dividers at the scroll area's edges show where
// content is scrolled out of sight.
//
// Threading: GUI thread only.

#include "client_ui/shell/features/all_device/device_details/device_detail_scene.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"

namespace ui_kit {
class TextPushButton;
class VerticalScrollArea;
}  // namespace ui_kit

namespace client_ui::all_device {

class DeviceDetailView : public ui_kit::ModalContentBase {
    Q_OBJECT

public:
    static constexpr int kMaxNameLength = 40;

    DeviceDetailView(const QString& deviceId, const QString& deviceName, bool removeAble, QWidget* parent = nullptr);

    const QString& deviceId() const { return deviceId_; }
    DeviceDetailScene* scene() const { return scene_; }
    ui_kit::VerticalScrollArea* scrollArea() const { return scrollArea_; }
    ui_kit::TextPushButton* removeButton() const { return remove_; }
    // The dividers as painted: only while the content overflows.
    bool showsTopLine() const { return contentOverflows_ && showTopLine_; }
    bool showsBottomLine() const { return contentOverflows_ && showBottomLine_; }

    // Ignored unless the record is this device's.
    void setDetailInfo(const QString& deviceId, const QString& deviceName, const DetailRows& rows);
    void updateDeviceInfo(const QString& deviceId, const QString& deviceName, bool removeAble);
    void setDeviceName(const QString& deviceName);
    void showRenameInput(const QString& deviceName);
    void showRemoveConfirm();
    void showOperationFailed();
    void showOperationFailedLater();
    void closeDetail() { Q_EMIT sigCloseWindow(); }

Q_SIGNALS:
    void sigDetailShown(const QString& deviceId);
    void sigRenameDeviceRequested();
    void sigRemoveDeviceRequested();
    void sigRenameDeviceConfirmed(const QString& deviceName);
    void sigRemoveDeviceConfirmed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onScrollAreaValueChanged(int value);

    QString deviceId_;
    QString deviceName_;
    bool removeAble_;
    ui_kit::VerticalScrollArea* scrollArea_ = nullptr;
    DeviceDetailScene* scene_ = nullptr;
    ui_kit::TextPushButton* remove_ = nullptr;
    bool showTopLine_ = false;
    bool showBottomLine_ = true;
    bool contentOverflows_ = false;
};

}  // namespace client_ui::all_device
