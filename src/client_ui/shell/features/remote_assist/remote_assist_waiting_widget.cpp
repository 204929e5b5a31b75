#include "client_ui/shell/features/remote_assist/remote_assist_waiting_widget.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_assist/device_id_format.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"

namespace client_ui::remote_assist {

RemoteAssistWaitingWidget::RemoteAssistWaitingWidget(const QString& controlledId, QWidget* parent)
    : QWidget(parent), controlledId_(controlledId) {
    setObjectName(QStringLiteral("RemoteAssistWaitingWidget"));
    setFixedSize(448, 166);
    auto* notice = new ui_kit::ThemedLabel(this);
    notice->setObjectName(QStringLiteral("noticeLabel"));
    notice->setGeometry(76, 32, 348, 20);
    notice->setText(ui_text::kWaitingForHost1ToApproveControl.arg(insertGroupSpaces(controlledId, 3)));
    auto* spinner = new ui_kit::SpinIconWidget(this);
    spinner->setObjectName(QStringLiteral("loadingIcon"));
    spinner->setGeometry(24, 24, 36, 36);
    spinner->setIconSize(QSize(36, 36));
    spinner->setImageName(QStringLiteral("remote_assist/waiting_loading"));
    spinner->setSpinning(true);
    auto* cancel = new ui_kit::TextPushButton(this);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    cancel->setGeometry(228, 110, 196, 32);
    cancel->setButtonType(ui_kit::TextPushButton::kSecondary);
    cancel->setText(ui_text::kCancelRemoteAssistance);
    connect(cancel, &QPushButton::clicked, this, &RemoteAssistWaitingWidget::onCancelClicked);
}

void RemoteAssistWaitingWidget::onCancelClicked() {
    Q_EMIT sigCancelRemoteControl(controlledId_);
    Q_EMIT sigCloseWindow();
}

}  // namespace client_ui::remote_assist
