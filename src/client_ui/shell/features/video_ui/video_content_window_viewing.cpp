// The view-only state as the presenter reports it, the common toast with
// its priorities and deferral, and the toolbar's shortcut hints.
#include "client_core/video/presenter/video_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/viewing_mode_toolbar.h"
#include "client_ui/uikit/buttons/themed_push_button.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "utils/log/log_line.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace client_ui::video_ui {
namespace {

constexpr char kTag[] = "Client.Control";
constexpr int kCommonToastTop = 28;
// The common toast stays until it is answered or replaced.
constexpr int kCommonToastSeconds = 24 * 3600;

int toastLevel(int type) { return type >= 1 && type <= 3 ? type : 0; }

keyboard::KeyboardShortcutRuntimeManager* shortcutManager() {
    keyboard::KeyboardManager* manager = keyboard::applicationKeyboardManager();
    return manager ? manager->shortcutRuntimeManager() : nullptr;
}

// "(%1)"-style hint of a function's shortcut, or nothing when it is unbound.
QString shortcutHint(const QString& pattern, const QString& functionId) {
    const QString shortcut = keyboard::shortcutDisplayText(shortcutManager(), functionId, QString());
    return shortcut.isEmpty() ? QString() : pattern.arg(shortcut);
}

// The toolbar's record of the presenter's view-only state.
ViewingState toolbarStateOf(const interfaces::ViewingToolbarState& s) {
    ViewingState v;
    v.enabled = s.viewing;
    v.tool = s.penState;
    v.toolbar_visible = s.toolbarVisible;
    v.annotation_supported = s.annotationAvailable;
    v.custom_zoom = s.customZoom;
    v.can_zoom_out = s.zoomOutEnabled;
    v.can_zoom_in = s.zoomInEnabled;
    v.window_mode_adaptive = s.adaptive;
    v.fifth_flag = s.inputRecoveryPending;
    v.zoom = s.zoom;
    v.disabled = s.notViewing;
    return v;
}

}  // namespace

ViewingModeToolbar* VideoContentWindow::viewingToolbar() const { return viewingToolbar_.data(); }

void VideoContentWindow::ensureViewingToolbar() {
    if (viewingToolbar_) return;
    auto* toolbar = new ViewingModeToolbar(this);
    viewingToolbar_ = toolbar;
    connect(toolbar, &ViewingModeToolbar::selectHandRequested, this, &VideoContentWindow::onToolbarSelectHand);
    connect(toolbar, &ViewingModeToolbar::selectPenRequested, this, &VideoContentWindow::onToolbarSelectPen);
    connect(toolbar, &ViewingModeToolbar::zoomOutRequested, this, [this] { onToolbarZoom(-1); });
    connect(toolbar, &ViewingModeToolbar::zoomInRequested, this, [this] { onToolbarZoom(1); });
    connect(toolbar, &ViewingModeToolbar::windowModeRequested, this, &VideoContentWindow::onToolbarSetWindowMode);
    connect(toolbar, &ViewingModeToolbar::closeRequested, this, [this] { closeViewingToolbar("toolbar_close"); });
    connect(this, &VideoContentWindow::viewingToolbarToolTipsChanged, toolbar, &ViewingModeToolbar::setToolTips);
    refreshViewModeToolbarShortcuts();
}

// --- Viewing state ------------------------------------------------------------------

void VideoContentWindow::applyViewingState(const interfaces::ViewingToolbarState& state) {
    const bool enabled = state.viewing;
    const bool adaptive = state.adaptive;
    ensureViewingToolbar();
    viewingToolbar_->applyState(toolbarStateOf(state));
    const bool first = !viewingStateReceived_;
    const interfaces::ViewingToolbarState previous = viewingState_;
    bool changed = first;
    if (first) {
        ORVO_LOG_INFO(kTag) << "video_layout stage=viewing_state_initial enabled=" << (enabled ? 1 : 0)
                            << " custom_zoom=" << (state.customZoom ? 1 : 0)
                            << " window_mode_adaptive=" << (adaptive ? 1 : 0) << " zoom=" << state.zoom
                            << " mode_layout_pending=" << (pendingLayoutSource_ ? 1 : 0);
    } else {
        changed = enabled != previous.viewing || state.customZoom != previous.customZoom ||
                  adaptive != previous.adaptive || std::abs(state.zoom - previous.zoom) > 0.0001;
    }
    viewingToolbarActive_ = enabled && state.toolbarVisible;
    viewingAnnotationAvailable_ = state.annotationAvailable;
    const bool neither = !state.customZoom && !adaptive;
    const bool leaving = first || previous.customZoom || previous.adaptive;
    const bool modeLayoutApplied = modeLayoutApplied_;
    modeLayoutApplied_ = false;
    customZoom_ = state.customZoom;
    if (modeLayoutApplied) {
        zoomScale_ = state.customZoom || adaptive ? state.zoom : 1.0;
    } else if (neither && leaving) {
        viewActualSize();
    } else if (state.customZoom) {
        setViewingZoom(state.zoom);
    } else {
        zoomScale_ = adaptive ? state.zoom : 1.0;
        if (changed) updateVideoLayout(!adaptive, "viewing_state");
    }
    if (commonToastType_ == kToolbarHintToast && commonToast_ && commonToast_->isVisible() &&
        (!enabled || state.toolbarVisible || first || !previous.viewing)) {
        hideCommonToast();
    }
    viewingState_ = state;
    viewingStateReceived_ = true;
    Q_EMIT viewingStateApplied(state);
}

