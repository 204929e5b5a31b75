/*
 * Builds the wizard from the inside out: the view goes into a modal frame, the frame into a holder
 * that covers the host window, and the view's close signal is passed on to the frame. Without an
 * anchor nothing is created and null comes back.
 */
#include "client_ui/shell/features/remote_boot/remote_boot_setup_box.h"

#include "client_ui/shell/features/remote_boot/remote_boot_view.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"

namespace client_ui::remote_boot {

ui_kit::GlobalMessageFrame* openRemoteBootSetupBox(QWidget* anchor) {
    QWidget* host = anchor ? anchor->window() : nullptr;
    if (!host) return nullptr;
    auto* frame = new ui_kit::ModalBoxFrame();
    auto* view = new RemoteBootView();
    frame->setContent(view);
    QObject::connect(view, &ui_kit::ModalContentBase::sigCloseWindow, frame, &ui_kit::ModalBoxFrame::sigCloseWindow);
    auto* holder = new ui_kit::GlobalMessageFrame(false, false, host->size(), host);
    holder->move(0, 0);
    holder->raise();
    holder->setContentWidget(frame, true, false);
    return holder;
}

}  // namespace client_ui::remote_boot
