#pragma once

// The port-mapping window for widget tests. Without a client core its
// presenter knows no device and asks the window to close as soon as it
// opens (a close posted from the constructor); this window refuses that
// close and stays open, so that a test can show it, open its dialogs through
// the view operations the presenter would call, and grab what the screen
// shows. Everything else is the real window.

#include "client_ui/shell/features/port_mapping/port_mapping_main_window.h"

#include <QCloseEvent>

namespace client_ui::port_mapping::testing {

class KeptPortMappingWindow : public PortMappingMainWindow {
public:
    KeptPortMappingWindow() : PortMappingMainWindow("dev-1", false, "test", 60) {
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

    int refusedCloses = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++refusedCloses;
        event->ignore();
    }
};

}  // namespace client_ui::port_mapping::testing
