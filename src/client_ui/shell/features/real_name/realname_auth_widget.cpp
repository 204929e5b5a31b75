#include "client_ui/shell/features/real_name/realname_auth_widget.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/skinnable_text_button.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(real_name);

namespace client_ui::auth {
namespace {

const QSize kWindowSize(640, 440);

ui_kit::ThemedLabel* themedLabel(QWidget* parent, const QString& text, client::theme::ThemeColorToken color, int size,
                                 int weight) {
    auto* label = new ui_kit::ThemedLabel(parent);
    ui_kit::applyLabelTextStyle(label, color, size, weight);
    label->setPlainText(text);
    return label;
}

ui_kit::LineEditWidget* fieldRow(QWidget* page, const QString& label, const QString& placeholder, const char* name,
                                 int y) {
    auto* row = new QWidget(page);
    row->setGeometry(178, y, 284, 32);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* text = themedLabel(row, label, client::theme::kTextBlackAlpha230, 14, 400);
    text->setFixedWidth(56);
    text->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    layout->addWidget(text);
    layout->addStretch();
    auto* edit = new ui_kit::LineEditWidget(row);
    edit->setObjectName(QLatin1String(name));
    edit->setupEdit(216, 20, placeholder, false);
    edit->setFixedSize(216, 32);
    layout->addWidget(edit);
    return edit;
}

}  // namespace

RealnameAuthEditTab::RealnameAuthEditTab(QWidget* parent) : QWidget(parent) {
    UI_KIT_REGISTER_RESOURCES(real_name);
    setObjectName(QStringLiteral("realnameAuthEditTab"));
    auto* hint = themedLabel(this, ::ui_text::kCloudGamingPCHasAntiAddictionSystem, client::theme::kTextBlackAlpha230,
                             14, 400);
    hint->setGeometry(40, 34, 560, 22);
    hint->setAlignment(Qt::AlignCenter);
    editName_ = fieldRow(this, ::ui_text::kName3, ::ui_text::kPleaseEnterYourName, "editName", 82);
    editId_ = fieldRow(this, ::ui_text::kIDNumber, ::ui_text::kPleaseEnterYourIDNumber, "editId", 134);
    btnConfirm_ = new ui_kit::SkinnableTextButton(this);
    btnConfirm_->setObjectName(QStringLiteral("btnConfirm"));
    btnConfirm_->setGeometry(178, 190, 284, 32);
    btnConfirm_->setBackgroundName(QStringLiteral("settings/auth/btn_confirm"));
    btnConfirm_->applySkin({::ui_text::kRealNameRegistration, Qt::AlignCenter, client::theme::kTextInversePrimary,
                            client::theme::kTextInversePrimary, client::theme::kTextBrandLight,
                            client::theme::kTextBrandLight, 12});
    errorRow_ = new QWidget(this);
    errorRow_->setObjectName(QStringLiteral("widgetError"));
    errorRow_->setGeometry(40, 232, 560, 20);
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->addStretch();
    auto* icon = new ui_kit::SvgLabel(errorRow_);
    icon->setFixedSize(18, 18);
    icon->setSvg(QStringLiteral("settings/auth/icon_error"));
    errorLayout->addWidget(icon);
    errorLabel_ = themedLabel(errorRow_, ::ui_text::kRealNameInformationIncorrectPleaseReEnter,
                              client::theme::kTextRed201, 14, 400);
    errorLayout->addWidget(errorLabel_);
    errorLayout->addStretch();
    errorRow_->hide();
    auto* notice = new QWidget(this);
    notice->setObjectName(QStringLiteral("noticeBox"));
    notice->setAttribute(Qt::WA_StyledBackground);
    notice->setGeometry(40, 272, 560, 90);
    notice->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("#noticeBox{background-color: @ThemeColor(kFillBlackAlpha5);border: 1px solid "
                       "@ThemeColor(kBorderBlackAlpha15);border-radius: 4px;}")));
    auto* noticeText = themedLabel(notice, ::ui_text::kAccordingToNoticesOnPreventingMinorsFrom,
                                   client::theme::kTextBlackAlpha154, 14, 400);
    noticeText->setGeometry(20, 12, 520, 66);
    noticeText->setWordWrap(true);
    connect(editName_, &ui_kit::LineEditWidget::sigTextChanged, this, &RealnameAuthEditTab::onTextChange);
    connect(editId_, &ui_kit::LineEditWidget::sigTextChanged, this, &RealnameAuthEditTab::onTextChange);
    connect(btnConfirm_, &QPushButton::clicked, this, &RealnameAuthEditTab::onConfirmClicked);
}

void RealnameAuthEditTab::onConfirmClicked() { Q_EMIT confirm(editName_->text(), editId_->text()); }

void RealnameAuthEditTab::onTextChange() {
    btnConfirm_->setEnabled(!editName_->text().isEmpty() && !editId_->text().isEmpty());
    setErrorVisible(false);
}

