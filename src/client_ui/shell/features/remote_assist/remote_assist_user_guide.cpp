#include "client_ui/shell/features/remote_assist/remote_assist_user_guide.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QVBoxLayout>

#include <algorithm>

#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::remote_assist {
namespace {

// The picture steps' text sits inside the picture's frame and shadow.
const QMargins kPictureMargins(28, 25, 32, 40);
// A painted bubble: its arrow takes a strip along its edge.
constexpr int kArrowLength = 8;
constexpr int kArrowHalfWidth = 7;
constexpr int kBubblePadding = 10;

QMargins bubbleMargins(Qt::Edge arrowEdge) {
    QMargins margins(kBubblePadding, kBubblePadding, kBubblePadding, kBubblePadding);
    if (arrowEdge == Qt::TopEdge)
        margins.setTop(margins.top() + kArrowLength);
    else
        margins.setLeft(margins.left() + kArrowLength);
    return margins;
}

}  // namespace

RemoteAssistUserGuide::RemoteAssistUserGuide(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RemoteAssistUserGuide"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(352, 143);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPictureMargins);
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
    nextBtn_->setText(step.buttonText);
    tips_->setText(step.tipsText);
    if (step.arrowAt >= 0) {
        // Sized from the text: the picture's fixed height would hold the
        // Chinese text only.
        const QMargins margins = bubbleMargins(step.arrowEdge);
        layout()->setContentsMargins(margins);
        const int textWidth = step.size.width() - margins.left() - margins.right();
        tips_->setFixedWidth(textWidth);
        tips_->ensurePolished();
        const int height = margins.top() + tips_->heightForWidth(textWidth) + layout()->spacing() +
                           nextBtn_->height() + margins.bottom();
        setFixedSize(step.size.width(), height);
        image_ = QPixmap();
    } else {
        layout()->setContentsMargins(kPictureMargins);
        tips_->setFixedWidth(296);
        setFixedSize(step.size);
        image_ = step.imagePath.isEmpty() ? QPixmap() : QPixmap(step.imagePath);
        if (warnOnMissingImage && image_.isNull()) {
            ORVO_LOG_WARN("Client.Assist") << "remote_assist_guide_image_load result=failed";
        }
    }
    move(step.position);
    update();
    show();
    raise();
}

// Kept clear of the rounded corners.
int RemoteAssistUserGuide::arrowOffset() const {
    const RemoteAssistGuideStep& step = steps_.at(current_);
    const int length = step.arrowEdge == Qt::TopEdge ? width() : height();
    return std::clamp(step.arrowAt, kArrowHalfWidth + 4, length - kArrowHalfWidth - 5);
}

QPoint RemoteAssistUserGuide::arrowTip() const {
    if (current_ < 0 || steps_.at(current_).arrowAt < 0) return {};
    return pos() + (steps_.at(current_).arrowEdge == Qt::TopEdge ? QPoint(arrowOffset(), 0) : QPoint(0, arrowOffset()));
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
    QPainter painter(this);
    if (current_ >= 0 && steps_.at(current_).arrowAt >= 0) {
        paintBubble(&painter);
        return;
    }
    if (image_.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), image_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// A white bubble in the brand's border with its arrow; opaque, so that a
// desktop without a compositing manager shows it whole.
void RemoteAssistUserGuide::paintBubble(QPainter* painter) const {
    const bool top = steps_.at(current_).arrowEdge == Qt::TopEdge;
    const int at = arrowOffset();
    const QRectF body = QRectF(rect()).adjusted(top ? 0.5 : kArrowLength + 0.5, top ? kArrowLength + 0.5 : 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(body, 6, 6);
    QPainterPath arrow;
    if (top) {
        arrow.moveTo(at - kArrowHalfWidth, body.top() + 1);
        arrow.lineTo(at, 0.5);
        arrow.lineTo(at + kArrowHalfWidth, body.top() + 1);
    } else {
        arrow.moveTo(body.left() + 1, at - kArrowHalfWidth);
        arrow.lineTo(0.5, at);
        arrow.lineTo(body.left() + 1, at + kArrowHalfWidth);
    }
    arrow.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(ui_kit::themeColor(client::theme::kBorderBrand), 1));
    painter->setBrush(ui_kit::themeColor(client::theme::kFillSolidWhite));
    painter->drawPath(outline.united(arrow));
}

}  // namespace client_ui::remote_assist
