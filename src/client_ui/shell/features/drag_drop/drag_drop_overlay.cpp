#include "client_ui/shell/features/drag_drop/drag_drop_overlay.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/drag_drop/drag_targets.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/resource_registration.h"
#include "utils/log/log_line.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QSvgRenderer>
#include <QTimer>

#include <algorithm>
#include <cmath>

// The pictures live in this static library: calling this keeps their
// registration in every program that shows the overlay or the box.
UI_KIT_DECLARE_RESOURCES(drag_drop);
static void registerDragDropResources() { UI_KIT_REGISTER_RESOURCES(drag_drop); }

namespace client_ui::drag_drop {
namespace {

using namespace client::theme;

constexpr const char* kTag = "Client.DragDrop";
constexpr QSize kCompactSize(248, 43);
constexpr QSize kExpandedSize(364, 201);

QFont overlayFont(int pixelSize) {
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    return font;
}

double fade(double t, double from, double to) {
    if (t <= from) return 0.0;
    if (t >= to) return 1.0;
    return (t - from) / (to - from);
}

}  // namespace

QPixmap dragDropLogo() {
    registerDragDropResources();
    QSvgRenderer renderer(QStringLiteral(":/drag/logo.svg"));
    if (!renderer.isValid()) return {};
    QPixmap logo(94, 32);
    logo.fill(ui_kit::themeColor(kFillTransparent));
    QPainter painter(&logo);
    renderer.render(&painter);
    return logo;
}

DragDropOverlay::DragDropOverlay(const notify_center::NotifyMessage&, QWidget* parent)
    : NotifyContentBase(parent), leave_timer_(new QTimer(this)) {
    setFixedSize(kCompactSize);
    registerDragDropResources();
    drop_image_.load(QStringLiteral(":/drag/drag_normal.png"));
    unsupported_image_.load(QStringLiteral(":/drag/drag_not_support.png"));
    compact_icon_.load(QStringLiteral(":/drag/drag_compact_icon.png"));
    logo_ = dragDropLogo();
    if (drop_image_.isNull()) ORVO_LOG_WARN(kTag) << "Failed to load drag_normal.png from resources";
    leave_timer_->setSingleShot(true);
    connect(leave_timer_, &QTimer::timeout, this, &DragDropOverlay::onLeaveCheck);
    prepareForWindow(this);
}

DragDropOverlay::~DragDropOverlay() { releaseWatchedWindow(); }

bool DragDropOverlay::matches(const notify_center::NotifyMessage& message) { return message.type == 12; }

void DragDropOverlay::releaseWatchedWindow() {
    if (!watched_) return;
    watched_->removeEventFilter(this);
    watched_->setAcceptDrops(saved_accept_drops_);
}

void DragDropOverlay::prepareForWindow(QWidget* window) {
    if (window == nullptr) {
        ORVO_LOG_ERROR(kTag) << "drag_drop_overlay_prepare result=failed reason=window_missing";
        return;
    }
    if (window == watched_) return;
    releaseWatchedWindow();
    leave_timer_->stop();
    watched_ = window;
    saved_accept_drops_ = window->acceptDrops();
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    ORVO_LOG_INFO(kTag) << "drag_drop_overlay_prepare result=success";
}

void DragDropOverlay::switchMode(OverlayMode mode) {
    if (mode == mode_) return;
    transition_target_ = mode;
    transition_drop_state_ = drop_state_;
    progress_ = 0.0;
    transition_active_ = true;
    mode_ = mode;
    if (mode == kExpanded) {
        setFixedSize(kExpandedSize);
    } else {
        setFixedSize(kCompactSize);
        drop_state_ = 0;
    }
    update();
    Q_EMIT modeChanged(mode);
}

void DragDropOverlay::setDropState(int state) {
    if (state == drop_state_) return;
    drop_state_ = state;
    if (transition_active_) transition_drop_state_ = state;
    update();
}

bool DragDropOverlay::eventFilter(QObject* object, QEvent* event) {
    if (watched_.isNull() || object != watched_) return NotifyContentBase::eventFilter(object, event);
    switch (event->type()) {
        case QEvent::Resize:
            watched_->setMask(QRegion(0, 0, watched_->width(), watched_->height()));
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = localDropPaths(drop->mimeData());
            const bool acceptable = !paths.isEmpty() && (drop->possibleActions() & Qt::CopyAction);
            if (event->type() == QEvent::DragEnter) onDragEntry(acceptable);
            if (acceptable && peer_supported_) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                if (event->type() == QEvent::Drop) deliverDrop(paths);
            } else {
                drop->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            leave_timer_->start(kLeaveDelayMs);
            return true;
        default:
            return false;
    }
}

void DragDropOverlay::onDragEntry(bool acceptable) {
    if (!acceptable) return;
    leave_timer_->stop();
    switchMode(kExpanded);
    if (peer_supported_) {
        setDropState(1);
        Q_EMIT dragEnteredOverlay();
    } else {
        setDropState(2);
    }
}

void DragDropOverlay::onLeaveCheck() {
    QWidget* window = watched_ ? watched_.data() : this->window();
    const QPoint local = window->mapFromGlobal(QCursor::pos());
    if (window->rect().adjusted(-4, -4, 4, 4).contains(local)) return;
    if (mode_ == kExpanded) switchMode(kCompact);
    Q_EMIT dragLeftOverlay();
}

void DragDropOverlay::deliverDrop(const QStringList& paths) {
    leave_timer_->stop();
    ORVO_LOG_INFO(kTag) << "Files dropped on overlay: count=" << paths.size();
    setDropState(0);
    Q_EMIT filesDropped(paths);
}

void DragDropOverlay::collapseToCompact() { switchMode(kCompact); }

void DragDropOverlay::resetToCompact() {
    leave_timer_->stop();
    const bool wasExpanded = mode_ == kExpanded;
    transition_active_ = false;
    mode_ = kCompact;
    drop_state_ = 0;
    progress_ = 1.0;
    opacity_ = 1.0;
    setFixedSize(kCompactSize);
    update();
    if (wasExpanded) Q_EMIT modeChanged(kCompact);
}

void DragDropOverlay::setTransitionProgress(double progress) {
    progress_ = std::clamp(progress, 0.0, 1.0);
    update();
}

void DragDropOverlay::setContentOpacity(double opacity) {
    opacity_ = std::clamp(opacity, 0.3, 1.0);
    update();
}

void DragDropOverlay::finishTransition() {
    transition_active_ = false;
    progress_ = 1.0;
    update();
}

void DragDropOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    if (transition_active_) {
        drawTransition(painter);
    } else if (mode_ == kExpanded) {
        drawLogo(painter);
        drawBody(painter, drop_state_, opacity_);
    } else {
        drawCompact(painter, 1.0);
    }
}

