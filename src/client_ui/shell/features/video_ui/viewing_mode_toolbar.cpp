/*
 * Draws a small floating bar above the bottom edge of its anchor widget, with buttons for hand,
 * pen, zoom, window mode and close. The bar decides nothing itself: clicks leave as signals, and
 * the result comes back through applyState, which stores the state and updates icons, width and
 * visibility. It shows only while the state is enabled, the toolbar is wanted and the focus flag
 * is set; applyState and setFocused both lead to updateVisibility, which also places it. The
 * window mode button opens a menu built anew on each click from the last state, and
 * changeWindowMode turns the chosen entry into a signal.
 */
#include "client_ui/shell/features/video_ui/viewing_mode_toolbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"
#include "client_ui/shell/support/common/menu_lookup.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/menu/menu_text.h"
#include "client_ui/uikit/menu/new_menu_object.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";
constexpr int kBottomGap = 30;
const QString kHandIcon = QStringLiteral("uikit/svg_push_button/tool_bar_hand");
const QString kPenIcon = QStringLiteral("uikit/svg_push_button/tool_bar_pen");

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

ViewingModeToolbar::ViewingModeToolbar(QWidget* anchor) : QWidget(anchor), anchor_(anchor) {
    registerVideoUiResources();
    setObjectName(QStringLiteral("ViewingModeToolbar"));
    // Qt::Tool makes this a top-level window in spite of its parent, so it is placed in global
    // coordinates and doesn't move with the anchor. Refusing focus, together with showing without
    // activation, leaves the keyboard with the window below.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(false);
    setFixedSize(kWidth, kHeight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);

    handButton_ = createToolButton(kHandIcon, QStringLiteral("ViewingModeToolbarHand"));
    handButton_->setToolTipText(ui_text::kPanView);
    penContainer_ = new QWidget(this);
    // 8 of margin plus a 32 wide button. The gap lives inside the container, so hiding it removes
    // the gap along with the pen.
    penContainer_->setFixedSize(40, 32);
    auto* penLayout = new QHBoxLayout(penContainer_);
    penLayout->setContentsMargins(8, 0, 0, 0);
    penLayout->setSpacing(0);
    penButton_ = createToolButton(kPenIcon, QStringLiteral("ViewingModeToolbarPen"));
    penButton_->setParent(penContainer_);
    penLayout->addWidget(penButton_);

    auto* zoomGroup = new QWidget(this);
    // Three buttons of 32 and two gaps of 8 make 112.
    zoomGroup->setFixedSize(112, 32);
    auto* zoomLayout = new QHBoxLayout(zoomGroup);
    zoomLayout->setContentsMargins(0, 0, 0, 0);
    zoomLayout->setSpacing(8);
    zoomOutButton_ = createToolButton(QStringLiteral("uikit/svg_push_button/tool_bar_zoom_out"),
                                      QStringLiteral("ViewingModeToolbarZoomOut"));
    zoomOutButton_->setToolTipText(ui_text::kZoomOutCtrl);
    zoomInButton_ = createToolButton(QStringLiteral("uikit/svg_push_button/tool_bar_zoom_in"),
                                     QStringLiteral("ViewingModeToolbarZoomIn"));
    zoomInButton_->setToolTipText(ui_text::kZoomInCtrl);
    windowModeButton_ = createToolButton(QStringLiteral("uikit/svg_push_button/tool_bar_window"),
                                         QStringLiteral("ViewingModeToolbarWindowMode"));
    windowModeButton_->setToolTipText(ui_text::kWindowMode);
    for (ui_kit::SvgPushButton* button : {zoomOutButton_, zoomInButton_, windowModeButton_}) {
        button->setParent(zoomGroup);
        zoomLayout->addWidget(button);
    }
    closeButton_ = createToolButton(QStringLiteral("uikit/svg_push_button/tool_bar_close"),
                                    QStringLiteral("ViewingModeToolbarClose"));

    // With the margins the row adds up to 10 + 32 + 40 + 8 + 1 + 7 + 112 + 8 + 1 + 7 + 32 + 10 =
    // 268, or 228 without the pen. The window has a fixed size, so a changed width here also
    // concerns kWidth and kWidthWithoutPen.
    layout->addWidget(handButton_);
    layout->addWidget(penContainer_);
    layout->addSpacing(8);
    layout->addWidget(createDivider());
    layout->addSpacing(7);
    layout->addWidget(zoomGroup);
    layout->addSpacing(8);
    layout->addWidget(createDivider());
    layout->addSpacing(7);
    layout->addWidget(closeButton_);

    // The tool buttons don't mark themselves as selected; the icons change only when applyState
    // brings the new tool.
    connect(handButton_, &ui_kit::SvgPushButton::btnClicked, this, &ViewingModeToolbar::selectHandRequested);
    connect(penButton_, &ui_kit::SvgPushButton::btnClicked, this, &ViewingModeToolbar::selectPenRequested);
    connect(zoomOutButton_, &ui_kit::SvgPushButton::btnClicked, this, &ViewingModeToolbar::zoomOutRequested);
    connect(zoomInButton_, &ui_kit::SvgPushButton::btnClicked, this, &ViewingModeToolbar::zoomInRequested);
    connect(windowModeButton_, &ui_kit::SvgPushButton::btnClicked, this, &ViewingModeToolbar::showWindowModeMenu);
    connect(closeButton_, &ui_kit::SvgPushButton::btnClicked, this, &ViewingModeToolbar::closeRequested);
    hide();
    ORVO_LOG_INFO(kTag) << "view_mode_toolbar result=created anchor=content_window";
}

