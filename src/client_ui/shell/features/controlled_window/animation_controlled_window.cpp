#include "client_ui/shell/features/controlled_window/animation_controlled_window.h"

#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/notify_center.h"
#include "client_ui/uikit/utils/widget_fade.h"
#include "shared/reporting/reporting_runtime.h"

namespace client_ui::home {
namespace {

using client::theme::ThemeColorToken;

QPropertyAnimation* linearAnimation(QObject* target, const char* property, const QVariant& from, const QVariant& to,
                                    QObject* parent) {
    auto* animation = new QPropertyAnimation(target, property, parent);
    animation->setDuration(AnimationControlledWindow::kAnimationMs);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

// Tells the client's windows that this panel opens (0) or has closed (1).
constexpr int kPanelEvent = 10;

void broadcastPanel(int value, QObject* sender) {
    if (ui_kit::INotifyCenter* center = ui_kit::INotifyCenter::instance()) center->notify(kPanelEvent, value, sender);
}

}  // namespace

AnimationControlledWindow::AnimationControlledWindow(const QSize& size, QWidget* parent)
    : ui_kit::AnimationAnchorWidget(parent),
      headerColor_(ui_kit::themeColor(ThemeColorToken::kFillAnimationBlue)),
      cardColor_(ui_kit::themeColor(ThemeColorToken::kFillAnimationGray)) {
    setObjectName(QStringLiteral("AnimationControlledWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(size);
}

AnimationControlledWindow::~AnimationControlledWindow() {
    if (currentAnimation_) {
        disconnect(currentAnimation_, &QAbstractAnimation::finished, this,
                   &AnimationControlledWindow::onAnimationFinished);
        currentAnimation_->stop();
    }
}

void AnimationControlledWindow::setSessionInfo(const controlled_window::SessionInfo& info) {
    sessionInfo_ = info;
    if (infoView_) infoView_->setControllerInfo(info);
}

void AnimationControlledWindow::setSizeRatio(double ratio) {
    sizeRatio_ = ratio;
    update();
}

void AnimationControlledWindow::ensureInfoView() {
    if (infoView_) {
        infoView_->setControllerInfo(sessionInfo_);
        return;
    }
    infoView_ = new controlled_window::ControllerInfoView(sessionInfo_, this);
    connect(infoView_, &controlled_window::ControllerInfoView::sigCollapseWindow, this,
            &AnimationControlledWindow::onBtnCollapseClicked);
    connect(infoView_, &controlled_window::ControllerInfoView::disconnectRequested, this,
            &AnimationControlledWindow::disconnectRequested);
    infoView_->move(6, 0);
}

void AnimationControlledWindow::prepareExpandedPanel(bool restartTimer) {
    ui_kit::resetFade(this);
    sizeRatio_ = 1.0;
    currentType_ = Collapse;
    ensureInfoView();
    if (restartTimer) infoView_->restartDurationTimer();
    infoView_->setVisible(true);
}

QAbstractAnimation* AnimationControlledWindow::buildAnimation(ControlledAnimationType type) {
    switch (type) {
        case Show:
            prepareExpandedPanel(true);
            move(hiddenPos_);
            return linearAnimation(this, "pos", hiddenPos_, shownPos_, this);
        case Expand:
            ui_kit::resetFade(this);
            sizeRatio_ = 0.0;
            currentType_ = NoAnimation;
            if (infoView_) infoView_->hide();
            move(shownPos_);
            return linearAnimation(this, "sizeRatio", 0.0, 1.0, this);
        case Collapse:
            if (!isAnchorVisible(this)) return nullptr;
            prepareExpandedPanel(false);
            move(shownPos_);
            infoView_->hide();
            return linearAnimation(this, "sizeRatio", 1.0, 0.0, this);
        case Hide: {
            prepareExpandedPanel(true);
            move(shownPos_);
            auto* group = new QParallelAnimationGroup();
            group->addAnimation(linearAnimation(this, "pos", shownPos_, hiddenPos_, group));
            group->addAnimation(ui_kit::makeFadeAnimation(this, 1.0, 0.0, kAnimationMs, group));
            return group;
        }
        default:
            return nullptr;
    }
}

void AnimationControlledWindow::playAnimation(ControlledAnimationType type, bool immediate) {
    if (!immediate && animating_) {
        pendingAnimations_.append(type);
        return;
    }
    startAnimation(type);
}

bool AnimationControlledWindow::startAnimation(ControlledAnimationType type) {
    QAbstractAnimation* animation = buildAnimation(type);
    if (!animation) return false;
    if (type == Show || type == Expand) broadcastPanel(0, this);
    setVisible(true);
    animating_ = true;
    currentType_ = type;
    currentAnimation_ = animation;
    connect(animation, &QAbstractAnimation::finished, this, &AnimationControlledWindow::onAnimationFinished,
            Qt::QueuedConnection);
    Q_EMIT signalAnimationStarted(currentType_);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

void AnimationControlledWindow::onAnimationFinished() {
    const ControlledAnimationType finished = currentType_;
    if (!pendingAnimations_.isEmpty() && finished == Collapse && pendingAnimations_.last() == Hide) {
        currentType_ = CollapseAndHide;
        Q_EMIT signalAnimationFinished(CollapseAndHide);
        applyFinishedAnimation();
        pendingAnimations_.clear();
        animating_ = false;
        return;
    }
    Q_EMIT signalAnimationFinished(finished);
    applyFinishedAnimation();
    if (pendingAnimations_.isEmpty()) {
        animating_ = false;
        return;
    }
    const ControlledAnimationType next = pendingAnimations_.last();
    pendingAnimations_.clear();
    // A collapse of a hidden window starts nothing.
    if (!startAnimation(next)) animating_ = false;
}

void AnimationControlledWindow::applyFinishedAnimation() {
    switch (currentType_) {
        case Expand:
            ensureInfoView();
            infoView_->setVisible(true);
            break;
        case Collapse:
        case CollapseAndHide:
            broadcastPanel(1, this);
            break;
        case Hide:
            if (infoView_) infoView_->resetDuration();
            broadcastPanel(1, this);
            break;
        default:
            break;
    }
}

void AnimationControlledWindow::onBtnCollapseClicked() {
    shared::reporting::reportFields("click_minimize_be_controlled");
    if (!animating_) Q_EMIT controlledCollapseRequested();
}

void AnimationControlledWindow::paintEvent(QPaintEvent*) {
    const double s = sizeRatio_;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(s);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(ThemeColorToken::kBorderGray240));
    painter.drawRect(rect());

    painter.setOpacity(1.0);
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kBorderGray117Alpha51));
    painter.setBrush(cardColor_);
    painter.drawRoundedRect(QRectF(6, 0, 228 + 680 * s, 88 + 538 * s), 4, 4);

    painter.setPen(Qt::NoPen);
    painter.setBrush(headerColor_);
    const double w = 228 + 680 * s;
    const double h = 88 + 72 * s;
    painter.drawRoundedRect(QRectF(6, 0, w, h), 4, 4);
    if (s > 0.5) {
        painter.drawRect(QRectF(6, h - 4, 4, 4));
        painter.drawRect(QRectF(6 + w - 4, h - 4, 4, 4));
    }
}

}  // namespace client_ui::home
