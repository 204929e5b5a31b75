/*
 * Stacks a centred spinner, a step label and a stretch in one column, shows the first step at
 * once, and afterwards changes only the label's text or the spinning.
 */
#include "client_ui/shell/features/file_transfer/loading_widget/loading_widget.h"

#include <QBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/uikit/buttons/spin_icon_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "utils/log/log_line.h"

namespace client_ui::file_transfer {

LoadingWidget::LoadingWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LoadingWidgetClass"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 40);
    spinner_ = addCentredLoadingSpinner(layout, this, 52);
    step_ = new ui_kit::ThemedLabel(this);
    step_->setObjectName(QStringLiteral("labelStep1"));
    // The fixed vertical policy keeps the label at its own height and leaves spare space to the
    // stretch.
    step_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    step_->setMinimumHeight(28);
    step_->setTextPixelSize(12);
    step_->setAlignment(Qt::AlignCenter);
    layout->addWidget(step_);
    layout->addStretch(1);
    // Has to follow the creation of step_, which setStep writes to.
    setStep(0);
}

void LoadingWidget::setStep(int step) {
    switch (step) {
        case 0: step_->setText(ui_text::kConnectingToServer); break;
        case 1: step_->setText(ui_text::kSettingUpRemoteSession); break;
        case 2: step_->setText(ui_text::kSyncingConnectionInfo); break;
        // The label keeps its earlier text: in the sequence 2, 3, 4 the text of step 2 stays until
        // 4 arrives.
        case 3: ORVO_LOG_INFO("Client.Transfer") << "file_transfer_p2p_toast result=shown"; break;
        case 4: step_->setText(ui_text::kOptimizingRoute); break;
        default: break;
    }
}

// The label keeps its last text, and no method here starts the spinner again.
void LoadingWidget::stopLoading() { spinner_->setSpinning(false); }

}  // namespace client_ui::file_transfer
