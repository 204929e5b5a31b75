#include "client_ui/shell/variants/mainline/application/lifecycle/server_unreachable_box.h"

#include <QObject>
#include <QSplashScreen>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/message_content_widget.h"

namespace client_ui::mainline {

ui_kit::GlobalMessageFrame* openServerUnreachableBox() {
    auto* box = new ui_kit::ErrorMessageBox;
    box->setPlainMessage(::ui_text::kLocalServiceNotResponding,
                         ::ui_text::kRestart1IfItStillDoesNot.arg(::ui_text::kKerrowin));
    box->setButtonText(::ui_text::kGotIt);
    box->adjustSize();
    auto* content = new ui_kit::CommonContentBox(box->size());
    content->setContentWidget(box, 80);
    QObject::connect(box, &ui_kit::ErrorMessageBox::sigCloseWindow, content, &ui_kit::CommonContentBox::sigCloseWindow);
    auto* frame = new ui_kit::GlobalMessageFrame(true, true, content->size(), nullptr);
    frame->setObjectName(QStringLiteral("ServerUnreachableBox"));
    frame->setContentWidget(content, true, false);
    return frame;
}

void showServerUnreachableOnce(QPointer<QWidget>& shown, WindowManager* windows) {
    if (shown) return;
    if (windows) {
        if (QSplashScreen* splash = windows->splashScreen()) {
            windows->setSplashScreen(nullptr);
            splash->close();
            splash->deleteLater();
        }
    }
    shown = openServerUnreachableBox();
}

}  // namespace client_ui::mainline