void DragDropOverlay::drawCompact(QPainter& painter, double opacity) const {
    painter.save();
    painter.setOpacity(opacity);
    if (!compact_icon_.isNull()) painter.drawPixmap(QRect(16, 13, 18, 18), compact_icon_);
    painter.setFont(overlayFont(12));
    painter.setPen(ui_kit::themeColor(kTextBlackAlpha230));
    painter.drawText(QRect(40, 7, 200, 28), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ui_text::kDragFilesHereToSendToThe);
    painter.restore();
}

void DragDropOverlay::drawLogo(QPainter& painter) const {
    if (!logo_.isNull()) painter.drawPixmap(QRect(12, 6, 94, 32), logo_);
}

void DragDropOverlay::drawBody(QPainter& painter, int state, double opacity) const {
    painter.save();
    painter.setOpacity(opacity);
    const QRectF panel(16.5, 45.5, 329, 139);
    QPainterPath rounded;
    rounded.addRoundedRect(panel, 4, 4);
    if (state == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui_kit::themeColor(kShadowBlackAlpha8));
        painter.drawPath(rounded);
        painter.save();
        painter.setClipPath(rounded);
        painter.setBrush(Qt::NoBrush);
        for (int i = 0; i < 10; ++i) {
            const double d = i + 0.5;
            QColor glow = ui_kit::themeColor(kBorderPaleBlueAlpha128);
            glow.setAlpha(static_cast<int>(std::floor((1270 - 127 * i) / 10.0 + 0.5)));
            painter.setPen(QPen(glow, 1));
            const double radius = std::max(4 - 0.3 * d, 0.0);
            painter.drawRoundedRect(QRectF(16.5 + d, 45.5 + d, 329 - 2 * d, 139 - 2 * d), radius, radius);
        }
        painter.restore();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ui_kit::themeColor(kBorderBrand), 1));
        painter.drawPath(rounded);
    } else {
        painter.setBrush(ui_kit::themeColor(kBorderBlackAlpha8));
        painter.setPen(QPen(ui_kit::themeColor(kBorderBlackAlpha26), 1));
        painter.drawPath(rounded);
    }
    const QPixmap& image = state == 2 ? unsupported_image_ : drop_image_;
    if (!image.isNull()) painter.drawPixmap(QRect(141, 53, 80, 80), image);
    painter.setPen(ui_kit::themeColor(kTextBlackAlpha89));
    painter.setFont(overlayFont(14));
    painter.drawText(
        QRect(0, 137, 364, 20), Qt::AlignHCenter | Qt::TextWordWrap,
        state == 2 ? ui_text::kDragAndDropNotSupportedPleaseUpdate : ui_text::kDropHereToSendToTheController);
    painter.setFont(overlayFont(12));
    painter.drawText(QRect(0, 159, 364, 16), Qt::AlignHCenter, ui_text::kYouCanDisableThisInSettingsGeneral);
    painter.restore();
}

void DragDropOverlay::drawTransition(QPainter& painter) const {
    const double t = transition_target_ == kCompact ? 1.0 - progress_ : progress_;
    drawCompact(painter, 1.0 - fade(t, 0.18, 0.72));
    painter.save();
    painter.setOpacity(fade(t, 0.35, 0.9));
    drawLogo(painter);
    painter.restore();
    painter.save();
    painter.scale(width() / 364.0, height() / 201.0);
    drawBody(painter, transition_drop_state_, opacity_);
    painter.restore();
}

}  // namespace client_ui::drag_drop
