#include "client_ui/uikit/boxes/message_boxes.h"

#include "client_ui/uikit/boxes/kit_texts.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/controls/svg_icon_check_box.h"
#include "client_ui/uikit/labels/html_label.h"
#include "client_ui/uikit/labels/png_label.h"
#include "client_ui/uikit/theme/text_style.h"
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

}  // namespace

QString messageParagraph(ThemeColorToken color, const QString& content) {
    return QStringLiteral("<p style='%1'>%2</p>")
        .arg(buildTextStyle(color, 14, 20, 0, QStringLiteral("width:100%")), content);
}

CommandMessageBox::CommandMessageBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CommandMessageBox"));
    resize(448, 184);
    title_ = place<ThemedLabel>(this, "titleLabel", {24, 24, 400, 24});
    title_->setTextPixelSize(18);
    titleEditor_ = new ZrbMultiLineTextEdit(this);
    titleEditor_->hide();
    content_ = place<HtmlLabel>(this, "contentLabel", {24, 60, 400, 20});
    content_->setWordWrap(true);
    ok_ = place<TextPushButton>(this, "okBtn", {24, 128, 196, 32});
    ok_->setFocusPolicy(Qt::ClickFocus);
    cancel_ = place<TextPushButton>(this, "cancelBtn", {228, 128, 196, 32});
    loading_ = place<QWidget>(this, "loadingWidget", {24, 90, 196, 32});
    spinner_ = place<SpinIconWidget>(loading_, "spinIconWidget", {86, 4, 24, 24});

    loading_->setStyleSheet(
        QStringLiteral("QWidget#%1{background-color:%2;border:1px solid %3;border-radius:4px;}")
            .arg(loading_->objectName(), themeColorCss(kFillBrandAlpha204), themeColorCss(kBorderWhiteAlpha20)));
    loading_->hide();
    setFixedSize(448, 184);
    icon_ = place<SvgLabel>(this, "iconLabel", {24, 24, 36, 36});
    icon_->hide();
    pngIcon_ = place<PngLabel>(this, "pngIconLabel", {24, 24, 36, 36});
    pngIcon_->hide();
    checkBox_ = new SvgIconCheckBox(this);
    checkBox_->setFixedSize(400, 16);
    checkBox_->hide();
}

void CommandMessageBox::setContentText(ThemeColorToken color) {
    content_->setText(messageParagraph(color, contentText_));
}

void CommandMessageBox::setMessage(const QString& title, const QString& content, const QString& confirmText,
                                   int contentWidth) {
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
        if (!titleEmpty_) y += 12;
        content_->setFixedWidth(contentWidth);
        setContentText(kTextBlackAlpha230);
        content_->adjustSize();
        content_->move(content_->x(), y);
        content_->show();
        y += content_->height();
    } else {
        content_->hide();
    }
    if (checkBoxVisible_) {
        checkBox_->move(content_->x(), y + 12);
        y += checkBox_->height() + 12;
    }
    setFixedSize(448, y + 104);
    ok_->move(ok_->x(), y + 48);
    cancel_->move(cancel_->x(), y + 48);
    if (!confirmText.isEmpty()) {
        ok_->setButtonType(TextPushButton::kPrimary);
        ok_->setText(QString(confirmText).replace(QLatin1Char('&'), QLatin1String("&&")));  // no shortcut mark
        ok_->setEnabled(true);
        ok_->show();
    } else {
        ok_->hide();
    }
    cancel_->setButtonType(TextPushButton::kSecondary);
    cancel_->setText(kit_texts::cancel());
    cancel_->setEnabled(true);
    // Once per box: a second call must not deliver every click twice.
    connect(ok_, &QPushButton::clicked, this, &CommandMessageBox::onOkClicked, Qt::UniqueConnection);
    connect(cancel_, &QPushButton::clicked, this, &CommandMessageBox::onCancelClicked, Qt::UniqueConnection);
}

void CommandMessageBox::setPlainMessage(const QString& title, const QString& content, const QString& confirmText,
                                        int contentWidth) {
    title_->setTextFormat(Qt::PlainText);
    QString escaped = content.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    setMessage(title, escaped, confirmText, contentWidth);
}

