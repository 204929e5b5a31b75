#pragma once

// The pieces of the login pages that the shell makes for every page: the
// agreement sentence with its four document links, its tick box and label,
// the other-login button and the two one-click login buttons.
// GUI thread only.

#include <QString>

class QWidget;

namespace ui_kit {
class HtmlLabel;
class IconTextCheckButton;
class SvgPushButton;
}  // namespace ui_kit

namespace client_ui::login {
class LoginSubmitButton;
}

namespace client_ui::mainline {

// The addresses of the four documents a user agrees to, in the order the
// sentences list them: user agreement, privacy policy, children's privacy
// policy, third-party sharing list.
struct AgreementLinks {
    QString userAgreement;
    QString privacyPolicy;
    QString childrenPrivacy;
    QString sharingList;
};
// On the maker's download site (its base address is a backend setting).
AgreementLinks agreementLinks();

// "<p>我已阅读并同意《…》《…》《…》和《…》</p>", the links styled for `label`
// (the one under the mouse in the hover colour).
QString buildAgreementText(const ui_kit::HtmlLabel* label);
// Gives `label` the height its wrapped sentence needs at its width when it
// takes more lines than the design's two, else `designHeight`.
void fitAgreementHeight(ui_kit::HtmlLabel* label, int designHeight);
ui_kit::IconTextCheckButton* createAgreementCheckButton(QWidget* parent);
ui_kit::HtmlLabel* createAgreementLabel(QWidget* parent);
ui_kit::SvgPushButton* createOtherLoginButton(QWidget* parent);
client_ui::login::LoginSubmitButton* createPoboOneKeyLoginButton(QWidget* parent);
client_ui::login::LoginSubmitButton* createZoOneKeyLoginButton(QWidget* parent);

}  // namespace client_ui::mainline
