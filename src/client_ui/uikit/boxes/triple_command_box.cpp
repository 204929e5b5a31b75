#include "client_ui/uikit/boxes/triple_command_box.h"

#include "client_ui/uikit/boxes/kit_texts.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/svg_icon_check_box.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/multi_line_text_edit.h"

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

QString escapedParagraphText(const QString& text) {
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return escaped;
}

}  // namespace

TripleCommandBox::TripleCommandBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TripleCommandBox"));
    resize(472, 191);
    title_ = place<ThemedLabel>(this, "titleLabel", {24, 24, 400, 24});
    title_->setTextPixelSize(18);
    titleEditor_ = new ZrbMultiLineTextEdit(this);
    titleEditor_->hide();
    content_ = place<HtmlLabel>(this, "contentLabel", {24, 60, 400, 20});
    content_->setWordWrap(true);
    ok_ = place<TextPushButton>(this, "okBtn", {24, 128, 136, 32});
    ok_->setFocusPolicy(Qt::ClickFocus);
    cancel_ = place<TextPushButton>(this, "cancelBtn", {312, 128, 136, 32});
    loading_ = place<QWidget>(this, "loadingWidget", {24, 90, 136, 32});
    spinner_ = place<SpinIconWidget>(loading_, "spinIconWidget", {86, 4, 24, 24});
    done_ = place<TextPushButton>(this, "doneBtn", {168, 128, 136, 32});
    loading_->setStyleSheet(QStringLiteral("QWidget#%1{background-color:%2;border:1px solid %3;border-radius:4px;}")
                                .arg(loading_->objectName(), cssRgba(themeColor(kFillBrandAlpha204)),
                                     cssRgba(themeColor(kBorderWhiteAlpha20))));
    loading_->hide();
    checkBox_ = new SvgIconCheckBox(this);
    checkBox_->setFixedSize(400, 16);
    connect(checkBox_, &QCheckBox::toggled, this, &TripleCommandBox::sigCheckBoxtoggled);
    checkBox_->hide();
    subContent_ = new HtmlLabel(this);
    subContent_->setObjectName(QStringLiteral("subContentLabel"));
    subContent_->setWordWrap(true);
    subContent_->hide();
}

void TripleCommandBox::setMessage(const QString& title, const QString& content, const QString& confirmText,
                                  const QString& doneText) {
    titleEmpty_ = title.isEmpty();
    contentEmpty_ = content.isEmpty();
    int y = 24;
    titleEditor_->hide();
    if (!titleEmpty_) {
        y = layoutBoxTitle(title, titleOptions_, titleFont(), titleTextWidth(), title_, titleEditor_) + 24;
    } else {
        title_->hide();
    }
    if (!contentEmpty_) {
        contentText_ = content;
        content_->setFixedWidth(400);
        content_->setText(messageParagraph(kTextBlackAlpha230, content));
        content_->adjustSize();
        content_->move(content_->x(), titleEmpty_ ? y : y + 12);
        content_->show();
        y = content_->y() + content_->height();
    } else {
        content_->hide();
    }
    if (!subContentText_.isEmpty()) {
        subContent_->setFixedWidth(400);
        const QString paragraph = plainSubContent_ ? escapedParagraphText(subContentText_) : subContentText_;
        subContent_->setText(messageParagraph(kTextBlackAlpha230, paragraph));
        subContent_->adjustSize();
        subContent_->move(content_->x(), y + 12);
        subContent_->show();
        y += 12 + subContent_->height();
    } else {
        subContent_->hide();
    }
    if (checkBoxVisible_) {
        checkBox_->move(content_->x(), y + 12);
        y += 12 + checkBox_->height();
    }
    setFixedSize(472, y + 104);
    for (TextPushButton* button : {ok_, cancel_, done_}) button->move(button->x(), y + 48);
    ok_->setButtonType(TextPushButton::kPrimary);
    ok_->setText(confirmText);
    ok_->setEnabled(true);
    cancel_->setButtonType(TextPushButton::kSecondary);
    cancel_->setText(kit_texts::cancel());
    cancel_->setEnabled(true);
    done_->setButtonType(TextPushButton::kSecondary);
    done_->setText(doneText);
    done_->setEnabled(true);
    connect(ok_, &QPushButton::clicked, this, &TripleCommandBox::onOkClicked, Qt::UniqueConnection);
    connect(done_, &QPushButton::clicked, this, &TripleCommandBox::onDoneClicked, Qt::UniqueConnection);
    connect(cancel_, &QPushButton::clicked, this, &TripleCommandBox::onCancelClicked, Qt::UniqueConnection);
}

void TripleCommandBox::setPlainMessage(const QString& title, const QString& content, const QString& confirmText,
                                       const QString& doneText) {
    title_->setTextFormat(Qt::PlainText);
    plainSubContent_ = true;
    setMessage(title, escapedParagraphText(content), confirmText, doneText);
}

void TripleCommandBox::setCheckBoxVisible(bool visible) {
    checkBoxVisible_ = visible;
    checkBox_->setVisible(visible);
}

void TripleCommandBox::setCheckBoxText(const QString& text) { checkBox_->setText(text); }

QFont TripleCommandBox::titleFont() {
    static QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(18);
    font.setWeight(QFont::Normal);
    return font;
}

void TripleCommandBox::onOkClicked() {
    if (loadingOnConfirm_) {
        enterLoadingState();
        emit sigConfirmClicked();
        return;
    }
    const bool close = closeOnButton_;
    emit sigConfirmClicked();
    if (close) emit sigCloseWindow();
}

void TripleCommandBox::onDoneClicked() {
    emit sigDoneClicked();
    if (closeOnButton_) emit sigCloseWindow();
}

void TripleCommandBox::onCancelClicked() {
    emit sigCancelClicked();
    if (closeOnButton_) emit sigCloseWindow();
}

void TripleCommandBox::enterLoadingState() {
    if (!titleEmpty_) title_->setTextColor(kTextBlackAlpha115);
    if (!contentEmpty_) content_->setText(messageParagraph(kTextBlackAlpha89, contentText_));
    ok_->hide();
    cancel_->setEnabled(false);
    spinner_->setFixedSize(24, 24);
    spinner_->setImageName(QStringLiteral("device/devicelist/offline_loading"));
    spinner_->setSpinning(true);
    loading_->move(ok_->pos());
    loading_->show();
}

}  // namespace ui_kit
