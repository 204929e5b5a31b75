#include "client_ui/shell/features/drag_drop/drag_drop_manager.h"

#include "client_core/clipboard/model/clipboard.h"
#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_ui/shell/features/drag_drop/drag_drop_confirm_dialog.h"
#include "client_ui/shell/features/drag_drop/drag_drop_overlay.h"
#include "client_ui/shell/features/drag_drop/drag_drop_policy.h"
#include "client_ui/shell/features/drag_drop/drag_monitor_linux.h"
#include "client_ui/shell/features/drag_drop/drag_targets.h"
#include "client_ui/shell/features/notify_center/notify_box_frame.h"
#include "client_ui/shell/features/notify_center/notify_box_manager.h"
#include "client_ui/shell/features/notify_center/notify_message.h"
#include "shared/business/feature/feature_ability_config.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"
#include "utils/thread_runtime/signal.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

#include <climits>

namespace client_ui::drag_drop {
namespace {

using notify_center::NotifyBoxFrame;
using notify_center::NotifyBoxManager;
using notify_center::NotifyMessage;
using notify_center::WindowLayer;
using Info = client_core::clipboard::Clipboard::DragDropCompleteInfo;

constexpr const char* kTag = "Client.DragDrop";
constexpr const char* kFeature = "remote_clipboard_v5";
constexpr int kTransitionMs = 150;

client_core::config::ConfigStore* gTestStore = nullptr;

client_core::config::ConfigStore* configStore() {
    if (gTestStore != nullptr) return gTestStore;
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core != nullptr ? core->configStore() : nullptr;
}

bool overlayEnabledInSettings() {
    client_core::config::ConfigStore* store = configStore();
    return store == nullptr || store->userPreferences().dragDropOverlay();
}

QScreen* screenUnderCursor() {
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
    return QGuiApplication::primaryScreen();
}

void discard(QVariantAnimation*& animation) {
    if (animation == nullptr) return;
    animation->stop();
    animation->deleteLater();
    animation = nullptr;
}

}  // namespace

struct DragDropManager::CompletionSlot {
    DragDropManager* manager;

