#include "client_ui/shell/features/notify_center/controlled_message_box.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_card_form.h"
#include "client_ui/shell/features/notify_center/notify_middle_widget.h"
#include "client_ui/shell/features/notify_center/notify_title_widget.h"

namespace client_ui::notify_center {

ControlledMessageBox::ControlledMessageBox(const NotifyMessage& message, QWidget* parent)
    : NotifyContentBase(parent), message_(message) {
    const NotifyCardForm form = buildNotifyCardForm(this, "ControlledMessageBoxClass", "ControlledMessageBox");
    title_ = form.title;
    middle_ = form.middle;
    bottom_ = form.bottom;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title_->setMinimumHeight(44);
    title_->setMaximumHeight(44);

    if (message_.subtype == 3) {
        middle_->setup(QStringLiteral("notify_center/remote_assist_disconnect"),
                       ui_text::kTheRemoteConnectionWithTheUser1.arg(message_.id), QString());
        bottom_->setup({}, false, 59);
    } else if (message_.subtype == 2) {
        middle_->setup(QStringLiteral("notify_center/remote_assist_connect"),
                       ui_text::kItIsBeingRemotelyControlledByThe.arg(message_.id), QString());
        bottom_->setup({ui_text::kDisconnect}, false, 59);
    }
    connect(bottom_, &NotifyBottomWidget::sigOkBtnClicked, this, &ControlledMessageBox::onDisconnectBtnClicked);
    connect(title_, &NotifyTitleWidget::sigCloseWindow, this, &ControlledMessageBox::closeWindow);
    setFixedWidth(364);
    adjustSize();
}

bool ControlledMessageBox::matches(const NotifyMessage& message) {
    return message.subtype == message_.subtype && message.id == message_.id;
}

void ControlledMessageBox::onDisconnectBtnClicked() {
    Q_EMIT sigDisconnectRequested(message_.text);
    closeWindow();
}

void ControlledMessageBox::onCloseWindowClicked() { closeWindow(); }

}  // namespace client_ui::notify_center
