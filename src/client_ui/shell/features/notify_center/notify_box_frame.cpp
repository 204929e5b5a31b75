#include "client_ui/shell/features/notify_center/notify_box_frame.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/notify_center/file_transfer_base.h"
#include "client_ui/shell/features/notify_center/frame_background.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_center_resources.h"
#include "client_ui/shell/features/notify_center/notify_center_policy.h"
#include "client_ui/shell/features/notify_center/notify_content_base.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"
#include "client_ui/uikit/widgets/windows/window_place.h"
#include "utils/log/log_line.h"

#include <QtGui/private/qhighdpiscaling_p.h>

#include <QAbstractScrollArea>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <atomic>

namespace client_ui::notify_center {
namespace {

constexpr const char* kTag = "Client.Notify";
constexpr int kAnimationMs = 500;
constexpr double kRevealRatio = 0.7;

QString nextBoxId() {
    static std::atomic<quint64> counter{0};
    return QString::number(++counter);
}

// The card while it grows, `inset` pixels inside its outline.
QPainterPath growingCard(const QSize& box, double ratio, double inset = 0) {
    const double grown = (box.height() - 12) * ratio / kRevealRatio;
    QPainterPath path;
    const QRectF card(6, box.height() - grown - 4, box.width() - 12, grown);
    path.addRoundedRect(card.adjusted(inset, inset, -inset, -inset), 8, 8);
    return path;
}

QPropertyAnimation* slide(QWidget* widget, int dy, QObject* group) {
    auto* animation = new QPropertyAnimation(widget, "pos", group);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(widget->pos());
    animation->setEndValue(widget->pos() + QPoint(0, dy));
    return animation;
}

}  // namespace

NotifyBoxFrame::NotifyBoxFrame(const NotifyMessage& request, QWidget* parent, WindowLayer layer)
    : NotifyBoxFrame(parent, layer) {
    takeRequest(request);
}

NotifyBoxFrame::NotifyBoxFrame(QWidget* parent, WindowLayer layer)
    : QWidget(parent), box_id_(nextBoxId()), layer_(layer) {
    registerNotifyCenterResources();
    Qt::WindowFlags flags = windowFlags() | Qt::Tool | Qt::FramelessWindowHint;
    if (layer == WindowLayer::kStayOnTop) flags |= Qt::WindowStaysOnTopHint;
    if (layer == WindowLayer::kStayOnBottom) flags |= Qt::WindowStaysOnBottomHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Its cut follows the card as it grows.
    ui_kit::setShapesItself(this);
    setAttribute(Qt::WA_PaintOnScreen, false);
    winId();
    setAttribute(Qt::WA_DeleteOnClose, true);
    setFocusPolicy(Qt::NoFocus);

    screen_ = ui_kit::screenOf(this, true);
    setWindowTitle(ui_text::kKerrowin);

    if (screen_ != nullptr) connect(screen_, &QScreen::logicalDotsPerInchChanged, this, &NotifyBoxFrame::onDpiChanged);
    if (QWindow* window = windowHandle())
        connect(window, &QWindow::screenChanged, this, &NotifyBoxFrame::onScreenChanged);
    connect(qApp, &QGuiApplication::screenAdded, this, &NotifyBoxFrame::onHandleScreenAdded);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &NotifyBoxFrame::onPrimaryScreenChanged);
}

void NotifyBoxFrame::takeRequest(const NotifyMessage& request) {
    if (content_ != nullptr) return;
    // Also when the policy makes no content: the box stands for this
    // request's type, not for the upgrade type it starts with.
    notify_type_ = request.type;
    if (INotifyCenterPolicy* policy = NotifyBoxManager::instance()->policy()) {
        if (NotifyContentBase* content = policy->createContent(request, this)) setContent(request.type, content);
    }
}

void NotifyBoxFrame::setContent(int notifyType, NotifyContentBase* content) {
    notify_type_ = notifyType;
    box_size_ = content->size() + QSize(12, 12);
    setFixedSize(box_size_);
    content->move(6, 4);
    connect(content, &NotifyContentBase::sigCloseWindow, this, &NotifyBoxFrame::onFrameClose);
    content_ = content;
    content->hide();
    renderBackground();
    update();
}

