#include "client_ui/shell/features/video_ui/session_content.h"

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/home_notice.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {

void SessionContent::onConnectServerError(int32_t /*screenId*/, int32_t code) {
    constexpr const char* kTag = "Client.Control";
    if (VideoWidget* surface = videoWidget()) surface->hideStatusToast();
    ORVO_LOG_ERROR(kTag) << "ConnectServerError code " << code;
    VideoMainWindow* window = findVideoMainWindow(this);
    if (code != 1 && code != 4) {
        if (window) {
            window->showToast(kConnectionErrorToastKind, ui_text::kConnectionErrorErrorCode1.arg(code), QString(), 3);
        }
        // Spelled as the log readers search for it.
        ORVO_LOG_ERROR(kTag) << "Ciritical error " << code;
        return;
    }
    if (!window) return;
    if (window->sessionKind() != kContentKindWithoutHomeNotice) {
        showHomeToast(ui_text::kRemoteControlHasBeenDisconnected, kConnectionErrorToastKind);
    }
    window->stopVideoAndClose();
}

}  // namespace client_ui::video_ui
