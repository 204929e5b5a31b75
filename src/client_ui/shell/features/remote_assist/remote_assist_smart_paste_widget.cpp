#include "client_ui/shell/features/remote_assist/remote_assist_smart_paste_widget.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QStackedLayout>

#include "client_core/homepage/remote_assist/presenter/remote_assist_page_view.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::remote_assist {
namespace {

using namespace client::theme;

constexpr int kDuration = 150;

ui_kit::ThemedLabel* makeLabel(QWidget* parent, const QString& text, int pixels, ThemeColorToken color) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setTextColor(color);
    label->setTextPixelSize(pixels);
    label->setFontWeight(400);
    label->setText(text);
    return label;
}

// "ab" + one "*" per further character; one or two characters unchanged.
QString maskCode(const QString& code) {
    if (code.size() <= 2) return code;
    return code.left(2) + QString(code.size() - 2, QLatin1Char('*'));
}

QPropertyAnimation* animation(QObject* target, const char* property, const QVariant& from, const QVariant& to) {
    auto* a = new QPropertyAnimation(target, property);
    a->setDuration(kDuration);
    a->setEasingCurve(QEasingCurve::OutCubic);
    a->setStartValue(from);
    a->setEndValue(to);
    return a;
}

}  // namespace

RemoteAssistSmartPasteWidget::RemoteAssistSmartPasteWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RemoteAssistSmartPasteWidget"));
    setFixedWidth(kWidth);
    setAttribute(Qt::WA_StyledBackground);
    stack_ = new QStackedLayout(this);
    stack_->setStackingMode(QStackedLayout::StackAll);
    stack_->setSizeConstraint(QLayout::SetNoConstraint);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    buildPanel();
    disabledLabel_ = makeLabel(this, ui_text::kClipboardDetectionIsOffReEnableIt, 12, kTextBlackAlpha154);
    disabledLabel_->setObjectName(QStringLiteral("smartPasteDisabledLabel"));
    disabledLabel_->setFixedHeight(20);
    panelOpacity_ = new QGraphicsOpacityEffect(panel_);
    panelOpacity_->setOpacity(0);
    panel_->setGraphicsEffect(panelOpacity_);
    disabledOpacity_ = new QGraphicsOpacityEffect(disabledLabel_);
    disabledOpacity_->setOpacity(0);
    disabledLabel_->setGraphicsEffect(disabledOpacity_);
    stack_->addWidget(panel_);
    stack_->addWidget(disabledLabel_);
    panel_->hide();
    disabledLabel_->hide();
    resize(kWidth, 0);
    hide();
}

void RemoteAssistSmartPasteWidget::buildPanel() {
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("smartPastePanel"));
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet(ui_kit::resolveThemeColorTokens(
        QStringLiteral("QWidget#smartPastePanel{background:@ThemeColor(kFillPaleBlue);border-radius:%1px;}").arg(4)));
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(4);

    auto* first = new QWidget(panel_);
    first->setFixedHeight(20);
    auto* firstRow = new QHBoxLayout(first);
    firstRow->setContentsMargins(0, 0, 0, 0);
    firstRow->setSpacing(8);
    auto* icon = new ui_kit::SvgLabel(first);
    icon->setFixedSize(20, 20);
    icon->setSvg(QStringLiteral("remote_assist/smart_paste_copy"));
    title_ = makeLabel(first, QString(), 14, kTextBlackAlpha230);
    title_->setObjectName(QStringLiteral("smartPasteTitleLabel"));
    title_->setFixedHeight(20);
    replaceBtn_ = new ui_kit::CustomPushButton(first);
    replaceBtn_->setObjectName(QStringLiteral("smartPasteReplaceBtn"));
    replaceBtn_->setTextPixelSize(14);
    replaceBtn_->setText(ui_text::kReplaceAndUse);
    disableBtn_ = new ui_kit::CustomPushButton(first);
    disableBtn_->setObjectName(QStringLiteral("smartPasteDisableBtn"));
    disableBtn_->setTextPixelSize(14);
    disableBtn_->setText(ui_text::kTurnOffAutomaticDetection);
    firstRow->addWidget(icon);
    firstRow->addWidget(title_);
    firstRow->addWidget(replaceBtn_);
    firstRow->addStretch();
    firstRow->addWidget(disableBtn_);
    connect(replaceBtn_, &QPushButton::clicked, this, &RemoteAssistSmartPasteWidget::replaceRequested);
    connect(disableBtn_, &QPushButton::clicked, this, &RemoteAssistSmartPasteWidget::disableRequested);

    codeRow_ = new QWidget(panel_);
    codeRow_->setObjectName(QStringLiteral("smartPasteCodeRow"));
    codeRow_->setFixedHeight(16);
    auto* codeRow = new QHBoxLayout(codeRow_);
    codeRow->setContentsMargins(0, 0, 0, 0);
    codeRow->setSpacing(4);
    codeRow->addWidget(makeLabel(codeRow_, ui_text::kVerificationCodeDetected, 12, kTextBlackAlpha154));
    code_ = makeLabel(codeRow_, QString(), 12, kTextBrand);
    code_->setObjectName(QStringLiteral("smartPasteCodeLabel"));
    codeRow->addWidget(code_);
    codeRow->addWidget(makeLabel(codeRow_, ui_text::kUseAutomaticallyWhenConnecting, 12, kTextBlackAlpha154));
    codeRow->addStretch();

    layout->addWidget(first);
    layout->addWidget(codeRow_);
}