void NotifyBoxFrame::resizeContent(const QSize& contentSize) {
    box_size_ = contentSize + QSize(12, 12);
    setFixedSize(box_size_);
    if (content_ != nullptr) {
        content_->setFixedSize(contentSize);
        content_->move(6, 4);
    }
    renderBackground();
    update();
}

void NotifyBoxFrame::renderBackground() {
    QScreen* screen = windowHandle() != nullptr ? windowHandle()->screen() : nullptr;
    background_ = renderFrameBackground(size(), screen != nullptr ? screen->devicePixelRatio() : 1.0);
    cardRegion_ = QRegion();
    updateShape();
}

void NotifyBoxFrame::updateShape() {
    if (ui_kit::compositingActive()) {
        if (!mask().isEmpty()) clearMask();
        return;
    }
    QRegion shape;
    if (!content_shown_) {
        // The growing card, less its one-pixel translucent outline.
        const QPainterPath card = growingCard(size(), std::min(sizeRatio_, kRevealRatio), 1);
        shape = QRegion(card.toFillPolygon().toPolygon());
    } else {
        if (cardRegion_.isEmpty() && !background_.isNull()) cardRegion_ = opaqueCardRegion(background_);
        shape = cardRegion_;
    }
    // An empty mask would show the whole window: keep one pixel of the card.
    if (shape.isEmpty()) shape = QRegion(width() / 2, height() - 6, 1, 1);
    setMask(shape);
}

void NotifyBoxFrame::setSizeRatio(double ratio) {
    sizeRatio_ = ratio;
    updateShape();
    update();
}

void NotifyBoxFrame::showImmediately(const QPoint& topLeft) {
    sizeRatio_ = 1.0;
    content_shown_ = true;
    if (content_ != nullptr) content_->show();
    updateShape();
    setWindowOpacity(1.0);
    ui_kit::showAt(this, topLeft);
}

