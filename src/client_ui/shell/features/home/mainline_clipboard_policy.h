#pragma once

// The clipboard manager's policy in this client: text copied on this
// machine goes to the controller through the home window (which sends it
// only while a session controls this machine), and files stay out of the
// clipboard while a remote-assistance controller is connected and the user
// did not allow the clipboard during assistance.
//
// Threading: GUI thread only. Stateless: it asks the home window each time
// and does nothing while there is none.

#include "client_core/clipboard/ui/clipboard_policy.h"

namespace client_ui::home {

class MainlineClipboardPolicy : public client_ui::clipboard::IClipboardPolicy {
public:
    void onClipboardTextChanged(std::string text) override;
    bool isFileTransferBlocked() override;
};

}  // namespace client_ui::home