void RealnameAuthEditTab::setErrorVisible(bool visible) { errorRow_->setVisible(visible); }

void RealnameAuthEditTab::setErrorMsgText(const QString& text) { errorLabel_->setPlainText(text); }

RealnameAuthSuccessTab::RealnameAuthSuccessTab(QWidget* parent) : QWidget(parent) {
    UI_KIT_REGISTER_RESOURCES(real_name);
    auto* icon = new ui_kit::SvgLabel(this);
    icon->setGeometry(299, 123, 44, 44);
    icon->setSvg(QStringLiteral("settings/auth/icon_toast_successful"));
    auto* text = themedLabel(this, ::ui_text::kRealNameVerificationSuccessful, client::theme::kTextBlackAlpha230, 16,
                             700);
    text->setGeometry(200, 176, 240, 24);
    text->setAlignment(Qt::AlignCenter);
}

RealnameAuthWidget::RealnameAuthWidget(QWidget* parent)
    : RealnameAuthWidget(std::make_shared<client_core::auth::RealnameAuthModel>(), parent) {}

RealnameAuthWidget::RealnameAuthWidget(std::shared_ptr<client_core::auth::RealnameAuthModel> model, QWidget* parent)
    : ui_kit::BasicMainWindow(parent),
      presenter_(std::make_unique<client_core::auth::RealnameAuthPresenter>(std::move(model))) {
    UI_KIT_REGISTER_RESOURCES(real_name);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setStyleSheet(ui_kit::resolveThemeColorTokens(QStringLiteral("background-color: @ThemeColor(kFillWindowPanel);")));
    presenter_->setView(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* titleBar = new QWidget(this);
    titleBar->setFixedHeight(48);
    auto* barLayout = new QHBoxLayout(titleBar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    barLayout->addStretch();
    auto* close = new ui_kit::SvgPushButton(titleBar);
    close->setFixedSize(48, 48);
    close->setIconPrefix(QStringLiteral("message_center/msg_close"));
    barLayout->addWidget(close);
    setTitleBar(titleBar);
    layout->addWidget(titleBar);
    connect(close, &ui_kit::SvgPushButton::btnClicked, this, [this] {
        presenter_->reportClosed();
        this->close();
    });
    auto* heading = themedLabel(this, ::ui_text::kIdentityVerification2, client::theme::kTextBlackAlpha230, 24, 700);
    heading->setGeometry(40, 39, 550, 30);
    heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    tabs_ = new QTabWidget(this);
    editTab_ = new RealnameAuthEditTab(tabs_);
    tabs_->addTab(editTab_, QStringLiteral("edit"));
    tabs_->addTab(new RealnameAuthSuccessTab(tabs_), QStringLiteral("success"));
    tabs_->setCurrentIndex(0);
    tabs_->tabBar()->hide();
    tabs_->setStyleSheet(QStringLiteral("QTabWidget::pane { border: 0; }QTabBar { height: 0px; }"));
    tabs_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    connect(editTab_, &RealnameAuthEditTab::confirm, this, &RealnameAuthWidget::updateAuth);
    // The heading overlaps the top of the page stack, which would cover it.
    heading->raise();
    setFixedSize(kWindowSize);
    setFixedWindowSize(kWindowSize);
    setWindowTitle(::ui_text::kIdentityVerification2);
}

RealnameAuthWidget::~RealnameAuthWidget() { presenter_->clearView(); }

void RealnameAuthWidget::updateAuth(const QString& name, const QString& id) {
    if (presenter_) presenter_->requestAuth(name.toStdString(), id.toStdString());
}

void RealnameAuthWidget::showSuccess() {
    if (successCallback_) successCallback_();
    tabs_->setCurrentIndex(1);
}

void RealnameAuthWidget::showError(const client_core::auth::RealnameAuthError& error) {
    auto* edit = findChild<RealnameAuthEditTab*>(QStringLiteral("realnameAuthEditTab"));
    if (!edit) return;
    // The backend's message is outside text: the label shows it as plain text.
    const QString text = error.kind == 2   ? QString::fromStdString(error.message)
                         : error.kind == 1 ? ::ui_text::kRealNameInformationIncorrectPleaseReEnter
                                           : ::ui_text::kPleaseCheckTheNetworkStatusOrTry;
    edit->setErrorMsgText(text);
    edit->setErrorVisible(true);
}

void RealnameAuthWidget::closeEvent(QCloseEvent* event) {
    if (closeCallback_ && presenter_->isVerified()) closeCallback_();
    ui_kit::BasicMainWindow::closeEvent(event);
}

void RealnameAuthWidget::onSizeRefreshed() {
    setFixedSize(width() + 1, height() + 1);
    QTimer::singleShot(0, this, [this] { setFixedSize(kWindowSize); });
}

}  // namespace client_ui::auth
