#include "client_ui/shell/features/home/user_login_message_box.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/text_style.h"

namespace client_ui::home {
namespace {

constexpr int kContentWidth = 424;
constexpr int kOneLineHeight = 20;

}  // namespace

UserLoginMessageBox::UserLoginMessageBox(const UserLoginMessageOptions& options, QWidget* parent)
    : QWidget(parent),
      titleLabel_(new ui_kit::ThemedLabel(this)),
      contentLabel_(new ui_kit::HtmlLabel(this)),
      cancelBtn_(new ui_kit::TextPushButton(this)),
      okBtn_(new ui_kit::TextPushButton(this)),
      loginSource_(options.loginSource),
      onConfirm_(options.onConfirm),
      onCancel_(options.onCancel) {
    setObjectName(QStringLiteral("UserLoginMessageBoxClass"));
    setWindowTitle(QStringLiteral("UserLoginMessageBox"));
    setFixedSize(472, 184);

    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setGeometry(24, 24, 400, 24);
    titleLabel_->setTextPixelSize(18);
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setText(options.title);

    contentLabel_->setObjectName(QStringLiteral("contentLabel"));
    contentLabel_->setGeometry(24, 60, 400, kOneLineHeight);
    contentLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    contentLabel_->setWordWrap(true);
    // The content is the caller's own text (the UI text table), shown as a
    // styled paragraph.
    contentLabel_->setText(QStringLiteral("<p style='%1'>%2</p>")
                               .arg(ui_kit::buildTextStyle(client::theme::kTextBlackAlpha230, 14, 20, 0,
                                                           QStringLiteral("width:100%")),
                                    options.content));
    contentLabel_->setFixedWidth(kContentWidth);
    contentLabel_->adjustSize();

    cancelBtn_->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn_->setGeometry(240, 128, 208, 32);
    cancelBtn_->setButtonType(ui_kit::TextPushButton::kSecondary);
    cancelBtn_->setText(ui_text::kCancel);

    okBtn_->setObjectName(QStringLiteral("okBtn"));
    okBtn_->setGeometry(24, 128, 208, 32);
    okBtn_->setButtonType(ui_kit::TextPushButton::kPrimary);
    okBtn_->setText(options.confirmText);
    okBtn_->setFocusPolicy(Qt::ClickFocus);
    okBtn_->setDefault(true);
    okBtn_->setFocus();

    connect(okBtn_, &QPushButton::clicked, this, &UserLoginMessageBox::onOkBtnClicked);
    connect(cancelBtn_, &QPushButton::clicked, this, &UserLoginMessageBox::onCancelBtnClicked);

    if (contentLabel_->height() > kOneLineHeight) {
        contentLabel_->setGeometry(24, 60, kContentWidth, 40);
        okBtn_->setGeometry(24, 148, 208, 32);
        cancelBtn_->setGeometry(240, 148, 208, 32);
        setFixedHeight(204);
    }
}

void UserLoginMessageBox::onOkBtnClicked() {
    Q_EMIT sigOkClicked();
    Q_EMIT sigCloseWindow();
}

void UserLoginMessageBox::onCancelBtnClicked() {
    Q_EMIT sigCancelClicked();
    Q_EMIT sigCloseWindow();
}

}  // namespace client_ui::home
