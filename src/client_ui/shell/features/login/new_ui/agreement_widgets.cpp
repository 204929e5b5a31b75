#include "client_ui/shell/features/login/new_ui/agreement_widgets.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/login/new_ui/login_resources.h"
#include "client_ui/shell/features/login/new_ui/login_submit_button.h"
#include "client_ui/shell/support/url/web_pages.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::mainline {
namespace {

login::LoginSubmitButtonStyle oneKeyStyle(const QString& text, const QString& logo) {
    login::registerLoginResources();
    using client::theme::ThemeColorToken;
    return {QSize(316, 36),
            QStringLiteral(":/login/ic_login_refresh.svg"),
            QStringLiteral(":/login/ic_login_refresh.svg"),
            ui_kit::themeColor(client::theme::kFillLoginBrand),
            ui_kit::themeColor(client::theme::kFillLoginBrandHover),
            ui_kit::themeColor(client::theme::kFillLoginBrandPressed),
            ui_kit::themeColor(client::theme::kFillLoginBrand),
            text,
            logo};
}

}  // namespace

AgreementLinks agreementLinks() {
    return {url::licenseAndServiceUrl(), url::privacyPolicyUrl(), url::childPrivacyUrl(), url::sharingListUrl()};
}

QString buildAgreementText(const ui_kit::HtmlLabel* label) {
    const AgreementLinks links = agreementLinks();
    return QStringLiteral("<p>%1%2%3%4%5%6</p>")
        .arg(::ui_text::kIHaveReadAndAgreeTo.toHtmlEscaped(),
             ui_kit::makeLinkHtml(label, links.userAgreement, ::ui_text::kTermsOfService),
             ui_kit::makeLinkHtml(label, links.privacyPolicy, ::ui_text::kPrivacyPolicy),
             ui_kit::makeLinkHtml(label, links.childrenPrivacy, ::ui_text::kChildrensPrivacyPolicy),
             ::ui_text::kAndText.toHtmlEscaped(),
             ui_kit::makeLinkHtml(label, links.sharingList, ::ui_text::kThirdPartyServiceSharingList));
}

ui_kit::IconTextCheckButton* createAgreementCheckButton(QWidget* parent) {
    login::registerLoginResources();
    auto* button = new ui_kit::IconTextCheckButton(parent);
    button->setCheckedIconPathPrefix(QStringLiteral("login/ticked"));
    button->setUncheckedIconPathPrefix(QStringLiteral("login/notick"));
    button->setFixedSize(16, 16);
    return button;
}

ui_kit::HtmlLabel* createAgreementLabel(QWidget* parent) {
    auto* label = new ui_kit::HtmlLabel(parent);
    label->setFixedSize(296, 36);
    ui_kit::applyLabelTextStyle(label, client::theme::kTextGray98, 12, 400);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setOpenExternalLinks(false);
    ui_kit::setLinkLabelText(label, [label] { return buildAgreementText(label); });
    return label;
}

ui_kit::SvgPushButton* createOtherLoginButton(QWidget* parent) {
    login::registerLoginResources();
    auto* button = new ui_kit::SvgPushButton(parent);
    button->setFixedSize(316, 36);
    button->setIconPrefix(QStringLiteral("login/other_login_btn"));
    return button;
}

login::LoginSubmitButton* createPoboOneKeyLoginButton(QWidget* parent) {
    return new login::LoginSubmitButton(oneKeyStyle(::ui_text::kPoBoOneClickLogin, QStringLiteral(":/login/pobo_logo.svg")),
                                        parent);
}

login::LoginSubmitButton* createZoOneKeyLoginButton(QWidget* parent) {
    return new login::LoginSubmitButton(oneKeyStyle(::ui_text::kZoOneClickLogin, QStringLiteral(":/login/zo_logo.svg")),
                                        parent);
}

}  // namespace client_ui::mainline