// The button is owned by the toolbar at first; the pen and the zoom group's buttons are then given
// to their containers.
ui_kit::SvgPushButton* ViewingModeToolbar::createToolButton(const QString& iconPrefix, const QString& objectName) {
    auto* button = new ui_kit::SvgPushButton(this);
    button->setObjectName(objectName);
    button->setFixedSize(32, 32);
    button->setIconPrefix(iconPrefix);
    return button;
}

QLabel* ViewingModeToolbar::createDivider() {
    auto* divider = new QLabel(this);
    divider->setFixedSize(1, 17);
    divider->setPixmap(QPixmap(QStringLiteral(":/control/view_mode_divider.svg")));
    return divider;
}

// The selected picture is found by suffix: the hand becomes
// uikit/svg_push_button/tool_bar_hand_selected. A button used here needs icons under both names.
void ViewingModeToolbar::setSelectedIcon(ui_kit::SvgPushButton* button, bool selected, const QString& iconPrefix) {
    button->changeIconPrefix(selected ? iconPrefix + QStringLiteral("_selected") : iconPrefix);
}

void ViewingModeToolbar::applyState(const ViewingState& state) {
    state_ = state;
    const QSize size(state.annotation_supported ? kWidth : kWidthWithoutPen, kHeight);
    // The size is settled before updateVisibility runs, because the bar is centred by its current
    // width.
    if (this->size() != size) setFixedSize(size);
    penContainer_->setVisible(state.annotation_supported);
    // Tool 0 is the hand and 1 the pen; any other value leaves both unselected.
    setSelectedIcon(handButton_, state.tool == 0, kHandIcon);
    setSelectedIcon(penButton_, state.tool == 1, kPenIcon);
    penButton_->setIconEnabled(state.enabled);
    // These two are only stored; showWindowModeMenu reads them, so a menu already open keeps the
    // marks it was built with.
    customZoom_ = state.custom_zoom;
    adaptive_ = state.window_mode_adaptive;
    zoomOutButton_->setIconEnabled(state.can_zoom_out);
    zoomInButton_->setIconEnabled(state.can_zoom_in);
    updateVisibility();
    ORVO_LOG_INFO(kTag) << "view_mode_toolbar result=state_applied tool=" << state.tool
                        << " enabled=" << flag(state.enabled)
                        << " annotation_supported=" << flag(state.annotation_supported) << " toolbar_width=" << width()
                        << " pen_visible=" << flag(state.annotation_supported)
                        << " zoom_out_enabled=" << flag(state.can_zoom_out)
                        << " zoom_in_enabled=" << flag(state.can_zoom_in)
                        << " visible=" << flag(focused_ && state.toolbar_visible && state.enabled);
}

// The one place where the bar is shown or hidden. It can be called at any time, and repeating it
// with the same flags only places the bar again, without a second visibility log line.
void ViewingModeToolbar::updateVisibility() {
    const bool visible = state_.enabled && state_.toolbar_visible && focused_;
    if (!visible) {
        for (ui_kit::SvgPushButton* button :
             {handButton_, penButton_, zoomOutButton_, zoomInButton_, windowModeButton_, closeButton_}) {
            button->resetIconState();
        }
        // The menu is a window of its own and would stay on screen without the bar. It deletes
        // itself on closing, so don't use it after this call.
        if (windowModeMenu_) windowModeMenu_->close();
    }
    // Compared before setVisible, after which the old visibility is gone.
    const bool changed = isVisible() != visible;
    // Placed before it shows: shown first, it would flash at its old place
    // (the screen's corner the first time) until the move arrives.
    updatePosition();
    setVisible(visible);
    if (changed) {
        ORVO_LOG_INFO(kTag) << "view_mode_toolbar result=visibility_changed visible=" << flag(visible)
                            << " enabled=" << flag(state_.enabled)
                            << " requested_visible=" << flag(state_.toolbar_visible) << " focused=" << flag(focused_);
    }
    if (visible) raise();
}

// Focus comes from outside, since the bar refuses it. Losing it hides the bar but keeps the state,
// so regaining it brings the bar back as it was.
void ViewingModeToolbar::setFocused(bool focused) {
    if (focused_ == focused) return;
    focused_ = focused;
    updateVisibility();
    ORVO_LOG_INFO(kTag) << "view_mode_toolbar result=focus_changed focused=" << flag(focused);
}

