#include "client_ui/shell/features/remote_assist/home_window_boxes.h"

#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "utils/log/log_line.h"

namespace client_ui::remote_assist {

ui_kit::GlobalMessageFrame* showInHomeWindow(QWidget* box, int footerHeight) {
    home::IMainWindowDelegate* home = home::mainWindowDelegate();
    QWidget* host = home != nullptr && home->pageView() != nullptr ? home->pageView()->window() : nullptr;
    if (host == nullptr) {
        ORVO_LOG_WARN("Client.Assist") << "remote_assist_box result=dropped reason=no_home_window box="
                                       << box->objectName().toStdString();
        delete box;
        return nullptr;
    }
    auto* content = new ui_kit::CommonContentBox(box->size());
    content->setContentWidget(box, footerHeight);
    auto* frame = new ui_kit::GlobalMessageFrame(false, false, host->size(), host);
    frame->move(0, 0);
    frame->raise();
    frame->setContentWidget(content, true, false);
    return frame;
}

ui_kit::GlobalMessageFrame* showErrorInHomeWindow(const QString& title, const QString& content) {
    auto* box = new ui_kit::ErrorMessageBox(nullptr);
    box->setPlainMessage(title, content);
    return showErrorBoxInHomeWindow(box);
}

ui_kit::GlobalMessageFrame* showDefaultErrorInHomeWindow() {
    return showErrorBoxInHomeWindow(new ui_kit::ErrorMessageBox(nullptr));
}

ui_kit::GlobalMessageFrame* showErrorBoxInHomeWindow(ui_kit::ErrorMessageBox* box) {
    ui_kit::GlobalMessageFrame* frame = showInHomeWindow(box, 80);
    if (frame != nullptr) QObject::connect(box, &ui_kit::ErrorMessageBox::sigCloseWindow, frame, &QWidget::close);
    return frame;
}

}  // namespace client_ui::remote_assist