    // On the clipboard's thread: copy and hand over to the manager's thread.
    void onComplete(const void*, Info& info) {
        const uint32_t total = info.totalCount;
        const uint32_t success = info.successCount;
        const QString first = QString::fromStdString(info.firstFileName);
        QMetaObject::invokeMethod(
            manager, [m = manager, total, success, first] { m->handleCompletion(total, success, first); },
            Qt::QueuedConnection);
    }
};

void DragDropManager::setConfigStoreForTesting(client_core::config::ConfigStore* store) { gTestStore = store; }

DragDropManager::DragDropManager(std::unique_ptr<IDragDropPolicy> policy, QObject* parent)
    : QObject(parent), policy_(std::move(policy)), completion_slot_(new CompletionSlot{this}) {}

DragDropManager::~DragDropManager() {
    unsubscribe();
    stopMonitoring();
    destroyOverlayFrame();
    delete monitor_;
}

NotifyBoxFrame* DragDropManager::overlayFrame() const { return overlay_frame_; }
DragDropOverlay* DragDropManager::overlay() const { return overlay_; }
NotifyBoxFrame* DragDropManager::confirmFrame() const { return confirm_frame_; }

DragDropConfirmDialog* DragDropManager::confirmDialog() const {
    return confirm_frame_ ? qobject_cast<DragDropConfirmDialog*>(confirm_frame_->content()) : nullptr;
}

// ---- settings from the shell

void DragDropManager::setTargetName(const QString& name) {
    target_name_ = name;
    if (overlay_) overlay_->setTargetName(name);
}

void DragDropManager::setDownloadPath(const QString& path) {
    download_folder_ = path;
    ORVO_LOG_INFO(kTag) << "drag_drop_download_path updated path=" << path.toStdString();
}

void DragDropManager::setPeerInfo(int platform, const QString& version) {
    peer_platform_ = platform;
    peer_version_ = version;
    if (overlay_) overlay_->setPeerSupported(isRemoteClipboardV5Supported());
}

void DragDropManager::setClientHidden(bool hidden) {
    client_hidden_ = hidden;
    if (!hidden || !overlay_frame_ || !overlay_frame_->isVisible()) return;
    ORVO_LOG_INFO(kTag) << "drag_drop_overlay result=withdrawn reason=client_hidden";
    overlay_shown_ = false;
    destroyOverlayFrame();
    target_screen_ = nullptr;
}

void DragDropManager::setClipboard(std::shared_ptr<client_core::clipboard::Clipboard> clipboard) {
    if (clipboard == explicit_clipboard_) return;
    if (subscribed_) {
        unsubscribe();
        explicit_clipboard_ = std::move(clipboard);
        if (explicit_clipboard_) subscribe();
        return;
    }
    explicit_clipboard_ = std::move(clipboard);
}

bool DragDropManager::isRemoteClipboardV5Supported() const {
    if (peer_platform_ == 0 || peer_version_.isEmpty()) return false;
    return shared::feature_ability::FeatureAbilityConfig::instance(1).isFeatureSupported(
        peer_platform_, peer_version_.toStdString(), kFeature);
}

bool DragDropManager::hasRemoteClipboardV5() const {
    if (peer_platform_ == 0) return false;
    return shared::feature_ability::FeatureAbilityConfig::instance(1).hasFeature(peer_platform_, kFeature);
}

// ---- monitoring

void DragDropManager::startMonitoring() {
    if (monitoring_) return;
    monitoring_ = true;
    ORVO_LOG_INFO(kTag) << "Starting drag-drop monitoring";
    delete monitor_;
    monitor_ = new DragMonitor(this);
    buildOverlayFrame();
    connect(monitor_, &DragMonitor::dragStarted, this, &DragDropManager::onDragStarted);
    connect(monitor_, &DragMonitor::dragEnded, this, &DragDropManager::onDragEnded);
    subscribe();
    monitor_->start();
}

void DragDropManager::stopMonitoring() {
    if (!monitoring_) return;
    monitoring_ = false;
    ORVO_LOG_INFO(kTag) << "Stopping drag-drop monitoring";
    unsubscribe();
    overlay_shown_ = false;
    if (monitor_ != nullptr) monitor_->stop();
    if (overlay_frame_) {
        stopAnimations();
        overlay_frame_->hide();
    }
    closeConfirmation();
    delete monitor_;
    monitor_ = nullptr;
    destroyOverlayFrame();
}

// ---- the overlay frame

void DragDropManager::buildOverlayFrame() {
    destroyOverlayFrame();
    NotifyMessage request;
    request.type = 12;
    auto* frame = new NotifyBoxFrame(request, nullptr, WindowLayer::kStayOnTop);
    overlay_frame_ = frame;
    overlay_ = qobject_cast<DragDropOverlay*>(frame->content());
    if (overlay_) {
        connect(overlay_, &DragDropOverlay::filesDropped, this, &DragDropManager::onFilesDropped);
        connect(overlay_, &DragDropOverlay::modeChanged, this, [this] { onOverlayModeChanged(); });
        overlay_->setTargetName(target_name_);
        overlay_->setPeerSupported(isRemoteClipboardV5Supported());
        last_content_size_ = overlay_->size();
    }
    frame->setAttribute(Qt::WA_ShowWithoutActivating, true);
    frame->setAttribute(Qt::WA_PaintOnScreen, false);
    if (overlay_) overlay_->prepareForWindow(frame);
}

void DragDropManager::destroyOverlayFrame() {
    stopAnimations();
    if (overlay_frame_) {
        if (overlay_) overlay_->resetToCompact();
        delete overlay_frame_.data();
    }
    overlay_frame_ = nullptr;
    overlay_ = nullptr;
    last_content_size_ = QSize(-1, -1);
}

void DragDropManager::stopAnimations() {
    discard(morph_);
    discard(fade_);
}

// ---- drags

void DragDropManager::onDragStarted() {
    if (confirm_showing_) {
        ORVO_LOG_INFO(kTag) << "Confirm dialog is showing, ignoring drag start";
        return;
    }
    if (!monitoring_) return;
    if (monitor_ == nullptr || !monitor_->isActive()) {
        ORVO_LOG_INFO(kTag) << "dragStarted received but mouse already released, skipping overlay";
        return;
    }
    if (policy_ && !policy_->isFileTransferAllowed(assist_mode_)) {
        ORVO_LOG_INFO(kTag) << "File transfer blocked by assist mode setting, skipping overlay";
        return;
    }
    if (!overlayEnabledInSettings()) {
        ORVO_LOG_INFO(kTag) << "Drag-drop overlay disabled in settings, skipping overlay";
        return;
    }
    if (!hasRemoteClipboardV5()) {
        ORVO_LOG_WARN(kTag) << "drag_drop_overlay result=skipped reason=unsupported_platform";
        return;
    }
    if (client_hidden_) {
        ORVO_LOG_INFO(kTag) << "drag_drop_overlay result=skipped reason=client_hidden";
        return;
    }
    if (overlay_shown_) return;
    QScreen* screen = screenUnderCursor();
    if (screen != target_screen_) {
        target_screen_ = screen;
        buildOverlayFrame();
    }
    if (!overlay_frame_) return;
    ORVO_LOG_INFO(kTag) << "System drag detected, showing overlay";
    if (overlay_) {
        overlay_->setPeerSupported(isRemoteClipboardV5Supported());
        overlay_->collapseToCompact();
    }
    overlay_shown_ = true;
    QPoint position(0, 0);
    if (screen != nullptr && overlay_) {
        applyContentSize(overlay_->size());
        position = anchoredPosition(overlay_frame_->boxSize());
    }
    overlay_frame_->showImmediately(position);
}

void DragDropManager::onDragEnded() {
    if (!overlay_shown_ || confirm_showing_) return;
    const QPointer<NotifyBoxFrame> frame = overlay_frame_;
    const QPointer<DragDropOverlay> overlay = overlay_;
    QTimer::singleShot(kDragEndDelayMs, this, [this, frame, overlay] {
        if (!overlay_shown_ || confirm_showing_) return;
        if (overlay_frame_.data() != frame.data() || overlay_.data() != overlay.data()) return;
        // A drag that started since then has the overlay now: its own end hides it.
        if (monitor_ != nullptr && monitor_->isActive()) return;
        ORVO_LOG_INFO(kTag) << "Drag ended (delayed), hiding overlay";
        overlay_shown_ = false;
        if (frame) {
            stopAnimations();
            frame->hide();
        }
        if (overlay) overlay->resetToCompact();
    });
}

// ---- placement and size transitions

QRect DragDropManager::availableArea() const {
    if (policy_) return policy_->availableGeometry(target_screen_);
    if (target_screen_) return target_screen_->availableGeometry();
    if (QScreen* screen = screenUnderCursor()) return screen->availableGeometry();
    return {};
}

QPoint DragDropManager::anchoredPosition(const QSize& frameSize) const {
    const QRect area = availableArea();
    if (area.isEmpty()) return {0, 0};
    const int margin = overlay_ && overlay_->mode() == DragDropOverlay::kCompact ? 63 : 6;
    return {area.right() - margin - frameSize.width(), area.bottom() - 6 - frameSize.height()};
}

QPoint DragDropManager::centredPosition(const QSize& frameSize, const OverlayTransitionSpec& spec) const {
    const QRect area = availableArea();
    if (area.isEmpty()) return {0, 0};
    const int w = spec.targetFrameSize.width();
    return {area.right() - 6 - w + w / 2 - frameSize.width() / 2, area.bottom() - 6 - frameSize.height()};
}

void DragDropManager::applyContentSize(const QSize& size) {
    if (!overlay_frame_) return;
    overlay_frame_->resizeContent(size);
    last_content_size_ = size;
}

void DragDropManager::onOverlayModeChanged() {
    if (!overlay_frame_ || !overlay_) return;
    const QSize target = overlay_->size();
    const QSize start =
        last_content_size_.width() >= 0 && last_content_size_.height() >= 0 ? last_content_size_ : target;
    if (overlay_shown_) {
        startTransition(start, target);
    } else {
        applyContentSize(target);
    }
}

void DragDropManager::startTransition(const QSize& from, const QSize& to) {
    if (!overlay_frame_ || !overlay_) return;
    stopAnimations();
    if (from == to) {
        applyContentSize(to);
        overlay_->setContentOpacity(1.0);
        overlay_->finishTransition();
        overlay_frame_->move(anchoredPosition(overlay_frame_->boxSize()));
        return;
    }
    OverlayTransitionSpec spec{from, to, overlay_frame_->boxSize(), from.width() < to.width()};
    if (spec.expanding) spec.targetFrameSize = overlay_frame_->boxSize() + (to - from);
    if (spec.expanding) {
        overlay_->setContentOpacity(0.3);
        runMorph(spec);
    } else {
        startOverlayCollapseAnimation(spec);
    }
}

void DragDropManager::startOverlayCollapseAnimation(const OverlayTransitionSpec& spec) {
    applyContentSize(spec.from);
    overlay_->setTransitionProgress(0.0);
    overlay_->setContentOpacity(1.0);
    overlay_frame_->move(centredPosition(overlay_frame_->boxSize(), spec));
    runFade(1.0, 0.3, [this, spec] { runMorph(spec); });
}

void DragDropManager::runMorph(const OverlayTransitionSpec& spec) {
    discard(morph_);
    auto* morph = new QVariantAnimation(this);
    morph_ = morph;
    morph->setDuration(kTransitionMs);
    morph->setStartValue(0.0);
    morph->setEndValue(1.0);
    morph->setEasingCurve(QEasingCurve::OutCubic);
    connect(morph, &QVariantAnimation::valueChanged, this, [this, spec](const QVariant& value) {
        if (!overlay_frame_ || !overlay_) return;
        const double t = value.toDouble();
        const QSize size(qRound(spec.from.width() + (spec.to.width() - spec.from.width()) * t),
                         qRound(spec.from.height() + (spec.to.height() - spec.from.height()) * t));
        overlay_->setTransitionProgress(t);
        overlay_->setContentOpacity(0.3);
        applyContentSize(size);
        overlay_frame_->move(centredPosition(overlay_frame_->boxSize(), spec));
    });
    connect(morph, &QVariantAnimation::finished, this, [this, morph, spec] {
        morph->deleteLater();
        if (morph_ != morph) return;
        morph_ = nullptr;
        if (!overlay_frame_ || !overlay_) return;
        applyContentSize(spec.to);
        overlay_->setTransitionProgress(1.0);
        overlay_->setContentOpacity(spec.expanding ? 0.3 : 1.0);
        overlay_->finishTransition();
        overlay_frame_->move(centredPosition(overlay_frame_->boxSize(), spec));
        if (spec.expanding) runFade(0.3, 1.0, {});
    });
    morph->start();
}

void DragDropManager::runFade(double start, double end, std::function<void()> completion) {
    discard(fade_);
    auto* fade = new QVariantAnimation(this);
    fade_ = fade;
    fade->setDuration(kTransitionMs);
    fade->setStartValue(start);
    fade->setEndValue(end);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (overlay_) overlay_->setContentOpacity(value.toDouble());
    });
    connect(fade, &QVariantAnimation::finished, this, [this, fade, end, completion] {
        fade->deleteLater();
        if (fade_ != fade) return;
        fade_ = nullptr;
        if (overlay_) overlay_->setContentOpacity(end);
        if (completion) completion();
    });
    fade->start();
}

