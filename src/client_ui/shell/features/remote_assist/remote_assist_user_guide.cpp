#include "client_ui/shell/features/remote_assist/remote_assist_user_guide.h"

#include <QPainter>
#include <QPointF>
#include <QVBoxLayout>

#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "utils/log/log_line.h"

namespace client_ui::remote_assist {

RemoteAssistUserGuide::RemoteAssistUserGuide(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RemoteAssistUserGuide"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(352, 143);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 25, 32, 40);
    tips_ = new ui_kit::ThemedLabel(this);
    tips_->setObjectName(QStringLiteral("guideTipsLabel"));
    tips_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tips_->setWordWrap(true);
    tips_->setFixedWidth(296);
    tips_->setTextColor(client::theme::kTextBlackAlpha230);
    tips_->setTextPixelSize(14);
    tips_->setFontWeight(400);
    nextBtn_ = new ui_kit::TextPushButton(this);
    nextBtn_->setObjectName(QStringLiteral("guideNextBtn"));
    nextBtn_->setButtonType(ui_kit::TextPushButton::kSecondary);
    nextBtn_->setTextPixelSize(14);
    nextBtn_->setFixedSize(144, 28);
    layout->addWidget(tips_);
    layout->addWidget(nextBtn_, 0, Qt::AlignRight);
    connect(nextBtn_, &QPushButton::clicked, this, &RemoteAssistUserGuide::onNextButtonClicked);
}

void RemoteAssistUserGuide::addStep(const RemoteAssistGuideStep& step) { steps_.append(step); }

void RemoteAssistUserGuide::startAt(int index) {
    if (steps_.isEmpty()) return;
    current_ = index >= 0 && index < steps_.size() ? index : 0;
    applyStep(false);
}

void RemoteAssistUserGuide::applyStep(bool warnOnMissingImage) {
    const RemoteAssistGuideStep& step = steps_.at(current_);
    setFixedSize(step.size);
    move(step.position);
    nextBtn_->setText(step.buttonText);
    tips_->setText(step.tipsText);
    image_ = step.imagePath.isEmpty() ? QPixmap() : QPixmap(step.imagePath);
    if (warnOnMissingImage && image_.isNull()) {
        ORVO_LOG_WARN("Client.Assist") << "remote_assist_guide_image_load result=failed";
    }
    update();
    show();
    raise();
}

QPoint RemoteAssistUserGuide::nextButtonPoint() const {
    return nextBtn_->mapToGlobal(nextBtn_->rect().center());
}

void RemoteAssistUserGuide::onNextButtonClicked() {
    Q_EMIT guideStepChanged(current_);
    if (current_ >= 0 && current_ < steps_.size() - 1) {
        ++current_;
        applyStep(true);
        ORVO_LOG_INFO("Client.Assist") << "remote_assist_guide result=shown step=" << current_;
        return;
    }
    Q_EMIT guideFinished();
    close();
}

void RemoteAssistUserGuide::paintEvent(QPaintEvent*) {
    // Where the step's button is painted on the screen, in the screen's own
    // pixels (Qt's may be scaled), each time that changes: the page may still
    // be laid out after the step shows.
    const QPoint next = (QPointF(nextButtonPoint()) * devicePixelRatioF()).toPoint();
    if (current_ != loggedStep_ || next != loggedButton_) {
        loggedStep_ = current_;
        loggedButton_ = next;
        ORVO_LOG_INFO("Client.Assist") << "remote_assist_guide_button step=" << current_ << " at=" << next.x()
                                       << "," << next.y();
    }
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), image_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace client_ui::remote_assist
