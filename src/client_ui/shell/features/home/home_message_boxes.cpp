#include "client_ui/shell/features/home/home_message_boxes.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"

namespace client_ui::home {
namespace {

// Wraps `box` in a content box of its size and shows it as a message
// window that is not modal, never closes by itself and may be dragged.
template <typename Box>
ui_kit::GlobalMessageFrame* showBoxInMainWindow(Box* box, int mode, int frameType) {
    IMainWindowDelegate* home = mainWindowDelegate();
    if (!home) {
        delete box;
        return nullptr;
    }
    auto* content = new ui_kit::CommonContentBox(box->size());
    content->setContentWidget(box, mode);
    QObject::connect(box, &Box::sigCloseWindow, content, &ui_kit::CommonContentBox::sigCloseWindow);
    return home->showMessageWindow(content, false, false, frameType, false);
}

}  // namespace

void showUserLoginMessageBox(const UserLoginMessageOptions& options) {
    IMainWindowDelegate* home = mainWindowDelegate();
    if (!home) return;
    UserLoginMessageOptions shown = options;
    if (home->isControlledSessionActive()) {
        shown.title = ui_text::kLogInToKerrowin;
        shown.content = ui_text::kPCIsRemotelyControlledDisconnectToLog;
        shown.confirmText = ui_text::kDisconnectLogIn;
    }
    home->showUserLoginMessage(shown);
}

ui_kit::GlobalMessageFrame* showErrorMessageBox() {
    return showMessageWidgetInMainWindow(new ui_kit::ErrorMessageBox(), 80, kPromptMessageWindow);
}

ui_kit::GlobalMessageFrame* showErrorMessageBoxWithText(const QString& title, const QString& text, int frameType) {
    auto* box = new ui_kit::ErrorMessageBox();
    box->setMessage(title, text);
    return showMessageWidgetInMainWindow(box, 80, frameType);
}

ui_kit::GlobalMessageFrame* showMessageWidgetInMainWindow(ui_kit::ErrorMessageBox* box, int mode, int frameType) {
    return showBoxInMainWindow(box, mode, frameType);
}

ui_kit::GlobalMessageFrame* showCommandMessageBox(ui_kit::CommandMessageBox* box, int mode, int frameType) {
    return showBoxInMainWindow(box, mode, frameType);
}

void showWidgetCenteredOnMainWindow(QWidget* widget) {
    if (IMainWindowDelegate* home = mainWindowDelegate()) home->showCentered(widget);
}

}  // namespace client_ui::home
