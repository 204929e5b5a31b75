#pragma once

// A small card with a turning loading icon and one line of status text,
// shown by the render surface while a session starts. Its owner creates
// it, retitles it and hides it; it never deletes itself.
//
// Threading: GUI thread only.

#include "client_ui/uikit/controls/background_frame.h"

namespace ui_kit {
class SpinIconWidget;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::video_ui {

class DesktopStatusToast : public ui_kit::BackgroundFrame {
    Q_OBJECT
public:
    // With `toolWindow` the card is a frameless window of its own.
    DesktopStatusToast(const QString& text, QWidget* parent, bool toolWindow);

    void setStatusText(const QString& text);
    void hideStatus();
    QString statusText() const;
    ui_kit::SpinIconWidget* spinner() const { return spinner_; }

private:
    ui_kit::SpinIconWidget* spinner_;
    ui_kit::ThemedLabel* label_;
    QString statusText_;
};

}  // namespace client_ui::video_ui
