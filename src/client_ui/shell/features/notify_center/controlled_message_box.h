#pragma once

// The controlled machine's notice that someone now controls it (with a
// button that disconnects the controller) or that the control has ended.
// Made from a request of type 3: subtype 2 started, 3 ended; `id` is the
// controlling side's name, `text` its device id. GUI thread only.

#include "client_ui/shell/features/notify_center/notify_content_base.h"
#include "client_ui/shell/features/notify_center/notify_message.h"

namespace client_ui::notify_center {

class NotifyBottomWidget;
class NotifyMiddleWidget;
class NotifyTitleWidget;

class ControlledMessageBox : public NotifyContentBase {
    Q_OBJECT
public:
    ControlledMessageBox(const NotifyMessage& message, QWidget* parent);

    // Same subtype and same id.
    bool matches(const NotifyMessage& message) override;

    NotifyTitleWidget* titleWidget() const { return title_; }
    NotifyMiddleWidget* middleWidget() const { return middle_; }
    NotifyBottomWidget* bottomWidget() const { return bottom_; }

public Q_SLOTS:
    void onDisconnectBtnClicked();
    void onCloseWindowClicked();

Q_SIGNALS:
    void sigDisconnectRequested(const QString& controller_device_id);

private:
    NotifyMessage message_;
    NotifyTitleWidget* title_ = nullptr;
    NotifyMiddleWidget* middle_ = nullptr;
    NotifyBottomWidget* bottom_ = nullptr;
};

}  // namespace client_ui::notify_center