// ---- drop and confirmation

void DragDropManager::onFilesDropped(const QStringList& file_paths) {
    if (file_paths.isEmpty()) return;
    ORVO_LOG_INFO(kTag) << "Files dropped on overlay, count=" << file_paths.size();
    overlay_shown_ = false;
    if (overlay_frame_) {
        stopAnimations();
        overlay_frame_->hide();
    }
    if (overlay_) overlay_->resetToCompact();

    closeConfirmation();
    NotifyMessage request;
    request.type = 11;
    request.subtype = 1;
    request.file_paths = file_paths;
    request.text = target_name_;
    request.device_name = download_folder_;
    auto* frame = new NotifyBoxFrame(request, nullptr, WindowLayer::kStayOnTop);
    frame->setAttribute(Qt::WA_PaintOnScreen, false);
    confirm_frame_ = frame;
    const QRect area = availableArea();
    const QSize size = frame->boxSize();
    const QPoint position =
        area.isEmpty() ? QPoint(0, 0) : QPoint(area.right() - size.width() - 6, area.bottom() - size.height() - 6);
    if (auto* dialog = qobject_cast<DragDropConfirmDialog*>(frame->content())) {
        connect(dialog, &DragDropConfirmDialog::sendClicked, this, &DragDropManager::onSendClicked);
        connect(dialog, &DragDropConfirmDialog::cancelClicked, this, &DragDropManager::onCancelClicked);
    }
    // Closed from the desktop, the box is gone without an answer: that is a
    // cancel, or every later drag would be ignored as if it were still up.
    connect(frame, &QObject::destroyed, this, [this](QObject* gone) {
        // A guarded pointer to a widget still points at it while the widget
        // announces its destruction.
        if (!confirm_showing_ || (!confirm_frame_.isNull() && confirm_frame_.data() != gone)) return;
        ORVO_LOG_INFO(kTag) << "User cancelled send";
        confirm_frame_ = nullptr;
        confirm_showing_ = false;
    });
    frame->showImmediately(position);
    confirm_showing_ = true;
    shared::reporting::ReportFields fields;
    fields.add("num_files", static_cast<int>(file_paths.size()));
    shared::reporting::reportFields("event_drag_file_floating", std::move(fields));
}

