/*
 * Adapts the clipboard model to the interface the connection code calls. Each adapter object owns
 * one model clipboard and forwards to it, changing only argument order and types where the two
 * sides differ. The registry likewise forwards to the global input-device functions. Both reach
 * the connection code through the install function at the end, which must run before a clipboard
 * is made.
 */
#include "client_core/clipboard/model/connection_clipboard_binding.h"

#include "client_core/clipboard/model/clipboard.h"
#include "client_core/connection/connection_clipboard.h"
#include "input_translation/input_translator.h"
#include "utils/string/string_utils.h"

namespace client_core::clipboard {
namespace {

// The helper's view of a controller-role Clipboard.
class ConnectionClipboard : public ::Clipboard {
public:
    ConnectionClipboard() : clipboard_(std::make_shared<clipboard::Clipboard>()) {}

    bool start(const std::string& deviceId) override { return clipboard_->start(deviceId); }
    void stopWatcher() override { clipboard_->stopWatcher(); }
    void setInputDevices(int32_t localId, int32_t remoteId, int32_t peerPlatform) override {
        clipboard_->setPeerDevices(localId, remoteId, peerPlatform);
    }
    void setClipboardSyncBlocked(bool blocked) override { clipboard_->setClipboardSyncBlocked(blocked); }
    void setFileTransferBlocked(bool blocked) override { clipboard_->setFileTransferBlocked(blocked); }
    void setRequestSender(RequestSender sender) override { clipboard_->setRequestSender(std::move(sender)); }
    void setResponseSender(ResponseSender sender) override { clipboard_->setResponseSender(std::move(sender)); }
    void handleRequest(int32_t requestId, const qz_pb::ClipboardRequest& request) override {
        clipboard_->handleClipRequest(requestId, request);
    }
    void handleResponse(int32_t requestId, const qz_pb::ClipboardResponse& response) override {
        clipboard_->handleClipResponse(requestId, response);
    }
    void initiateDragDropTransfer(const std::vector<std::wstring>& files, const std::wstring& destination,
                                  int32_t autoSave, bool oleDrop, int32_t screenId, double x, double y) override {
        // The model takes the screen last, after x and y, while the interface puts it first. Any
        // nonzero autoSave counts as true, and the destination becomes UTF-8 while the file names
        // stay wide.
        clipboard_->initiateDragDropTransfer(files, utils::string::wideToUtf8(destination), autoSave != 0, oleDrop, x,
                                             y, screenId);
    }

private:
    // The qualifier is needed: inside this class a bare Clipboard names the base interface.
    std::shared_ptr<clipboard::Clipboard> clipboard_;
};

class InputTranslationRegistry : public IInputDeviceRegistry {
public:
    // Without the leading :: the call would find this method itself and recurse without end.
    int32_t createInputDevice(bool local, int32_t kind) override { return ::createInputDevice(local, kind); }
    void destroyInputDevice(int32_t id) override { ::destroyInputDevice(id); }
};

}  // namespace

void installConnectionClipboard() {
    // Static because the registry is handed over by address and must outlive this call.
    static InputTranslationRegistry registry;
    setInputDeviceRegistry(&registry);
    setClipboardFactory([] { return std::make_shared<ConnectionClipboard>(); });
}

}  // namespace client_core::clipboard
