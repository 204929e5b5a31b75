#include "client_ui/shell/features/settings/settings_messages.h"

#include <QTimer>
#include <memory>

#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/controls/toast_widget.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"

namespace client_ui::settings {
namespace {

QWidget* showInFrame(QWidget* view, QWidget* box) {
    auto* content = new ui_kit::CommonContentBox(box->size());
    content->setContentWidget(box, 80);
    QWidget* host = view->window();
    auto* frame = new ui_kit::GlobalMessageFrame(false, false, host->size(), host);
    frame->move(0, 0);
    frame->raise();
    frame->setContentWidget(content, true, false);
    return frame;
}

}  // namespace

QWidget* showSettingsBox(QWidget* view, QWidget* box) { return showInFrame(view, box); }

void showSettingsToast(QWidget* view, const QString& text) {
    auto* toast = new ui_kit::ToastWidget(ui_kit::ToastType::kInfo, text, QString(), QPoint(-1, 48), false,
                                          view->window());
    toast->showToast(3);
    QTimer::singleShot(5000, toast, &QObject::deleteLater);
}

QWidget* showSettingsError(QWidget* view, const QString& text) {
    return showSettingsErrorWithTitle(view, QString(), text);
}

QWidget* showSettingsErrorWithTitle(QWidget* view, const QString& title, const QString& text) {
    auto* box = new ui_kit::ErrorMessageBox(nullptr);
    box->setPlainMessage(title, text);
    QWidget* frame = showInFrame(view, box);
    QObject::connect(box, &ui_kit::ErrorMessageBox::sigCloseWindow, frame, &QWidget::close);
    return frame;
}

QWidget* showSettingsConfirm(QWidget* view, const QString& content, const QString& confirmText,
                             std::function<void()> onConfirm, std::function<void()> onCancel) {
    auto* box = new ui_kit::CommandMessageBox(nullptr);
    box->setLoadingOnConfirm(false);
    box->setPlainMessage(QString(), content, confirmText, 400);
    QWidget* frame = showInFrame(view, box);
    // One answer per box: a box closed by Escape or by its frame counts as
    // cancelled, so a switched mode returns to the one in force. The answers
    // go only to a view still there: the box lies over the view's window,
    // which outlives the page when a link changes it under the box.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &ui_kit::CommandMessageBox::sigConfirmClicked, view, [answered, onConfirm] {
        if (*answered) return;
        *answered = true;
        onConfirm();
    });
    auto cancel = [answered, onCancel] {
        if (*answered) return;
        *answered = true;
        onCancel();
    };
    QObject::connect(box, &ui_kit::CommandMessageBox::sigCancelClicked, view, cancel);
    QObject::connect(static_cast<ui_kit::GlobalMessageFrame*>(frame), &ui_kit::GlobalMessageFrame::sigCloseWindow,
                     view, cancel);
    QObject::connect(box, &ui_kit::CommandMessageBox::sigCloseWindow, frame, &QWidget::close);
    return frame;
}

}  // namespace client_ui::settings