void DragDropManager::closeConfirmation() {
    if (confirm_frame_) {
        confirm_frame_->hide();
        confirm_frame_->deleteLater();
    }
    confirm_frame_ = nullptr;
    confirm_showing_ = false;
}

void DragDropManager::onSendClicked(const QStringList& file_paths) {
    ORVO_LOG_INFO(kTag) << "User confirmed send, file count=" << file_paths.size();
    closeConfirmation();
    initiateFileTransfer(file_paths);
}

void DragDropManager::onCancelClicked() {
    ORVO_LOG_INFO(kTag) << "User cancelled send";
    closeConfirmation();
}

std::shared_ptr<client_core::clipboard::Clipboard> DragDropManager::currentClipboard() const {
    if (explicit_clipboard_) return explicit_clipboard_;
    return policy_ ? policy_->clipboard() : nullptr;
}

void DragDropManager::initiateFileTransfer(const QStringList& file_paths) {
    std::shared_ptr<client_core::clipboard::Clipboard> clipboard = currentClipboard();
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!clipboard || core == nullptr) {
        ORVO_LOG_ERROR(kTag) << "drag_drop_transfer result=failed reason=clipboard_unavailable";
        reportUnsent(file_paths);
        return;
    }
    std::vector<std::wstring> paths;
    paths.reserve(static_cast<size_t>(file_paths.size()));
    for (const QString& path : file_paths) paths.push_back(path.toStdWString());
    const std::string folder = download_folder_.toStdString();
    const QPointer<DragDropManager> self(this);
    core->postControlTask([clipboard, paths, folder, self, file_paths] {
        if (clipboard->initiateDragDropTransfer(paths, folder, true, false, 0.0, 0.0, -1)) return;
        ORVO_LOG_ERROR(kTag) << "drag_drop_transfer result=failed reason=transfer_not_started";
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return;
        // `self` is only looked at on the GUI thread.
        QMetaObject::invokeMethod(
            application,
            [self, file_paths] {
                if (self) self->reportUnsent(file_paths);
            },
            Qt::QueuedConnection);
    });
}

