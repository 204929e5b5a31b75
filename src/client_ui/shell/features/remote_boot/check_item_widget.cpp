#include "client_ui/shell/features/remote_boot/check_item_widget.h"

#include <algorithm>

#include "client_core/remote_boot/presenter/remote_boot_setup_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_boot/remote_boot_resources.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "shared/business/environment/environment.h"

namespace client_ui::remote_boot {
namespace {

constexpr int kRowWidth = 560;
constexpr int kTitleRowHeight = 72;
constexpr int kLabelWithButtonWidth = 356;

QString settingText(int settingType) {
    switch (settingType) {
        case 1:
            return ui_text::kMagicPacketWakeUpStatus;
        case 2:
            return ui_text::kThisComputerStateIsAllowedToBe;
        case 3:
            return ui_text::kTheDeviceIsInAStateOf;
        default:
            return QString();
    }
}

QString rowText(int textKind, int disabledCount) {
    switch (textKind) {
        case 0:
            return ui_text::kChecking1.arg(1);
        case 1:
            return ui_text::kAutomaticallyEnablingSettings;
        case 2:
            return ui_text::kSoftwareSetupIsCompleteWakeFromShutdown;
        case 3:
            return ui_text::kThereIs1SettingThatIsNot.arg(disabledCount);
        case 4:
            return ui_text::kThereIs1SettingThatIsNot2.arg(disabledCount);
        case 5:
            return settingText(3);
        case 6:
            return settingText(1);
        case 7:
            return settingText(2);
        default:
            return QString();
    }
}

}  // namespace

CheckItemWidget::CheckItemWidget(QWidget* parent)
    : QWidget(parent), wideButtons_(shared::environment::isGlobalLanguage()) {
    ensureRemoteBootResources();
    if (objectName().isEmpty()) setObjectName(QStringLiteral("CheckItemWidgetClass"));
    resize(kRowWidth, 52);
    label_ = new ui_kit::ThemedLabel(this);
    label_->setObjectName(QStringLiteral("textLabel"));
    label_->setGeometry(64, 15, kLabelWithButtonWidth, 22);
    label_->setFixedWidth(kLabelWithButtonWidth);
    label_->setWordWrap(true);
    loading_ = new ui_kit::SpinIconWidget(this);
    loading_->setObjectName(QStringLiteral("loadingIcon"));
    loading_->setGeometry(40, 16, 20, 20);
    state_ = new ui_kit::SvgLabel(this);
    state_->setObjectName(QStringLiteral("stateIcon"));
    state_->setGeometry(40, 16, 20, 20);
    command_ = new ui_kit::TextPushButton(this);
    command_->setObjectName(QStringLiteral("commandBtn"));
    command_->setButtonType(ui_kit::TextPushButton::kSecondary);
    command_->setTextPixelSize(12);
    command_->setGeometry(448, 14, wideButtons_ ? 96 : 72, 24);
    connect(command_, &QPushButton::clicked, this, &CheckItemWidget::onCommandBtnClicked);
}

void CheckItemWidget::setup(bool isSettingRow, int settingType) {
    isSettingRow_ = isSettingRow;
    settingType_ = settingType;
    if (isSettingRow_) {
        command_->hide();
        setLabelText(settingText(settingType_), kLabelWithButtonWidth);
        command_->setText(ui_text::kViewTutorial);
        command_->setFixedWidth(wideButtons_ ? 96 : 72);
    } else {
        setFixedSize(kRowWidth, kTitleRowHeight);
        loading_->setGeometry(16, 20, 32, 32);
        state_->setGeometry(16, 20, 32, 32);
        command_->setText(ui_text::kOneClickActivation);
        const int buttonWidth = wideButtons_ ? 128 : 96;
        command_->setFixedWidth(buttonWidth);
        command_->move(width() - (wideButtons_ ? 144 : 112), 24);
    }
    // The check's own turning picture.
    loading_->setImageName(QStringLiteral("remote_boot/check_loading"));
    loading_->setSpinning(false);
    loading_->hide();
    state_->setSvgList({QStringLiteral("remote_boot/check_pass"), QStringLiteral("remote_boot/check_failed")});
}

void CheckItemWidget::setLabelText(const QString& text, int labelWidth) {
    label_->setFixedWidth(labelWidth);
    label_->setPlainText(text);
    label_->adjustSize();
    label_->move(isSettingRow_ ? 64 : 60, std::max(0, (height() - label_->height()) / 2));
}

void CheckItemWidget::startChecking() {
    if (!isSettingRow_) setLabelText(ui_text::kChecking1.arg(1), width() - 80);
    command_->hide();
    state_->hide();
    loading_->show();
    loading_->setSpinning(true);
}

void CheckItemWidget::setProgress(int percent) {
    if (isSettingRow_) return;
    setLabelText(ui_text::kChecking1.arg(percent), label_->width());
}

void CheckItemWidget::applyState(const client_core::remote_boot::RemoteBootCheckItem& item, int disabledCount) {
    setLabelText(rowText(item.textKind, disabledCount), item.actionVisible ? kLabelWithButtonWidth : width() - 80);
    command_->setVisible(item.actionVisible);
    loading_->setSpinning(item.loading);
    loading_->setVisible(item.loading);
    state_->setVisible(!item.loading);
    if (!item.loading) state_->showSvgAt(item.passed ? 0 : 1);
}

void CheckItemWidget::onCommandBtnClicked() {
    if (isSettingRow_) {
        Q_EMIT sigReferTutorial(settingType_);
    } else {
        Q_EMIT sigOnClickAutoActivate();
    }
}

}  // namespace client_ui::remote_boot
