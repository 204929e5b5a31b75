#pragma once

// Message boxes any window of the client shows inside the home window, as
// its one message window: the sign-in prompt, the kit's error box, a
// confirm box, and centring a widget over the home window. Without a home
// window they show nothing, delete what they built and return null.
//
// Threading: GUI thread only.

#include <QString>

#include "client_ui/shell/features/all_device/main_window_delegate.h"

class QWidget;

namespace ui_kit {
class CommandMessageBox;
class ErrorMessageBox;
class GlobalMessageFrame;
}  // namespace ui_kit

namespace client_ui::home {

// The frame types of the message windows the home window shows.
enum MessageWindowType : int {
    kNoMessageWindow = 0,
    kPromptMessageWindow = 1,
    kLoginMessageWindow = 2,
    kGuestGuideMessageWindow = 3,
    kUserGuideMessageWindow = 4,
};

// While this machine is controlled the prompt asks to disconnect first.
void showUserLoginMessageBox(const UserLoginMessageOptions& options);
ui_kit::GlobalMessageFrame* showErrorMessageBox();
ui_kit::GlobalMessageFrame* showErrorMessageBoxWithText(const QString& title, const QString& text, int frameType);
// Takes the box.
ui_kit::GlobalMessageFrame* showMessageWidgetInMainWindow(ui_kit::ErrorMessageBox* box, int mode, int frameType);
ui_kit::GlobalMessageFrame* showCommandMessageBox(ui_kit::CommandMessageBox* box, int mode, int frameType);
void showWidgetCenteredOnMainWindow(QWidget* widget);

}  // namespace client_ui::home
