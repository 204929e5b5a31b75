#include "client_ui/shell/features/video_ui/video_ui_resources.h"

#include <QtGlobal>

static void initVideoUiResources() {
    Q_INIT_RESOURCE(video_panels);
    Q_INIT_RESOURCE(mini_window);
    Q_INIT_RESOURCE(video_frame);
}

namespace client_ui::video_ui {

void registerVideoUiResources() {
    static const bool registered = [] {
        initVideoUiResources();
        return true;
    }();
    (void)registered;
}

}  // namespace client_ui::video_ui
