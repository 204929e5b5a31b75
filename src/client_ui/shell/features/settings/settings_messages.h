#pragma once

// Toasts and boxes of the settings views, shown over the window that holds
// the view (the home window in the client): an information toast, an error
// box, and a confirm box whose answer runs one of two callbacks.
//
// Threading: GUI thread only.

#include <QString>
#include <functional>

class QWidget;

namespace client_ui::settings {

void showSettingsToast(QWidget* view, const QString& text);
// Shows any box in a frame over the view's window; returns the frame.
QWidget* showSettingsBox(QWidget* view, QWidget* box);
// Returns the frame that shows the box (it deletes itself when closed).
QWidget* showSettingsError(QWidget* view, const QString& text);
QWidget* showSettingsConfirm(QWidget* view, const QString& content, const QString& confirmText,
                             std::function<void()> onConfirm, std::function<void()> onCancel);
// An error box with a title.
QWidget* showSettingsErrorWithTitle(QWidget* view, const QString& title, const QString& text);

}  // namespace client_ui::settings
