/*
 * Registers three named resource sets in one call; a new set needs both a declaration at global
 * scope and a registration line in the function.
 */
#include "client_ui/shell/features/video_ui/video_ui_resources.h"

#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(video_panels);
UI_KIT_DECLARE_RESOURCES(mini_window);
UI_KIT_DECLARE_RESOURCES(video_frame);

namespace client_ui::video_ui {

void registerVideoUiResources() {
    UI_KIT_REGISTER_RESOURCES(video_panels);
    UI_KIT_REGISTER_RESOURCES(mini_window);
    UI_KIT_REGISTER_RESOURCES(video_frame);
}

}  // namespace client_ui::video_ui
