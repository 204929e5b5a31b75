#include "client_ui/uikit/boxes/input_message_box.h"

#include "client_ui/uikit/boxes/kit_texts.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/line_edit_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QKeyEvent>

namespace ui_kit {

using namespace client::theme;

namespace {

template <typename T>
T* place(QWidget* parent, const char* name, const QRect& geometry) {
    auto* widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

}  // namespace

InputMessageBox::InputMessageBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("InputMessageBox"));
    resize(448, 220);
    title_ = place<ThemedLabel>(this, "titleLabel", {24, 24, 400, 24});
    title_->setTextPixelSize(18);
    notice_ = place<ThemedLabel>(this, "noticeLabel", {24, 100, 350, 16});
    applyLabelTextStyle(notice_, kTextBlackAlpha115, 12, 400);
    count_ = place<ThemedLabel>(this, "countLabel", {384, 100, 40, 16});
    applyLabelTextStyle(count_, kTextBlackAlpha115, 12, 400);
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit_ = place<LineEditWidget>(this, "lineEditWidget", {24, 60, 400, 32});
    ok_ = place<TextPushButton>(this, "okBtn", {24, 164, 196, 32});
    ok_->setFocusPolicy(Qt::ClickFocus);
    cancel_ = place<TextPushButton>(this, "cancelBtn", {228, 164, 196, 32});
    loading_ = place<QWidget>(this, "loadingWidget", {24, 130, 196, 32});
    spinner_ = place<SpinIconWidget>(loading_, "spinIconWidget", {86, 4, 24, 24});
    loading_->setStyleSheet(QStringLiteral("QWidget#%1{background-color:%2;border:1px solid %3;border-radius:4px;}")
                                .arg(loading_->objectName(), cssRgba(themeColor(kFillBrandAlpha204)),
                                     cssRgba(themeColor(kBorderWhiteAlpha20))));
    loading_->hide();
}

void InputMessageBox::setup(const QString& title, const QString& text, int maxLength, const QString& confirmText) {
    maxLength_ = maxLength;
    notice_->setText(kit_texts::upToCharacters().arg(maxLength));
    title_->setText(title);
    edit_->setupEdit(400, maxLength, QString(), true);
    edit_->move(24, 60);
    edit_->setText(text);
    updateCountText(edit_->text().size());
    connect(edit_, &LineEditWidget::sigTextChanged, this, &InputMessageBox::onTextChanged, Qt::UniqueConnection);
    ok_->setButtonType(TextPushButton::kPrimary);
    ok_->setText(confirmText);
    // An empty initial text offers nothing to confirm yet.
    ok_->setEnabled(!edit_->text().isEmpty());
    cancel_->setButtonType(TextPushButton::kSecondary);
    cancel_->setText(kit_texts::cancel());
    cancel_->setEnabled(true);
    connect(ok_, &QPushButton::clicked, this, &InputMessageBox::onOkClicked, Qt::UniqueConnection);
    connect(cancel_, &QPushButton::clicked, this, &InputMessageBox::onCancelClicked, Qt::UniqueConnection);
}

void InputMessageBox::setInputPattern(const QString& pattern, bool uppercase) {
    edit_->setInputPattern(pattern, uppercase, false);
}

void InputMessageBox::updateCountText(int length) {
    count_->setText(QStringLiteral("%1/%2").arg(length).arg(maxLength_));
}

void InputMessageBox::onTextChanged(const QString& text) {
    updateCountText(text.size());
    ok_->setEnabled(!text.isEmpty());
}

bool InputMessageBox::canConfirm() const { return !waiting_ && !edit_->text().isEmpty() && edit_->isTextAcceptable(); }

void InputMessageBox::onOkClicked() {
    if (!canConfirm()) return;
    const QString text = edit_->text();
    enterLoadingState();
    emit sigInputedText(text);
}

void InputMessageBox::enterLoadingState() {
    waiting_ = true;
    title_->setTextColor(kTextBlackAlpha115);
    notice_->setTextColor(kTextBlackAlpha89);
    count_->setTextColor(kTextBlackAlpha89);
    ok_->hide();
    cancel_->setEnabled(false);
    edit_->setEditable(false);
    spinner_->setFixedSize(24, 24);
    spinner_->setImageName(QStringLiteral("device/devicelist/offline_loading"));
    spinner_->setSpinning(true);
    loading_->move(ok_->pos());
    loading_->show();
}

void InputMessageBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        onOkClicked();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace ui_kit