void CommandMessageBox::setCancelText(const QString& text) {
    if (!text.isEmpty()) {
        cancel_->setText(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
        return;
    }
    cancel_->hide();
    ok_->move(cancel_->pos());
}

void CommandMessageBox::setIcon(const QString& name) { icon_->changeSvg(name); }

void CommandMessageBox::setPngIcon(const QString& name) { pngIcon_->setImage(name); }

void CommandMessageBox::moveTextsForIcon(bool visible) {
    const int x = visible ? 76 : 24;
    title_->move(x, title_->y());
    content_->move(x, content_->y());
}

void CommandMessageBox::showIcon(bool visible, bool png) {
    pngIconChosen_ = png;
    icon_->setVisible(visible && !png);
    pngIcon_->setVisible(visible && png);
    moveTextsForIcon(visible);
}

void CommandMessageBox::setIconSpace(bool space) { moveTextsForIcon(space); }

void CommandMessageBox::adjustContent(int contentShift, int heightIncrease) {
    content_->move(content_->x(), content_->y() + contentShift);
    setFixedSize(448, height() + heightIncrease);
    ok_->move(ok_->x(), height() - 56);
    cancel_->move(cancel_->x(), height() - 56);
}

void CommandMessageBox::setCheckBoxVisible(bool visible) {
    checkBoxVisible_ = visible;
    checkBox_->setVisible(visible);
}

void CommandMessageBox::setCheckBoxText(const QString& text) { checkBox_->setText(text); }

bool CommandMessageBox::isCheckBoxChecked() const { return checkBox_ != nullptr && checkBox_->isChecked(); }

QFont CommandMessageBox::titleFont() {
    static QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(18);
    font.setWeight(QFont::Normal);
    return font;
}

void CommandMessageBox::onOkClicked() {
    if (loadingOnConfirm_) {
        enterLoadingState();
        emit sigConfirmClicked();
        return;
    }
    const bool close = closeOnButton_;
    emit sigConfirmClicked();
    if (close) emit sigCloseWindow();
}

void CommandMessageBox::onCancelClicked() {
    emit sigCancelClicked();
    if (closeOnButton_) emit sigCloseWindow();
}

void CommandMessageBox::enterLoadingState() {
    if (!titleEmpty_) title_->setTextColor(kTextBlackAlpha115);
    if (!contentEmpty_) setContentText(kTextBlackAlpha89);
    ok_->hide();
    cancel_->setEnabled(false);
    spinner_->setFixedSize(24, 24);
    spinner_->setImageName(QStringLiteral("device/devicelist/offline_loading"));
    spinner_->setSpinning(true);
    loading_->move(ok_->pos());
    loading_->show();
}

ErrorMessageBox::ErrorMessageBox(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ErrorMessageBox"));
    resize(448, 170);
    content_ = place<HtmlLabel>(this, "contentLabel", {76, 56, 348, 20});
    content_->setWordWrap(true);
    title_ = place<ThemedLabel>(this, "titleLabel", {76, 24, 348, 24});
    title_->setTextPixelSize(18);
    button_ = place<TextPushButton>(this, "cancelBtn", {228, 114, 196, 32});
    icon_ = place<SvgLabel>(this, "iconLabel", {24, 24, 36, 36});
    connect(button_, &QPushButton::clicked, this, &ErrorMessageBox::onCancelClicked);
    icon_->setSvg(QStringLiteral("device/alldevice/error_icon"), false, QMargins());
    title_->setText(kit_texts::operationFailed());
    content_->setText(kit_texts::checkNetworkAndRetry());
    button_->setButtonType(TextPushButton::kSecondary);
    button_->setText(kit_texts::gotIt());
    button_->setEnabled(true);
}

void ErrorMessageBox::setMessage(const QString& title, const QString& content) {
    int y = 24;
    const bool hasTitle = !title.isEmpty();
    if (hasTitle) {
        title_->setText(title);
        title_->show();
        y = title_->height() + 24;
    } else {
        title_->hide();
    }
    bool singleLine = true;
    if (!content.isEmpty()) {
        content_->setFixedWidth(348);
        content_->setText(messageParagraph(kTextBlackAlpha230, content));
        content_->adjustSize();
        singleLine = content_->height() <= 20;
        const int top = hasTitle ? y + 8 : (singleLine ? 32 : 24);
        content_->move(content_->x(), top);
        content_->show();
        y = top + content_->height();
    } else {
        content_->hide();
    }
    const int gap = !hasTitle && !content.isEmpty() && singleLine ? 32 : 24;
    setFixedSize(448, y + gap + 80);
    button_->move(button_->x(), y + gap + 24);
}

void ErrorMessageBox::setPlainMessage(const QString& title, const QString& content) {
    title_->setTextFormat(Qt::PlainText);
    QString escaped = content.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    setMessage(title, escaped);
}

void ErrorMessageBox::setButtonText(const QString& text) { button_->setText(text); }

}  // namespace ui_kit
