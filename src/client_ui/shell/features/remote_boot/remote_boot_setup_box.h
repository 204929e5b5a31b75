#pragma once

// Opens the Wake-on-LAN setup wizard in the kit's modal box, over the
// window that holds `anchor`. The box deletes itself when it closes.
//
// Threading: GUI thread only.

class QWidget;

namespace ui_kit {
class GlobalMessageFrame;
}

namespace client_ui::remote_boot {

ui_kit::GlobalMessageFrame* openRemoteBootSetupBox(QWidget* anchor);

}  // namespace client_ui::remote_boot
