#include "client_ui/shell/features/remote_assist/custom_verify_code_msg_box.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QTimer>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "utils/log/log_line.h"

namespace client_ui::remote_assist {
namespace {

using namespace client::theme;

ui_kit::ThemedLabel* makeChip(QWidget* parent, const char* name, const QRect& geometry, const QString& text) {
    auto* chip = new ui_kit::ThemedLabel(parent);
    chip->setObjectName(QLatin1String(name));
    chip->setGeometry(geometry);
    chip->setTextPixelSize(12);
    chip->setFontWeight(400);
    chip->setAlignment(Qt::AlignCenter);
    chip->setBorderRadius(4);
    chip->setBorderColor(kBorderTransparent);
    chip->setText(text);
    return chip;
}

}  // namespace

CustomVerifyCodeMsgBox::CustomVerifyCodeMsgBox(const QString& title, int codeType, QWidget*)
    : QWidget(nullptr), codeType_(codeType) {
    setObjectName(QStringLiteral("CustomVerifyCodeMsgBox"));
    setFixedSize(448, 226);
    auto* titleLabel = new ui_kit::ThemedLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->move(24, 24);
    titleLabel->setTextColor(kTextBlackAlpha230);
    titleLabel->setTextPixelSize(18);
    titleLabel->setFontWeight(400);
    titleLabel->setText(title);
    titleLabel->adjustSize();
    edit_ = new ui_kit::LineEditWidget(this);
    edit_->setObjectName(QStringLiteral("codeEdit"));
    edit_->move(24, 60);
    edit_->setupEdit(400, 16, QString(), false);
    connect(edit_, &ui_kit::LineEditWidget::sigTextChanged, this, &CustomVerifyCodeMsgBox::onTextChanged);
    edit_->setInputPattern(QStringLiteral("^[A-Za-z0-9]{8,16}$"), false, false);
    lengthChip_ = makeChip(this, "lengthChip", {24, 100, 75, 22}, ui_text::kN816Characters);
    digitsChip_ = makeChip(this, "digitsChip", {107, 100, 36, 22}, ui_text::kNumbers);
    lettersChip_ = makeChip(this, "lettersChip", {151, 100, 36, 22}, ui_text::kLetters);
    for (auto* chip : {lengthChip_, digitsChip_, lettersChip_}) setChipSatisfied(chip, false);
    save_ = new ui_kit::TextPushButton(this);
    save_->setObjectName(QStringLiteral("saveBtn"));
    save_->setGeometry(24, 170, 196, 32);
    save_->setButtonType(ui_kit::TextPushButton::kPrimary);
    save_->setText(ui_text::kSave);
    save_->setEnabled(false);
    connect(save_, &QPushButton::clicked, this, &CustomVerifyCodeMsgBox::onSaveBtnClicked);
    auto* cancel = new ui_kit::TextPushButton(this);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    cancel->setGeometry(228, 170, 196, 32);
    cancel->setButtonType(ui_kit::TextPushButton::kSecondary);
    cancel->setText(ui_text::kCancel);
    connect(cancel, &QPushButton::clicked, this, &CustomVerifyCodeMsgBox::onCancelBtnClicked);
    // The entry takes the focus once the box is in its frame, which takes the
    // focus itself when it shows the box. The log says where the focus went:
    // whoever types into the box waits for "focused".
    QTimer::singleShot(0, this, [this] {
        edit_->setEditFocus(Qt::OtherFocusReason);
        QWidget* focused = window()->focusWidget();
        const bool inEntry = focused != nullptr && (focused == edit_ || edit_->isAncestorOf(focused));
        ORVO_LOG_INFO("Client.Assist") << "remote_assist_custom_code_box result="
                                       << (inEntry ? "focused" : "not_focused");
    });
}

// The frame that shows the box deletes it when it closes, also on Escape,
// which never reaches the cancel button.
CustomVerifyCodeMsgBox::~CustomVerifyCodeMsgBox() {
    if (!answered_) Q_EMIT sigCancel();
}

void CustomVerifyCodeMsgBox::setChipSatisfied(ui_kit::ThemedLabel* chip, bool satisfied) {
    chip->setTextColor(satisfied ? kTextBrand : kTextWhiteAlpha179);
    chip->setBackgroundColor(satisfied ? kFillPaleBlueAlpha128 : kFillBlackAlpha52);
    chip->setProperty("satisfied", satisfied);
}

void CustomVerifyCodeMsgBox::onTextChanged(const QString& text) {
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    const bool length = text.size() >= 8 && text.size() <= 16;
    const bool hasDigit = text.contains(digit);
    const bool hasLetter = text.contains(letter);
    setChipSatisfied(lengthChip_, length);
    setChipSatisfied(digitsChip_, hasDigit);
    setChipSatisfied(lettersChip_, hasLetter);
    save_->setEnabled(length && hasDigit && hasLetter);
}

void CustomVerifyCodeMsgBox::onSaveBtnClicked() {
    answered_ = true;
    Q_EMIT sigSetCustomVerifyCode(codeType_, edit_->text());
    Q_EMIT sigCloseWindow();
}

void CustomVerifyCodeMsgBox::onCancelBtnClicked() {
    answered_ = true;
    Q_EMIT sigCancel();
    Q_EMIT sigCloseWindow();
}

void CustomVerifyCodeMsgBox::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && save_->isEnabled()) {
        onSaveBtnClicked();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace client_ui::remote_assist