void NotifyBoxFrame::showAnimated(const QPoint& topLeft, const QVector<QWidget*>& pushUp) {
    setWindowOpacity(0.0);
    ui_kit::showAt(this, topLeft);
    const int dy = -height();

    auto* group = new QParallelAnimationGroup(this);
    auto* grow = new QPropertyAnimation(this, "sizeRatio", group);
    grow->setDuration(kAnimationMs);
    grow->setStartValue(0.0);
    grow->setEndValue(1.0);
    connect(grow, &QPropertyAnimation::valueChanged, this, &NotifyBoxFrame::onSizeValueChanged);
    auto* fade = new QPropertyAnimation(this, "windowOpacity", group);
    fade->setDuration(kAnimationMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    for (QWidget* widget : pushUp)
        if (widget != nullptr) slide(widget, dy, group);
    connect(group, &QAbstractAnimation::finished, this, &NotifyBoxFrame::onShowAnimationFinished, Qt::QueuedConnection);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

bool NotifyBoxFrame::closeAnimated(const QVector<QWidget*>& letDown) {
    if (closing_) return false;
    closing_ = true;
    auto* group = new QParallelAnimationGroup(this);
    auto* fade = new QPropertyAnimation(this, "windowOpacity", group);
    fade->setDuration(kAnimationMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    for (QWidget* widget : letDown)
        if (widget != nullptr) slide(widget, height(), group);
    connect(group, &QAbstractAnimation::finished, this, &NotifyBoxFrame::onCloseAnimationFinished,
            Qt::QueuedConnection);
    group->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

bool NotifyBoxFrame::matches(const NotifyMessage& request) const {
    if (request.type != notify_type_ || content_ == nullptr) return false;
    return content_->matches(request);
}

bool NotifyBoxFrame::updateContent(const NotifyMessage& request) {
    if (content_ != nullptr) content_->updateContent(request);
    return true;
}

void NotifyBoxFrame::handleCommand(const NotifyMessage& request) {
    if (content_ != nullptr) content_->handleCommand(request);
}

bool NotifyBoxFrame::matchesFileTransfer(const NotifyMessage& request) const {
    if (notify_type_ != 13) return false;
    if (auto* card = qobject_cast<FileTransferBase*>(content_)) return card->matchesTransfer(request);
    ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 1)
        << "file_transfer_notification_match result=failed reason=content_type_mismatch";
    return false;
}

bool NotifyBoxFrame::updateFileTransfer(const NotifyMessage& request) {
    if (auto* card = qobject_cast<FileTransferBase*>(content_)) {
        card->updateTransfer(request);
        return true;
    }
    ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 1)
        << "file_transfer_notification_update result=failed reason=content_type_mismatch";
    return false;
}

void NotifyBoxFrame::onFrameClose() {
    if (close_signalled_) return;
    close_signalled_ = true;
    Q_EMIT sigCloseWindow();
}

void NotifyBoxFrame::onSizeValueChanged(const QVariant&) {
    if (sizeRatio_ > kRevealRatio && !content_shown_) {
        content_shown_ = true;
        if (content_ != nullptr) content_->show();
        updateShape();
    }
}

void NotifyBoxFrame::onShowAnimationFinished() { Q_EMIT sigShowAnimationFinished(); }

void NotifyBoxFrame::onCloseAnimationFinished() {
    Q_EMIT sigCloseAnimationFinished();
    close();
}

void NotifyBoxFrame::closeEvent(QCloseEvent* event) { event->accept(); }

void NotifyBoxFrame::showEvent(QShowEvent* event) {
    QHighDpiScaling::updateHighDpiScaling();
    QWidget::showEvent(event);
}

void NotifyBoxFrame::mousePressEvent(QMouseEvent* event) {
    if (layer_ == WindowLayer::kStayOnBottom) {
        setWindowFlags(windowFlags() & ~Qt::WindowStaysOnBottomHint);
        layer_ = WindowLayer::kNormal;
        show();
        raise();
        activateWindow();
        ORVO_LOG_INFO(kTag) << "NotifyBoxFrame switched from StayOnBottom to kNormal";
    }
    QWidget::mousePressEvent(event);
}

void NotifyBoxFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (content_shown_) {
        if (!background_.isNull()) painter.drawPixmap(0, 0, background_);
        return;
    }
    painter.setPen(ui_kit::themeColor(client::theme::ThemeColorToken::kShadowBlackAlpha15));
    painter.setBrush(ui_kit::themeColor(client::theme::ThemeColorToken::kShadowGray249));
    painter.drawPath(growingCard(size(), sizeRatio_));
}

void NotifyBoxFrame::onDpiChanged(double) {
    ORVO_LOG_INFO(kTag) << "screen dpi changed";
    QHighDpiScaling::updateHighDpiScaling();
    renderBackground();
    refreshGeometry();
}

void NotifyBoxFrame::onHandleScreenAdded(QScreen*) {
    ORVO_LOG_INFO(kTag) << "screen added";
    QHighDpiScaling::updateHighDpiScaling();
    renderBackground();
    refreshGeometry();
}

void NotifyBoxFrame::onPrimaryScreenChanged(QScreen*) {
    ORVO_LOG_INFO(kTag) << "primary screen changed";
    QHighDpiScaling::updateHighDpiScaling();
    renderBackground();
    refreshGeometry();
}

void NotifyBoxFrame::onScreenChanged(QScreen* screen) {
    ORVO_LOG_INFO(kTag) << "screen changed";
    followScreen(screen);
    renderBackground();
    update();
}

void NotifyBoxFrame::followScreen(QScreen* screen) {
    if (screen_ != nullptr)
        disconnect(screen_, &QScreen::logicalDotsPerInchChanged, this, &NotifyBoxFrame::onDpiChanged);
    screen_ = screen;
    if (screen_ != nullptr) connect(screen_, &QScreen::logicalDotsPerInchChanged, this, &NotifyBoxFrame::onDpiChanged);
}

void NotifyBoxFrame::refreshGeometry() {
    // A box without content has no size of its own to restore.
    if (!box_size_.isValid()) {
        update();
        return;
    }
    setFixedSize(box_size_ + QSize(1, 1));
    QTimer::singleShot(0, this, [frame = QPointer<NotifyBoxFrame>(this)] {
        if (frame.isNull()) return;
        frame->setFixedSize(frame->box_size_);
        if (NotifyContentBase* content = frame->content_) {
            content->updateGeometry();
            if (QLayout* layout = content->layout()) layout->activate();
            for (QAbstractScrollArea* area : content->findChildren<QAbstractScrollArea*>()) {
                area->updateGeometry();
                area->viewport()->updateGeometry();
                area->update();
                area->viewport()->update();
            }
            content->update();
        }
        frame->update();
    });
}

}  // namespace client_ui::notify_center
