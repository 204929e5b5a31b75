#include "client_ui/shell/features/all_device/guest_default_widget.h"

#include <QLabel>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/utils/image_render.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

namespace client_ui::all_device {

GuestDefaultWidget::GuestDefaultWidget(QWidget* parent, bool showLogin)
    : home::ContentBaseView(home::kGuestDefaultContent, parent) {
    setObjectName(QStringLiteral("GuestDefaultWidget"));
    setFixedSize(600, 400);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("iconLabel"));
    icon->setGeometry(60, 0, 480, 300);
    icon->setScaledContents(true);
    const QPixmap picture =
        ui_kit::renderSvgPixmapForWidget(QStringLiteral(":/device/alldevice/guest_mode_icon.svg"), icon->size(), this);
    if (picture.isNull()) {
        ORVO_LOG_ERROR("Client.Devices") << "guest_home_image result=failed reason=resource_load";
    } else {
        icon->setPixmap(picture);
        ORVO_LOG_INFO("Client.Devices") << "guest_home_image result=loaded source_width=" << picture.width()
                                        << " source_height=" << picture.height()
                                        << " resource_dpr=" << picture.devicePixelRatio()
                                        << " screen_dpr=" << devicePixelRatioF() << " prescaled=false";
    }
    auto* text = new ui_kit::ThemedLabel(this);
    text->setObjectName(QStringLiteral("contentLabelLabel"));
    text->setGeometry(60, 320, 480, 24);
    text->setAlignment(Qt::AlignCenter);
    ui_kit::applyLabelTextStyle(text, client::theme::kTextBlackAlpha230, 16, 400);
    text->setText(ui_text::kAccessYourDevicesAnytimeForWorkGaming);
    login_ = new ui_kit::TextPushButton(this);
    login_->setObjectName(QStringLiteral("loginBtn"));
    login_->setGeometry(252, 360, 96, 32);
    login_->setFocusPolicy(Qt::ClickFocus);
    login_->setButtonType(ui_kit::TextPushButton::kPrimary);
    login_->setText(ui_text::kLogIn3);
    connect(login_, &QPushButton::clicked, this, &GuestDefaultWidget::loginRequested, Qt::QueuedConnection);
    login_->setVisible(showLogin);
    login_->setEnabled(showLogin);
    shared::reporting::reportPageView("new_home_logout");
}

}  // namespace client_ui::all_device
