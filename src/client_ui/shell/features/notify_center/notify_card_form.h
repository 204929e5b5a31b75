#pragma once

// The card form the notification boxes share: the title strip, the middle
// strip and the button strip stacked in a vertical layout without spacing or
// margins. GUI thread only.

class QVBoxLayout;
class QWidget;

namespace client_ui::notify_center {

class NotifyBottomWidget;
class NotifyMiddleWidget;
class NotifyTitleWidget;

struct NotifyCardForm {
    NotifyTitleWidget* title = nullptr;
    NotifyMiddleWidget* middle = nullptr;
    NotifyBottomWidget* bottom = nullptr;
    QVBoxLayout* layout = nullptr;
};

// Builds the form into `box` (364 x 162 until the box sizes itself); the
// box gets `className` as object name when it has none.
NotifyCardForm buildNotifyCardForm(QWidget* box, const char* className, const char* windowTitle);

}  // namespace client_ui::notify_center
