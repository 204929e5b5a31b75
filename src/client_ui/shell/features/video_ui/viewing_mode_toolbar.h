#pragma once

// The floating tool window of viewing mode, centred near the bottom of the
// content: hand (pan) and pen tools, zoom out and in, the window-mode menu
// (fit to window or original size) and close. It only emits what the user
// chose; the content window turns that into presenter calls.
//
// It is a tool window of its own (the native render surface would cover a
// child), placed in global coordinates from its anchor, never taking focus.
// Shown only while viewing mode is on, the user wants it and the session
// window has focus.
//
// Threading: GUI thread only.

#include <QPointer>
#include <QWidget>

#include <cstdint>

class QLabel;
class QMenu;

namespace ui_kit {
class SvgPushButton;
}

namespace client_ui::video_ui {

// The viewing state the content window passes on after each change.
struct ViewingState {
    bool enabled = false;
    int32_t tool = 0;  // 0 hand, 1 pen
    bool toolbar_visible = false;
    bool annotation_supported = true;
    bool custom_zoom = false;
    bool can_zoom_out = false;
    bool can_zoom_in = false;
    bool window_mode_adaptive = true;
    bool fifth_flag = false;
    double zoom = 1.0;
    bool disabled = true;
};

class ViewingModeToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 268;
    static constexpr int kWidthWithoutPen = 228;
    static constexpr int kHeight = 52;

    explicit ViewingModeToolbar(QWidget* anchor);

    void applyState(const ViewingState& state);
    void setFocused(bool focused);
    void setToolTips(const QString& penTip, const QString& closeTip);
    void updatePosition();
    void updateVisibility();
    void showWindowModeMenu();
    const ViewingState& state() const { return state_; }

    // The window-mode menu's entries call this (by name).
    Q_INVOKABLE void changeWindowMode(int int_param, QString str_param);

Q_SIGNALS:
    void selectHandRequested();
    void selectPenRequested();
    void zoomOutRequested();
    void zoomInRequested();
    void windowModeRequested(bool adaptive);
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::SvgPushButton* createToolButton(const QString& iconPrefix, const QString& objectName);
    QLabel* createDivider();
    static void setSelectedIcon(ui_kit::SvgPushButton* button, bool selected, const QString& iconPrefix);

    ui_kit::SvgPushButton* handButton_ = nullptr;
    QWidget* penContainer_ = nullptr;
    ui_kit::SvgPushButton* penButton_ = nullptr;
    ui_kit::SvgPushButton* zoomOutButton_ = nullptr;
    ui_kit::SvgPushButton* zoomInButton_ = nullptr;
    ui_kit::SvgPushButton* windowModeButton_ = nullptr;
    ui_kit::SvgPushButton* closeButton_ = nullptr;
    bool customZoom_ = false;
    bool adaptive_ = true;
    bool focused_ = true;
    ViewingState state_;
    QPointer<QWidget> anchor_;
    // The window-mode menu while it is open: it is a window of its own and
    // would stay on screen when the toolbar hides.
    QPointer<QMenu> windowModeMenu_;
};

}  // namespace client_ui::video_ui
