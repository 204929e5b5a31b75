#include "client_ui/shell/features/device_manager/function_leaf_item.h"

#include "client_ui/shell/support/common/text_measure.h"
#include "client_ui/uikit/buttons/circular_arrow_button.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(device_manager);

namespace client_ui::device_manager {

FunctionLeafItem::FunctionLeafItem(QWidget* parent) : PanelLeafItem(parent) {
    UI_KIT_REGISTER_RESOURCES(device_manager);
    setObjectName(QStringLiteral("FunctionLeafItem"));
    setCursor(Qt::PointingHandCursor);
    // A header opens or folds its section; it is never the selected row.
    setAnimated(false);
    icon_ = new ui_kit::SvgLabel(this);
    icon_->setObjectName(QStringLiteral("iconLabel"));
    icon_->setGeometry(16, 8, 20, 20);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The kit's label: 14 px, normal weight, the dark text ink.
    text_ = new ui_kit::SingleLineOpticallyAlignedLabel(this);
    text_->setObjectName(QStringLiteral("textLabel"));
    text_->setTextFormat(Qt::PlainText);
    text_->setGeometry(44, 8, 156, 20);
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrow_ = new ui_kit::CircularArrowButton(this);
    arrow_->setObjectName(QStringLiteral("arrowBtn"));
    arrow_->setArrowImage(QStringLiteral("icon_chevron.svg"), 1);
    arrow_->setGeometry(202, 4, 28, 28);
    // A click anywhere on the header, the arrow included, is the header's.
    arrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FunctionLeafItem::setContent(const QString& text, const QString& iconName, bool arrowVisible) {
    text_->setText(common::elideTextForFont(text, text_->width(), 14, Qt::ElideMiddle, QFont::Normal));
    icon_->changeSvg(QStringLiteral("device/devicelist/") + iconName);
    arrow_->setVisible(arrowVisible);
}

QString FunctionLeafItem::text() const { return text_->text(); }

void FunctionLeafItem::setArrowState(int state) {
    if (arrow_->state() != state) arrow_->setState(state);
}

int FunctionLeafItem::arrowState() const { return arrow_->state(); }

}  // namespace client_ui::device_manager
