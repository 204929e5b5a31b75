#include "client_ui/shell/features/notify_center/remote_assist_request_box.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_card_form.h"
#include "client_ui/shell/features/notify_center/notify_middle_widget.h"
#include "client_ui/shell/features/notify_center/notify_title_widget.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "utils/log/log_line.h"

#include <QEvent>

namespace client_ui::notify_center {
namespace {

constexpr const char* kTag = "Client.Notify";

}  // namespace

RemoteAssistRequestBox::RemoteAssistRequestBox(const NotifyMessage& message, QWidget* parent)
    : NotifyContentBase(parent), message_(message) {
    const NotifyCardForm form = buildNotifyCardForm(this, "RemoteAssistRequestBoxClass", "RemoteAssistRequestBox");
    title_ = form.title;
    middle_ = form.middle;
    bottom_ = form.bottom;
    middle_->setup(QStringLiteral("notify_center/remote_assist_request"),
                   ui_text::kRemoteControlRequestFrom1.arg(message_.text), QString());
    bottom_->setup({ui_text::kAllow, ui_text::kDecline1s}, true, 59);
    connect(title_, &NotifyTitleWidget::sigCloseWindow, this, &RemoteAssistRequestBox::onCloseWindowClicked);
    connect(bottom_, &NotifyBottomWidget::sigOkBtnClicked, this, &RemoteAssistRequestBox::onAllowBtnClicked);
    connect(bottom_, &NotifyBottomWidget::sigCancelBtnClicked, this, &RemoteAssistRequestBox::onDisconnectBtnClicked);
    setFixedWidth(364);
    adjustSize();
    if (parent != nullptr) parent->installEventFilter(this);
}

bool RemoteAssistRequestBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Close && event->spontaneous() && message_.subtype == 4)
        answer(false);
    return NotifyContentBase::eventFilter(watched, event);
}

bool RemoteAssistRequestBox::matches(const NotifyMessage& message) {
    return message.subtype == message_.subtype && message.id == message_.id;
}

void RemoteAssistRequestBox::answer(bool allowed) {
    bottom_->stopCountdown();
    if (answered_) return;
    answered_ = true;
    // The box stays on screen for its close animation: no second answer.
    for (QWidget* button :
         {static_cast<QWidget*>(bottom_->firstButton()), static_cast<QWidget*>(bottom_->secondButton())}) {
        if (button != nullptr) button->setEnabled(false);
    }
    if (home::IMainWindowDelegate* delegate = home::mainWindowDelegate()) {
        delegate->answerRemoteAssistRequest(message_.id, allowed);
    }
}

void RemoteAssistRequestBox::onAllowBtnClicked() {
    answer(true);
    closeWindow();
}

void RemoteAssistRequestBox::onDisconnectBtnClicked() {
    answer(false);
    closeWindow();
}

void RemoteAssistRequestBox::onCloseWindowClicked() {
    if (message_.subtype == 4) answer(false);
    closeWindow();
}

void RemoteAssistRequestBox::handleCommand(const NotifyMessage& message) {
    ORVO_LOG_INFO(kTag) << "remote_assist_notification command_received";
    if (message.text == QStringLiteral("refuse-connect")) answer(false);
}

void RemoteAssistRequestBox::handleReplaced() {
    if (message_.subtype != 4 || answered_) return;
    ORVO_LOG_INFO(kTag) << "remote_assist_notification result=declined reason=replaced";
    answer(false);
}

}  // namespace client_ui::notify_center
