/*
 * Wraps a box in a content box with its margin, forwards the box's close signal to it and hands it
 * to the registered home window; the error-box helpers build their box first and take the same
 * path. Without a registered home window the box is scheduled for deletion and null is returned,
 * as it is for a null box.
 */
#include "client_ui/shell/features/all_device/home_message_window.h"

#include <QPointer>

#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "utils/log/log_line.h"

namespace client_ui::all_device {

ui_kit::GlobalMessageFrame* showBoxInMessageWindow(QWidget* box, int margin, int type) {
    if (!box) return nullptr;
    home::IMainWindowDelegate* home = home::mainWindowDelegate();
    if (!home) {
        ORVO_LOG_WARN("Client.Devices") << "message_window result=dropped reason=no_home_window type=" << type;
        box->deleteLater();
        return nullptr;
    }
    auto* content = new ui_kit::CommonContentBox(box->size());
    content->setContentWidget(box, margin);
    // The string form of connect is needed because box is a plain QWidget here, a type without
    // this signal. A box that lacks it is noticed by a warning at run time, not by the compiler.
    QObject::connect(box, SIGNAL(sigCloseWindow()), content, SIGNAL(sigCloseWindow()));
    QPointer<ui_kit::CommonContentBox> guard(content);
    ui_kit::GlobalMessageFrame* frame = home->showMessageWindow(content, false, false, type, false);
    // A home window that shows nothing may have deleted the content already.
    if (!frame && guard) guard->deleteLater();
    return frame;
}

void closeMessageWindow() {
    if (home::IMainWindowDelegate* home = home::mainWindowDelegate()) home->closeMessageWindow();
}

ui_kit::GlobalMessageFrame* showErrorBoxWithText(const QString& title, const QString& content, int type) {
    auto* box = new ui_kit::ErrorMessageBox(nullptr);
    box->setPlainMessage(title, content);
    return showBoxInMessageWindow(box, 80, type);
}

ui_kit::GlobalMessageFrame* showErrorBox() { return showBoxInMessageWindow(new ui_kit::ErrorMessageBox(nullptr), 80, kMessageTypeForm); }

}  // namespace client_ui::all_device
