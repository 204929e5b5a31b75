#include "client_ui/shell/features/file_transfer/element/table_list_loading_widget.h"

#include <QBoxLayout>
#include <QPainter>

#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::file_transfer {

TableListLoadingWidget::TableListLoadingWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TableListLoadingWidgetClass"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    spinner_ = addCentredLoadingSpinner(layout, this, 28);
    layout->addStretch(1);
}

void TableListLoadingWidget::stopLoading() { spinner_->setSpinning(false); }

void TableListLoadingWidget::onMainWindowResized(const QSize& new_size) {
    if (!isHidden()) resize(new_size);
}

void TableListLoadingWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(client::theme::kBorderWhiteAlpha153));
    painter.drawRect(rect());
}

}  // namespace client_ui::file_transfer
