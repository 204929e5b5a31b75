/*
 * Lays out a fixed-size consent box with a title, a line of document links and two buttons, and
 * turns the buttons into signals. The constructor places everything by coordinates, from the title
 * down, because the links start where the measured title ends. The link text comes from
 * agreementText, handed to the label as a callback. The box neither closes itself nor records the
 * answer; that is left to whoever receives its signals.
 */
#include "client_ui/shell/features/login/new_ui/user_agree_message_box.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/login/new_ui/agreement_widgets.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/utils/text_metrics.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace client_ui::login {

UserAgreeMessageBox::UserAgreeMessageBox(QWidget* parent)
    : QWidget(parent),
      titleLabel_(new ui_kit::ThemedLabel(this)),
      contentLabel_(new ui_kit::HtmlLabel(this)),
      cancelBtn_(new ui_kit::TextPushButton(this)),
      okBtn_(new ui_kit::TextPushButton(this)) {
    setObjectName(QStringLiteral("UserAgreeMessageBoxClass"));
    setFixedSize(448, 208);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setGeometry(24, 24, 400, 24);
    titleLabel_->setTextPixelSize(18);
    titleLabel_->setPlainText(ui_text::kPleaseReadAndAgreeToTheFollowing);
    // The design's line holds the Chinese title; a longer one wraps and
    // pushes the links down.
    titleLabel_->ensurePolished();
    // The title's style has to be applied before this, or the width would be measured with the
    // wrong font. The links start 12 pixels below the title: a 24-pixel title puts them at 60, a
    // 48-pixel one at 84, ending at 128. Beyond 72 pixels of title they would run into the buttons
    // at 152.
    if (titleLabel_->sizeHint().width() > titleLabel_->width()) {
        titleLabel_->setWordWrap(true);
        titleLabel_->setFixedHeight(std::max(24, titleLabel_->heightForWidth(titleLabel_->width())));
    }
    contentLabel_->setObjectName(QStringLiteral("contentLabel"));
    contentLabel_->setGeometry(24, 36 + titleLabel_->height(), 400, 44);
    ui_kit::applyLabelTextStyle(contentLabel_, client::theme::kTextBrand, 14, 400);
    contentLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    contentLabel_->setWordWrap(true);
    // QLabel then opens a clicked address itself and does not emit linkActivated, so no handler is
    // connected here.
    contentLabel_->setOpenExternalLinks(true);
    ui_kit::setLinkLabelText(contentLabel_, [this] { return agreementText(); });
    cancelBtn_->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn_->setGeometry(228, 152, 196, 32);
    cancelBtn_->setButtonType(ui_kit::TextPushButton::kSecondary);
    cancelBtn_->setText(ui_text::kCancel);
    okBtn_->setObjectName(QStringLiteral("okBtn"));
    okBtn_->setGeometry(24, 152, 196, 32);
    okBtn_->setButtonType(ui_kit::TextPushButton::kPrimary);
    okBtn_->setText(ui_text::kAgreeAndContinue);
    connect(okBtn_, &QPushButton::clicked, this, &UserAgreeMessageBox::onOkBtnClicked);
    connect(cancelBtn_, &QPushButton::clicked, this, &UserAgreeMessageBox::sigCloseWindow);
    okBtn_->setFocus();
    okBtn_->setDefault(true);
}

QString UserAgreeMessageBox::agreementText() const {
    const mainline::AgreementLinks links = mainline::agreementLinks();
    const std::pair<QString, const QString*> parts[] = {{links.userAgreement, &ui_text::kTermsOfService},
                                                        {links.privacyPolicy, &ui_text::kPrivacyPolicy},
                                                        {links.childrenPrivacy, &ui_text::kChildrensPrivacyPolicy},
                                                        {links.sharingList, &ui_text::kThirdPartyServiceSharingList}};
    // The Chinese titles stand side by side in their marks; English ones
    // are listed with commas.
    QString html;
    for (size_t i = 0; i < std::size(parts); ++i) {
        html += ui_kit::makeLinkHtml(contentLabel_, parts[i].first, *parts[i].second);
        // Four parts get three separators; the bound also keeps parts[i + 1] inside the array on
        // the last round.
        if (i + 1 < std::size(parts))
            html += ui_kit::textPieceSeparator(*parts[i].second, *parts[i + 1].second, QStringLiteral(", "));
    }
    // arg looks for place markers only in the template, so percent escapes inside a link address
    // stay intact.
    return QStringLiteral("<p>%1</p>").arg(html);
}

void UserAgreeMessageBox::onOkBtnClicked() {
    // Consent is reported before the close request, so a directly connected receiver handles it
    // while the box is still open. That receiver must not delete the box, as the next line still
    // emits from it.
    Q_EMIT sigOkClicked();
    Q_EMIT sigCloseWindow();
}

}  // namespace client_ui::login