// When the transfer did not start nothing was sent: the result card says so
// for every file.
void DragDropManager::reportUnsent(const QStringList& file_paths) {
    if (file_paths.isEmpty()) return;
    NotifyMessage request;
    request.type = 13;
    request.subtype = 7;
    request.text = droppedItemName(file_paths.first());
    request.success = false;
    request.device_name = target_name_;
    request.file_count = static_cast<int>(file_paths.size());
    request.success_count = 0;
    NotifyBoxManager::instance()->showNotification(request);
}

// ---- the peer's report

void DragDropManager::subscribe() {
    if (subscribed_) return;
    std::shared_ptr<client_core::clipboard::Clipboard> clipboard = currentClipboard();
    if (!clipboard) {
        ORVO_LOG_LIMITED(::utils::kLogWarn, kTag, 1)
            << "drag_drop_clipboard_subscription result=deferred reason=clipboard_unavailable";
        return;
    }
    subscribed_clipboard_ = clipboard;
    clipboard->dragDropCompleted.connect(
        utils::makeSignalSlot<Info>(completion_slot_.get(), &CompletionSlot::onComplete));
    subscribed_ = true;
    ORVO_LOG_INFO(kTag) << "drag_drop_clipboard_subscription result=success";
}

void DragDropManager::unsubscribe() {
    if (!subscribed_ || !subscribed_clipboard_) return;
    subscribed_clipboard_->dragDropCompleted.disconnect(
        utils::makeSignalSlot<Info>(completion_slot_.get(), &CompletionSlot::onComplete));
    subscribed_ = false;
    subscribed_clipboard_.reset();
    ORVO_LOG_INFO(kTag) << "drag_drop_clipboard_subscription result=stopped";
}

