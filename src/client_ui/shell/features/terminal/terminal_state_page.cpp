#include "client_ui/shell/features/terminal/terminal_state_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/terminal/terminal_widgets.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"

namespace client_ui::terminal {

using namespace client::theme;

TerminalStatePage::TerminalStatePage(QWidget* parent) : QWidget(parent) {
    initTerminalResources();
    setObjectName(QStringLiteral("terminalStatePage"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 0, 20, 48);
    page->setSpacing(0);
    auto* container = new QWidget(this);
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    auto* textBlock = new QWidget(container);
    textLayout_ = new QVBoxLayout(textBlock);
    textLayout_->setContentsMargins(0, 0, 0, 0);
    textLayout_->setSpacing(12);
    iconBox_ = new QWidget(textBlock);
    iconBox_->setObjectName(QStringLiteral("terminalStateIcon"));
    auto* iconLayout = new QVBoxLayout(iconBox_);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->setAlignment(Qt::AlignCenter);
    spinner_ = new ui_kit::SpinIconWidget(iconBox_);
    spinner_->setFixedSize(36, 36);
    spinner_->setIconSize(QSize(36, 36));
    spinner_->setImageName(QStringLiteral("uikit/svg_label/icon36/loading"));  // SVG: not setImage (PNG)
    icon_ = new ui_kit::SvgLabel(iconBox_);
    icon_->hide();
    iconLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    iconLayout->addWidget(icon_, 0, Qt::AlignCenter);
    title_ = makeTerminalLabel(textBlock, QStringLiteral("terminalStateTitle"), kTextBlackAlpha230, 24, 700);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    body_ = makeTerminalLabel(textBlock, QStringLiteral("terminalStateBody"), kTextBlackAlpha154, 14, 400);
    body_->setAlignment(Qt::AlignCenter);
    body_->setWordWrap(true);
    body_->setFixedWidth(520);
    textLayout_->addWidget(iconBox_, 0, Qt::AlignHCenter);
    textLayout_->addWidget(title_);
    textLayout_->addWidget(body_, 0, Qt::AlignHCenter);
    primaryButton_ = new ui_kit::TextPushButton(container);
    primaryButton_->setObjectName(QStringLiteral("terminalPrimaryButton"));
    primaryButton_->setButtonType(ui_kit::TextPushButton::kPrimary);
    primaryButton_->setFixedSize(200, 32);
    column->addWidget(textBlock);
    column->addWidget(primaryButton_, 0, Qt::AlignHCenter);
    page->addStretch();
    page->addWidget(container, 0, Qt::AlignHCenter);
    page->addStretch();
    connect(primaryButton_, &QPushButton::clicked, this, [this] { Q_EMIT primaryActionRequested(); });
}

void TerminalStatePage::setIconSize(const QSize& size) { iconBox_->setFixedSize(size); }

void TerminalStatePage::showLoading(const QString& text) {
    textLayout_->setSpacing(8);
    setIconSize(QSize(36, 36));
    spinner_->show();
    spinner_->setSpinning(true);
    icon_->hide();
    title_->setTextColor(kTextBlackAlpha230);
    title_->setTextPixelSize(12);
    title_->setFontWeight(400);
    // One short line under the spinner: wrapped, it would break within the
    // spinner's narrow column.
    title_->setWordWrap(false);
    title_->setText(text);
    title_->show();
    body_->clear();
    body_->hide();
    primaryButton_->hide();
}

void TerminalStatePage::showState(const QString& title, const QString& body, const QString& buttonText,
                                  const QString& iconName, const QSize& iconSize, int titlePixelSize, int titleWeight) {
    textLayout_->setSpacing(12);
    setIconSize(iconSize);
    spinner_->setSpinning(false);
    spinner_->hide();
    icon_->setFixedSize(iconSize);
    if (!iconName.isEmpty()) icon_->changeSvg(iconName);
    icon_->setVisible(!iconName.isEmpty());
    title_->setTextColor(kTextBlackAlpha230);
    title_->setTextPixelSize(titlePixelSize);
    title_->setFontWeight(titleWeight);
    title_->setWordWrap(true);
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
    body_->setText(body);
    body_->setVisible(!body.isEmpty());
    primaryButton_->setText(buttonText);
    primaryButton_->setVisible(!buttonText.isEmpty());
}

TerminalTitleBar::TerminalTitleBar(QWidget* parent) : QWidget(parent) {
    initTerminalResources();
    setObjectName(QStringLiteral("terminalTitleBar"));
    setFixedHeight(48);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 0, 0);
    row->setSpacing(0);
    auto* title = makeTerminalLabel(this, QStringLiteral("terminalWindowTitle"), kTextBlackAlpha230, 12, 400);
    title->setText(ui_text::kTerminalManagementWindowTitle);
    minimizeButton_ = new ui_kit::SvgPushButton(this);
    minimizeButton_->setObjectName(QStringLiteral("terminalMinimizeButton"));
    minimizeButton_->setFixedSize(48, 48);
    minimizeButton_->setIconPrefix(QStringLiteral("common/message_box/message_box_mini"));
    minimizeButton_->setToolTipText(ui_text::kMinimize);
    closeButton_ = new ui_kit::SvgPushButton(this);
    closeButton_->setObjectName(QStringLiteral("terminalCloseButton"));
    closeButton_->setFixedSize(48, 48);
    closeButton_->setIconPrefix(QStringLiteral("terminal/top_bar_close"));
    closeButton_->setToolTipText(ui_text::kClose);
    row->addWidget(title);
    row->addStretch();
    row->addWidget(minimizeButton_);
    row->addWidget(closeButton_);
    connect(minimizeButton_, &ui_kit::SvgPushButton::btnClicked, this, [this] { Q_EMIT minimizeRequested(); });
    connect(closeButton_, &ui_kit::SvgPushButton::btnClicked, this, [this] { Q_EMIT closeRequested(); });
}

}  // namespace client_ui::terminal
