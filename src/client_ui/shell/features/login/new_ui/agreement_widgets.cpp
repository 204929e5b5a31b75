#include "client_ui/shell/features/login/new_ui/agreement_widgets.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/login/new_ui/login_resources.h"
#include "client_ui/shell/features/login/new_ui/login_submit_button.h"
#include "client_ui/shell/support/url/web_pages.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/toggle_switch.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/text_metrics.h"

#include <algorithm>

namespace client_ui::mainline {
namespace {

constexpr int kAgreementWidth = 296;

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

void fitAgreementHeight(ui_kit::HtmlLabel* label, int designHeight) {
    // The design's height holds the Chinese sentence's two lines (the
    // font's lines run a few pixels taller and still show whole); the
    // English one wraps into more, and the label grows to show them all.
    constexpr int kDesignLines = 2;
    const int needed = label->heightForWidth(label->width());
    const int oneLine = label->heightForWidth(QWIDGETSIZE_MAX);
    const bool moreLines = oneLine > 0 && qRound(double(needed) / oneLine) > kDesignLines;
    label->setFixedHeight(moreLines ? std::max(designHeight, needed) : designHeight);
}

AgreementLinks agreementLinks() {
    return {url::licenseAndServiceUrl(), url::privacyPolicyUrl(), url::childPrivacyUrl(), url::sharingListUrl()};
}

QString buildAgreementText(const ui_kit::HtmlLabel* label) {
    const AgreementLinks links = agreementLinks();
    const QString& lead = ::ui_text::kIHaveReadAndAgreeTo;
    const QString& conjunction = ::ui_text::kAndText;
    // The Chinese sentence runs its pieces together (the title marks set the
    // links apart); between Latin words the pieces need a space, and the
    // links of the list a comma.
    const auto link = [label](const QString& href, const QString& text, const QString& next, const QString& comma) {
        return ui_kit::makeLinkHtml(label, href, text) + ui_kit::textPieceSeparator(text, next, comma);
    };
    return QStringLiteral("<p>%1%2%3%4%5%6</p>")
        .arg((lead + ui_kit::textPieceSeparator(lead, ::ui_text::kTermsOfService)).toHtmlEscaped(),
             link(links.userAgreement, ::ui_text::kTermsOfService, ::ui_text::kPrivacyPolicy, QStringLiteral(", ")),
             link(links.privacyPolicy, ::ui_text::kPrivacyPolicy, ::ui_text::kChildrensPrivacyPolicy,
                  QStringLiteral(", ")),
             link(links.childrenPrivacy, ::ui_text::kChildrensPrivacyPolicy, conjunction, QString()),
             (conjunction + ui_kit::textPieceSeparator(conjunction, ::ui_text::kThirdPartyServiceSharingList)).toHtmlEscaped(),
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
    label->setFixedWidth(kAgreementWidth);
    ui_kit::applyLabelTextStyle(label, client::theme::kTextGray98, 12, 400);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setOpenExternalLinks(false);
    ui_kit::setLinkLabelText(label, [label] { return buildAgreementText(label); });
    fitAgreementHeight(label, 36);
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
