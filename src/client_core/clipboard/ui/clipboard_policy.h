#pragma once

// What the clipboard manager asks of the application about sharing the
// desktop user's clipboard while this machine is controlled.
//
// Threading: called on the GUI thread.

#include <string>

namespace client_ui::clipboard {

class IClipboardPolicy {
public:
    virtual ~IClipboardPolicy() = default;
    // The local clipboard text changed; the policy decides whether it goes
    // to orvo_server.
    virtual void onClipboardTextChanged(std::string text) = 0;
    // True when files must not pass through the clipboard.
    virtual bool isFileTransferBlocked() = 0;
};

}  // namespace client_ui::clipboard