void RemoteAssistSmartPasteWidget::showSmartPaste(
    const client_core::remote_assist::RemoteAssistSmartPasteCardData& data) {
    const int previous = mode_;
    mode_ = data.state;
    if (mode_ == 3) {
        showDisabledMode();
    } else if (mode_ == 1 || mode_ == 2) {
        showFoundMode(data);
    } else {
        showHiddenMode(previous);
    }
}

void RemoteAssistSmartPasteWidget::showDisabledMode() {
    stack_->setCurrentWidget(disabledLabel_);
    targetHeight_ = 20;
    animate_ = shown_;
    if (!panel_->isVisible() || !isVisible()) {
        panel_->hide();
        resize(width(), 20);
    }
    disabledOpacity_->setOpacity(animate_ ? 0 : 1);
    disabledLabel_->show();
    show();
}

void RemoteAssistSmartPasteWidget::showHiddenMode(int previousMode) {
    animate_ = previousMode != 3 && panel_->isVisible() && isVisible();
    targetHeight_ = 0;
    disabledLabel_->hide();
    if (animate_) return;  // the transition closes the card
    applyFinalState();
}

void RemoteAssistSmartPasteWidget::showFoundMode(
    const client_core::remote_assist::RemoteAssistSmartPasteCardData& data) {
    const bool found = mode_ == 2;
    const QString code = QString::fromStdString(data.verifyCode);
    const bool hasCode = !code.isEmpty();
    const bool showCodeRow = !found && hasCode;
    if (found) {
        title_->setText(hasCode ? ui_text::kAUsableDeviceIDAndVerificationCode : ui_text::kAUsableDeviceIDWasFound);
    } else {
        title_->setText(ui_text::kDeviceIDFilledFromClipboard);
    }
    code_->setText(hasCode ? maskCode(code) : QString());
    codeRow_->setVisible(showCodeRow);
    replaceBtn_->setVisible(found);
    stack_->setCurrentWidget(panel_);
    disabledLabel_->hide();
    targetHeight_ = showCodeRow ? 56 : 36;
    animate_ = true;
    shown_ = true;
    resize(width(), 0);
    panelOpacity_->setOpacity(0);
    panel_->show();
    show();
}

void RemoteAssistSmartPasteWidget::addTransitionAnimations(QParallelAnimationGroup* group) {
    const QRect from = geometry();
    group->addAnimation(animation(this, "geometry", from, QRect(from.left(), from.top(), from.width(), targetHeight_)));
    const bool panelMode = mode_ == 1 || mode_ == 2;
    group->addAnimation(animation(panelOpacity_, "opacity", panelOpacity_->opacity(), panelMode ? 1.0 : 0.0));
    group->addAnimation(animation(disabledOpacity_, "opacity", disabledOpacity_->opacity(), mode_ == 3 ? 1.0 : 0.0));
}

void RemoteAssistSmartPasteWidget::applyFinalState() {
    const bool panelMode = mode_ == 1 || mode_ == 2;
    resize(width(), targetHeight_);
    panelOpacity_->setOpacity(panelMode ? 1 : 0);
    disabledOpacity_->setOpacity(mode_ == 3 ? 1 : 0);
    panel_->setVisible(panelMode);
    disabledLabel_->setVisible(mode_ == 3);
    setVisible(panelMode || mode_ == 3);
}

QSize RemoteAssistSmartPasteWidget::sizeHint() const { return QSize(kWidth, targetHeight_); }

QString RemoteAssistSmartPasteWidget::titleText() const { return title_->text(); }

QString RemoteAssistSmartPasteWidget::codeText() const { return code_->text(); }

bool RemoteAssistSmartPasteWidget::isCodeRowShown() const { return !codeRow_->isHidden(); }

bool RemoteAssistSmartPasteWidget::isReplaceShown() const { return !replaceBtn_->isHidden(); }

}  // namespace client_ui::remote_assist
