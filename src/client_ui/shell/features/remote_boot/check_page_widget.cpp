#include "client_ui/shell/features/remote_boot/check_page_widget.h"

#include <QPropertyAnimation>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_boot/check_list_page.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/widget_fade.h"
#include "shared/business/environment/environment.h"

namespace client_ui::remote_boot {
namespace {

void fadeInWidget(QWidget* widget) {
    widget->show();
    ui_kit::makeFadeAnimation(widget, 0.0, 1.0, 100, widget)->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

CheckPageWidget::CheckPageWidget(QWidget* parent) : QWidget(parent) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("CheckPageWidgetClass"));
    resize(640, 392);
    title_ = new ui_kit::ThemedLabel(this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setGeometry(40, 0, 560, 36);
    title_->setTextPixelSize(24);
    title_->setFontWeight(700);
    if (shared::environment::isGlobalLanguage()) title_->setTextColor(client::theme::kTextDeepPrimary);
    title_->setPlainText(ui_text::kCheckNetworkAdapterStatus);
    list_ = new CheckListPage(this);
    list_->setObjectName(QStringLiteral("checkListPage"));
    list_->setGeometry(0, 56, 640, 336);
    overlayIcon_ = new ui_kit::SpinIconWidget(this);
    overlayIcon_->setObjectName(QStringLiteral("loadingIcon"));
    overlayIcon_->setGeometry(302, 154, 36, 36);
    overlayIcon_->setImageName(QStringLiteral("device/alldevice/spin_loading"));
    overlayIcon_->setSpinning(false);
    overlayLabel_ = new ui_kit::ThemedLabel(this);
    overlayLabel_->setObjectName(QStringLiteral("loadingLabel"));
    overlayLabel_->setGeometry(250, 204, 140, 32);
    overlayLabel_->setTextPixelSize(12);
    overlayLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The overlay waits on the whole page, not on a count: the checking
    // text without its percentage.
    overlayLabel_->setPlainText(ui_text::kChecking1.section(QChar(0xFF08), 0, 0).trimmed());
    connect(list_, &CheckListPage::sigNextBtnClicked, this, &CheckPageWidget::sigNextBtnClicked);
    connect(list_, &CheckListPage::sigReferTutorial, this, &CheckPageWidget::sigReferTutorial);
    connect(list_, &CheckListPage::sigReTestBtnClicked, this, &CheckPageWidget::onReTestBtnClicked);
    connect(list_, &CheckListPage::sigOneClickAutoActivate, this, &CheckPageWidget::onOneClickAutoActivate);
    setOverlayVisible(false);
}

void CheckPageWidget::setOverlayVisible(bool visible) {
    overlayIcon_->setVisible(visible);
    overlayLabel_->setVisible(visible);
    ui_kit::setVisibleProperty(overlayIcon_, visible);
    ui_kit::setVisibleProperty(overlayLabel_, visible);
    overlayIcon_->setSpinning(visible);
}

void CheckPageWidget::showChecking(bool withOverlay) {
    list_->show();
    list_->startChecking();
    setOverlayVisible(withOverlay);
}

void CheckPageWidget::showCheckResult(const client_core::remote_boot::RemoteBootCheckResult& result) {
    const bool overlayWasShown = ui_kit::visibleProperty(overlayIcon_);
    setOverlayVisible(false);
    list_->showResult(result);
    if (overlayWasShown) fadeInWidget(list_);
}

}  // namespace client_ui::remote_boot
