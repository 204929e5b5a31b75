#include "client_ui/shell/features/remote_assist/password_input_widget.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_assist/device_id_format.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::remote_assist {
namespace {

using namespace client::theme;

constexpr int kWidth = 448;
constexpr int kHeightWithoutError = 240;
constexpr int kHeightWithError = 284;
constexpr int kMinCodeLength = 8;

ui_kit::ThemedLabel* makeLabel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

ui_kit::TextPushButton* makeButton(QWidget* parent, const char* name, const QRect& geometry,
                                   ui_kit::TextPushButton::ButtonType type) {
    auto* button = new ui_kit::TextPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setButtonType(type);
    return button;
}

}  // namespace

PasswordInputWidget::PasswordInputWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PasswordInputWidget"));
    resize(kWidth, kHeightWithError);
    title_ = makeLabel(this, "titleLabel", {24, 24, 400, 24});
    title_->setTextPixelSize(18);
    notice_ = makeLabel(this, "noticeLabel", {24, 60, 400, 20});
    edit_ = new ui_kit::LineEditWidget(this);
    edit_->setObjectName(QStringLiteral("lineEditWidget"));
    edit_->setGeometry(24, 104, 400, 32);
    error_ = makeLabel(this, "passwordErrorLabel", {24, 160, 400, 20});
    error_->setTextColor(kTextRed201);
    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("loadingWidget"));
    loading_->setGeometry(24, 190, 196, 32);
    loading_->setAttribute(Qt::WA_StyledBackground);
    loading_->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("#loadingWidget{background:@ThemeColor(kFillBrandAlpha204);"
                       "border:1px solid @ThemeColor(kBorderWhiteAlpha20);border-radius:4px;}")));
    spinner_ = new ui_kit::SpinIconWidget(loading_);
    spinner_->setObjectName(QStringLiteral("spinIconWidget"));
    spinner_->setGeometry(86, 4, 24, 24);
    loading_->hide();
    ok_ = makeButton(this, "okBtn", {24, 230, 196, 32}, ui_kit::TextPushButton::kPrimary);
    ok_->setFocusPolicy(Qt::ClickFocus);
    cancel_ = makeButton(this, "cancelBtn", {228, 230, 196, 32}, ui_kit::TextPushButton::kSecondary);
}

void PasswordInputWidget::init(const QString& controlledId, const QString& presetCode) {
    controlledId_ = controlledId;
    title_->setText(ui_text::kEnterVerificationCode2);
    notice_->setText(ui_text::kInitiatingRemoteAssistanceTo1.arg(insertGroupSpaces(controlledId, 3)));
    edit_->setupEdit(400, 16, ui_text::kEnterVerificationCode2, false);
    edit_->setInputPattern(QStringLiteral("[A-Za-z0-9]{16}"), false, false);
    edit_->setFocusPolicy(Qt::StrongFocus);
    edit_->edit()->installEventFilter(this);
    connect(edit_, &ui_kit::LineEditWidget::sigTextChanged, this, &PasswordInputWidget::onTextChanged);
    ok_->setText(ui_text::kConnect);
    connect(ok_, &QPushButton::clicked, this, &PasswordInputWidget::onOkClicked);
    cancel_->setText(ui_text::kCancel);
    connect(cancel_, &QPushButton::clicked, this, &PasswordInputWidget::onCancelClicked);
    spinner_->setFixedSize(24, 24);
    spinner_->setImageName(QStringLiteral("device/devicelist/offline_loading"));
    spinner_->setSpinning(false);
    error_->setText(ui_text::kVerificationCodeIncorrectPleaseTryAgain);
    error_->hide();
    resize(kWidth, kHeightWithError);
    setErrorShown(false);

    QPointer<PasswordInputWidget> self(this);
    if (!presetCode.isEmpty()) {
        edit_->setText(presetCode);
        QTimer::singleShot(500, this, [self] {
            if (self) self->onOkClicked();
        });
    } else {
        ok_->setEnabled(false);
        QTimer::singleShot(100, this, [self] {
            if (!self) return;
            self->edit_->setEditFocus(Qt::OtherFocusReason);
            ORVO_LOG_INFO("Client.Assist") << "remote_assist_password_prompt result=focused";
        });
    }
}

bool PasswordInputWidget::isWaiting() const { return loading_->isVisibleTo(this); }

void PasswordInputWidget::showPasswordError() {
    setWaiting(false);
    setErrorShown(true);
    // Waiting took the focus from the entry: the user corrects the code at once.
    edit_->setEditFocus(Qt::OtherFocusReason);
}

void PasswordInputWidget::closeWindow() { Q_EMIT sigCloseWindow(); }

void PasswordInputWidget::onTextChanged(const QString& text) {
    ok_->setEnabled(text.size() >= kMinCodeLength);
    setErrorShown(false);
}

void PasswordInputWidget::onOkClicked() {
    const QString code = edit_->text();
    setWaiting(true);
    Q_EMIT sigInputedText(controlledId_, code);
}

void PasswordInputWidget::onCancelClicked() {
    Q_EMIT sigCancelClicked();
    Q_EMIT sigCloseWindow();
}

bool PasswordInputWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_->edit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool submit = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (submit && edit_->isEditable() && edit_->text().size() >= kMinCodeLength) onOkClicked();
    }
    return QWidget::eventFilter(watched, event);
}

void PasswordInputWidget::setWaiting(bool waiting) {
    title_->setTextColor(waiting ? kTextBlackAlpha115 : kTextBlackAlpha230);
    notice_->setTextColor(waiting ? kTextBlackAlpha89 : kTextBlackAlpha230);
    ok_->setVisible(!waiting);
    cancel_->setEnabled(!waiting);
    edit_->setEditable(!waiting);
    spinner_->setSpinning(waiting);
    if (waiting) loading_->move(ok_->pos());
    loading_->setVisible(waiting);
}

void PasswordInputWidget::setErrorShown(bool shown) {
    // Keyed on the current height so that repeated calls change nothing.
    const int from = shown ? kHeightWithoutError : kHeightWithError;
    if (height() != from) return;
    const int height = shown ? kHeightWithError : kHeightWithoutError;
    error_->setVisible(shown);
    setFixedSize(kWidth, height);
    const int buttonTop = height - 24 - ok_->height();
    ok_->move(ok_->x(), buttonTop);
    cancel_->move(cancel_->x(), buttonTop);
    if (loading_->isVisibleTo(this)) loading_->move(ok_->pos());
}

}  // namespace client_ui::remote_assist
