#include "client_ui/shell/features/notify_center/controlled_message_box.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_middle_widget.h"
#include "client_ui/shell/features/notify_center/notify_title_widget.h"

#include <QVBoxLayout>

namespace client_ui::notify_center {

ControlledMessageBox::ControlledMessageBox(const NotifyMessage& message, QWidget* parent)
    : NotifyContentBase(parent),
      message_(message),
      title_(new NotifyTitleWidget(this)),
      middle_(new NotifyMiddleWidget(this)),
      bottom_(new NotifyBottomWidget(this)) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("ControlledMessageBoxClass"));
    resize(364, 162);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    title_->setObjectName(QStringLiteral("titleWidget"));
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title_->setMinimumHeight(44);
    title_->setMaximumHeight(44);
    middle_->setObjectName(QStringLiteral("middleWidget"));
    bottom_->setObjectName(QStringLiteral("bottomWidget"));
    bottom_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bottom_->setMinimumHeight(20);
    bottom_->setMaximumHeight(65);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title_);
    layout->addWidget(middle_);
    layout->addWidget(bottom_);
    setWindowTitle(QStringLiteral("ControlledMessageBox"));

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
