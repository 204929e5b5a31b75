#pragma once

// Relays clipboard traffic between the controller and the GUI client of
// this machine, which owns the desktop clipboard: tells the GUI when
// sharing opens and closes (IPC 18), passes the controller's clipboard
// requests and responses on unchanged as Base64 of the whole envelope
// (IPC 19 and 20), sends the GUI's clipboard envelopes (IPC 17) and text
// changes (IPC 16) to the controller, and hands the controller's text
// changes to the GUI (IPC 11), answering them.
//
// Threading: onControllerMessage may run on the dispatch thread or the
// main loop; the relay to the GUI is always posted to the main loop. The
// only state is the context pointer (atomic), changed by initialize and
// deinitialize on the main loop; the context itself outlives the module.

#include <atomic>
#include <string>

#include "server_core/foundation/i_business_module.h"

namespace host::business::clipboard {

class ClipboardModule final : public foundation::IBusinessModule {
public:
    ClipboardModule();
    ~ClipboardModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;
    std::span<const int32_t> controllerMessageTypes() const override;
    bool onControllerMessage(const foundation::ControllerMessage& message) override;
    std::span<const int32_t> ipcMessageTypes() const override;
    bool onIpcMessage(const foundation::IpcMessage& message) override;

    void onControlledChanged(const bool& open);

private:
    // Each works on the context the caller read once.
    static bool handleTextChangeRequest(foundation::BusinessContext* context,
                                        const foundation::ControllerMessage& message);
    static bool handleClipRequest(foundation::BusinessContext* context, const foundation::ControllerMessage& message);
    static bool handleClipResponse(foundation::BusinessContext* context, const foundation::ControllerMessage& message);
    static void relayToGui(foundation::BusinessContext* context, const foundation::ControllerMessage& message,
                           int32_t cmd);
    static bool handleClipboardText(foundation::BusinessContext* context, const foundation::IpcMessage& message);
    static bool handleSendRemoteText(foundation::BusinessContext* context, const foundation::IpcMessage& message);

    // Read on the dispatch thread while the main loop may clear it.
    std::atomic<foundation::BusinessContext*> context_{nullptr};
};

// The string member "data" of an IPC payload; false when the payload is not
// JSON or "data" is missing or no string.
bool parseIpcData(const std::string& payload, std::string& data);

}  // namespace host::business::clipboard
