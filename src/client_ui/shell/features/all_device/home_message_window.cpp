#include "client_ui/shell/features/all_device/home_message_window.h"

#include <QPointer>
#include <QVariant>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/uikit/boxes/input_message_box.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"
#include "utils/log/log_line.h"

namespace client_ui::home {
namespace {

QPointer<ui_kit::GlobalMessageFrame>& current() {
    static QPointer<ui_kit::GlobalMessageFrame> frame;
    return frame;
}

QWidget* hostWindow() {
    IMainWindowDelegate* delegate = mainWindowDelegate();
    QWidget* page = delegate ? delegate->pageView() : nullptr;
    return page ? page->window() : nullptr;
}

}  // namespace

ui_kit::GlobalMessageFrame* currentMessageWindow() { return current(); }

void closeMessageWindow() {
    if (ui_kit::GlobalMessageFrame* frame = current()) {
        current() = nullptr;
        frame->closeFrame();
    }
}

ui_kit::GlobalMessageFrame* showMessageWindow(QWidget* content, int type) {
    if (!content) return nullptr;
    closeMessageWindow();
    QWidget* host = hostWindow();
    if (!host) {
        ORVO_LOG_WARN("Client.Home") << "message_window result=dropped reason=no_home_window type=" << type;
        content->deleteLater();
        return nullptr;
    }
    ORVO_LOG_INFO("Client.Home") << "HomePageMainWindow::showMessageWindow. Type: " << type;
    auto* frame = new ui_kit::GlobalMessageFrame(false, false, host->size(), host);
    frame->setProperty("FrameName", type);
    frame->move(0, 0);
    frame->raise();
    frame->setContentWidget(content, true, false);
    current() = frame;
    return frame;
}

ui_kit::GlobalMessageFrame* showBoxWidget(QWidget* box, int margin, int type) {
    if (!box) return nullptr;
    auto* content = new ui_kit::CommonContentBox(box->size());
    content->setContentWidget(box, margin);
    QObject::connect(box, SIGNAL(sigCloseWindow()), content, SIGNAL(sigCloseWindow()));
    ui_kit::GlobalMessageFrame* frame = showMessageWindow(content, type);
    if (frame) QObject::connect(content, SIGNAL(sigCloseWindow()), frame, SLOT(close()));
    return frame;
}

ui_kit::GlobalMessageFrame* showCommandMessageBox(ui_kit::CommandMessageBox* box, int margin, int type) {
    return showBoxWidget(box, margin, type);
}

ui_kit::GlobalMessageFrame* showInputMessageBox(ui_kit::InputMessageBox* box, int margin, int type) {
    return showBoxWidget(box, margin, type);
}

ui_kit::GlobalMessageFrame* showErrorMessageBoxWithText(const QString& title, const QString& content, int type) {
    auto* box = new ui_kit::ErrorMessageBox(nullptr);
    box->setPlainMessage(title, content);
    return showBoxWidget(box, 80, type);
}

ui_kit::GlobalMessageFrame* showErrorMessageBox() {
    auto* box = new ui_kit::ErrorMessageBox(nullptr);
    return showBoxWidget(box, 80, kMessageTypeForm);
}

}  // namespace client_ui::home