// The texts for pen and close come from the caller; the other buttons got theirs in the
// constructor.
void ViewingModeToolbar::setToolTips(const QString& penTip, const QString& closeTip) {
    penButton_->setToolTipText(penTip);
    closeButton_->setToolTipText(closeTip);
}

// Centres the bar on the anchor, kBottomGap above its lower edge. A bar of 268 by 52 on a 1280 by
// 720 anchor lands at local (506, 638). It must be called again after the anchor moves or changes
// size.
void ViewingModeToolbar::updatePosition() {
    if (!anchor_) {
        static thread_local bool warned = false;
        if (!warned) {
            warned = true;
            ORVO_LOG_WARN(kTag) << "view_mode_toolbar result=position_skipped reason=position_anchor_destroyed";
        }
        return;
    }
    const QPoint local((anchor_->width() - width()) / 2, anchor_->height() - height() - kBottomGap);
    move(anchor_->mapToGlobal(local));
    // Only a visible bar is raised, as updateVisibility also calls this just before showing it.
    if (isVisible()) raise();
}

void ViewingModeToolbar::showWindowModeMenu() {
    ui_kit::setMenuClosing(this, false);
    const double scale = ui_kit::devicePixelRatioOf(this, true);
    ui_kit::NewMenuObject* tree =
        client_ui::common::createMenuFromResource(QStringLiteral("viewing_mode_window_menu.xml"), this, scale);
    if (!tree) {
        ORVO_LOG_WARN(kTag) << "view_mode_window_menu result=failed reason=root_unavailable";
        return;
    }
    QVector<MenuItemSpec> changes;
    QVariantMap keepSize{{QStringLiteral("shortcut"), QStringLiteral("Ctrl+0")}};
    // A check_state of 2 marks the mode in force and 1 the other: adaptive gives fit_window 2 and
    // keep_size 1. With a custom zoom neither mode applies, so no mark is set.
    if (!customZoom_) {
        changes.append(
            {{{QStringLiteral("check_state"), adaptive_ ? 2 : 1}}, ui_kit::kUpdate, QStringLiteral("fit_window")});
        keepSize.insert(QStringLiteral("check_state"), adaptive_ ? 1 : 2);
    }
    // Appended in both cases because it also carries the shortcut text.
    changes.append({keepSize, ui_kit::kUpdate, QStringLiteral("keep_size")});
    tree->buildMenu(changes);
    ui_kit::CustomMenu* menu = tree->createRootMenu(false, this);
    if (!menu) {
        ORVO_LOG_WARN(kTag) << "view_mode_window_menu result=failed reason=widget_unavailable";
        // The tree was made for this click alone, so it is deleted when no menu comes out of it.
        delete tree;
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAttribute(Qt::WA_ShowWithoutActivating);
    menu->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    // The menu hasn't been shown yet, so its size is taken from the hint.
    const QSize size = menu->sizeHint();
    const QPoint buttonLeft = windowModeButton_->mapToGlobal(QPoint(0, 0));
    // Centred over the button and ending 3 above the bar. Button at x 700, 32 wide, bar top at
    // 800, menu 120 by 80: the menu goes to (656, 717).
    const QPoint at(buttonLeft.x() + (windowModeButton_->width() - size.width()) / 2,
                    mapToGlobal(QPoint(0, 0)).y() - size.height() - 3);
    // Kept so that updateVisibility can close the menu when the bar goes.
    windowModeMenu_ = menu;
    menu->popup(at);
    ORVO_LOG_INFO(kTag) << "view_mode_window_menu result=shown mode=popup custom_zoom=" << flag(customZoom_)
                        << " adaptive=" << flag(adaptive_) << " x=" << at.x() << " y=" << at.y()
                        << " width=" << size.width() << " height=" << size.height();
}

// The strings must match the entry names used in showWindowModeMenu. True asks for fitting the
// window, false for keeping the size; any other value is logged and emits nothing.
void ViewingModeToolbar::changeWindowMode(int, QString str_param) {
    if (str_param == QLatin1String("fit_window")) {
        ORVO_LOG_INFO(kTag) << "view_mode_window_menu_action result=triggered mode=fit_window";
        Q_EMIT windowModeRequested(true);
    } else if (str_param == QLatin1String("keep_size")) {
        ORVO_LOG_INFO(kTag) << "view_mode_window_menu_action result=triggered mode=keep_size";
        Q_EMIT windowModeRequested(false);
    } else {
        ORVO_LOG_WARN(kTag) << "view_mode_window_menu_action result=ignored reason=invalid_value value="
                            << str_param.toStdString();
    }
}

void ViewingModeToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ui_kit::themeColor(client::theme::kBorderBlackAlpha26), 1));
    painter.setBrush(ui_kit::themeColor(client::theme::kFillSolidWhite));
    // One less in each direction keeps the 1 wide border inside the widget. The corners outside
    // the rounding stay see-through because of the translucent background set in the constructor.
    painter.drawRoundedRect(QRectF(0, 0, width() - 1, height() - 1), 8, 8);
}

}  // namespace client_ui::video_ui