void DragDropManager::handleCompletion(uint32_t total, uint32_t success, const QString& firstFileName) {
    ORVO_LOG_INFO(kTag) << "drag_drop_auto_save result=completed total=" << total << " success=" << success;
    if (success > total) {
        // A count that cannot be true: refused rather than wrapped around.
        ORVO_LOG_WARN(kTag) << "drag_drop_auto_save result=rejected reason=success_above_total";
        return;
    }
    shared::reporting::ReportFields fields;
    fields.add("num_files_success", static_cast<int64_t>(success));
    fields.add("num_files_failure", static_cast<int64_t>(total - success));
    shared::reporting::reportFields("event_drag_file_floating_result", std::move(fields));
    if (total == 0) return;

    NotifyMessage request;
    request.type = 13;
    request.subtype = 7;
    request.device_name = target_name_;
    if (total > kMaxResultsPerFile) {
        // One summary for a large batch: a peer's count never becomes that
        // many boxes or rows.
        request.text = firstFileName;
        request.success = success != 0;
        request.file_count = static_cast<int>(std::min<uint32_t>(total, INT_MAX));
        request.success_count = static_cast<int>(std::min<uint32_t>(success, INT_MAX));
        NotifyBoxManager::instance()->showNotification(request);
        return;
    }
    for (uint32_t i = 0; i < total; ++i) {
        request.text = i == 0 ? firstFileName : QString();
        request.success = i == 0 ? success != 0 : i < success;
        NotifyBoxManager::instance()->showNotification(request);
    }
}

}  // namespace client_ui::drag_drop
