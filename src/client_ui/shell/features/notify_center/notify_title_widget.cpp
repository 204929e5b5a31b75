#include "client_ui/shell/features/notify_center/notify_title_widget.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_center_policy.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"

namespace client_ui::notify_center {
namespace {

QString cardTitle() {
    const INotifyCenterPolicy* policy = NotifyBoxManager::instance()->policy();
    return policy != nullptr ? policy->appTitle() : ui_text::kKerrowin;
}

}  // namespace

NotifyTitleWidget::NotifyTitleWidget(QWidget* parent)
    : QWidget(parent),
      icon_(new ui_kit::SvgLabel(this)),
      title_(new ui_kit::ThemedLabel(cardTitle(), this)),
      close_(new ui_kit::SvgPushButton(this)) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(364, 44);

    icon_->setFixedSize(18, 18);
    icon_->setSvg(QStringLiteral("common/ic_simple_log"));
    icon_->move(16, 13);

    ui_kit::applyLabelTextStyle(title_, client::theme::ThemeColorToken::kTextBlackAlpha230, 12, 400);
    title_->setGeometry(40, 8, 220, 28);

    close_->setFixedSize(24, 24);
    close_->setIconPrefix(QStringLiteral("notify_center/notify_close"), true);
    close_->move(328, 10);
    connect(close_, &ui_kit::SvgPushButton::btnClicked, this, &NotifyTitleWidget::sigCloseWindow);
}

}  // namespace client_ui::notify_center
