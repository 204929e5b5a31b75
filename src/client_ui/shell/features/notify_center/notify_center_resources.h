#pragma once

namespace client_ui::notify_center {

// Registers the boxes' pictures once. They are compiled into this static
// library, so every program that shows a box keeps them only through this
// call, which the box frame and every box content make. GUI thread.
void registerNotifyCenterResources();

}  // namespace client_ui::notify_center