// --- The common toast ---------------------------------------------------------------

void VideoContentWindow::showCommonToast(int type, const QString& text, const QString& actionText,
                                         std::function<void()> action) {
    type = toastLevel(type);
    if (type == 0) return;
    const bool minimized = window() && window()->isMinimized();
    const bool visible = commonToast_ && commonToast_->isVisible();
    const int current = toastLevel(commonToastType_);
    if (isMiniMode() || minimized) {
        if (pendingCommonToast_.valid && toastLevel(pendingCommonToast_.type) > type) return;
        pendingCommonToast_ = {true, type, text, actionText, std::move(action)};
        ORVO_LOG_INFO(kTag) << (minimized ? "showCommonToast deferred (minimized), type:"
                                          : "showCommonToast deferred (mini mode), type:")
                            << type;
        return;
    }
    if (visible && type < current) {
        ORVO_LOG_INFO(kTag) << "showCommonToast suppressed, current type:" << current << " > new type:" << type;
        return;
    }
    if (!commonToast_) {
        commonToast_ = new ui_kit::ToastWidget(ui_kit::ToastType::kWithBtn, text, actionText,
                                               QPoint(-1, kCommonToastTop), false, this);
        commonToast_->setObjectName(QStringLiteral("commonToast"));
        commonToast_->textLabel()->setTextFormat(Qt::PlainText);
    }
    commonToast_->disconnect(this);
    connect(commonToast_, &ui_kit::ToastWidget::sendBtnClicked, this, [this, action = std::move(action)] {
        hideCommonToast();
        if (action) action();
    });
    commonToastType_ = type;
    commonToast_->textLabel()->setText(text);
    if (commonToast_->actionButton()) commonToast_->actionButton()->setText(actionText);
    commonToast_->adjustSize();
    commonToast_->showToast(kCommonToastSeconds, true);
    placeCommonToast();
    ORVO_LOG_INFO(kTag) << "common_toast result=shown type=" << type
                        << " has_action=" << (actionText.isEmpty() ? 0 : 1);
}

void VideoContentWindow::hideCommonToast() {
    if (commonToast_) commonToast_->hide();
    commonToastType_ = 0;
    pendingCommonToast_ = {};
    ORVO_LOG_INFO(kTag) << "hideCommonToast";
}

void VideoContentWindow::placeCommonToast() {
    if (!commonToast_ || !commonToast_->isVisible()) return;
    const int x = std::max(0, (width() - commonToast_->width()) / 2);
    if (commonToast_->isWindow()) {
        commonToast_->move(mapToGlobal(QPoint(x, kCommonToastTop)));
    } else {
        commonToast_->move(x, kCommonToastTop);
    }
}

void VideoContentWindow::resumePendingCommonToast() {
    if (!pendingCommonToast_.valid || isMiniMode() || (window() && window()->isMinimized())) return;
    PendingCommonToast pending = std::move(pendingCommonToast_);
    pendingCommonToast_ = {};
    ORVO_LOG_INFO(kTag) << "showCommonToast resumed from pending, type:" << pending.type;
    showCommonToast(pending.type, pending.text, pending.actionText, std::move(pending.action));
}

QString VideoContentWindow::commonToastText() const {
    return commonToast_ && commonToast_->isVisible() ? commonToast_->textLabel()->text() : QString();
}

// --- Shortcut hints of the view-only toolbar ------------------------------------------

QString VideoContentWindow::hiddenToolbarText() {
    return ui_text::kTheToolbarIsHiddenRestoreItFrom.arg(shortcutHint(ui_text::kOrUse1, "toggle_view_toolbar"));
}

void VideoContentWindow::refreshViewModeToolbarShortcuts() {
    const QString pen = ui_text::kAnnotate1.arg(shortcutHint(ui_text::kN1, "toggle_view_pen"));
    const QString close = ui_text::kHideToolbar1.arg(shortcutHint(ui_text::kN1, "toggle_view_toolbar"));
    Q_EMIT viewingToolbarToolTipsChanged(pen, close);
    const bool hintVisible = commonToast_ && commonToast_->isVisible() && commonToastType_ == kToolbarHintToast;
    if (hintVisible) {
        commonToast_->textLabel()->setText(hiddenToolbarText());
        commonToast_->adjustSize();
        placeCommonToast();
    }
    if (pendingCommonToast_.valid && pendingCommonToast_.type == kToolbarHintToast) {
        pendingCommonToast_.text = hiddenToolbarText();
    }
    ORVO_LOG_INFO(kTag) << "view_mode_toolbar_shortcuts result=refreshed toolbar_created=" << (viewingToolbar_ ? 1 : 0)
                        << " hidden_tip_visible=" << (hintVisible ? 1 : 0);
}

}  // namespace client_ui::video_ui
