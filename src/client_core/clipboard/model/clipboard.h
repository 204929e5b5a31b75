#pragma once

// The clipboard-sharing engine of one clipboard channel, in the controller
// role (owned by a connection's clipboard helper) or the controlled role
// (owned by ServerClipboard). It owns the X11 clipboard window, the format
// tables, the non-file and file engines and two runners, routes incoming
// clipboard requests and responses to the engine that handles them and
// wraps the engines' messages into RPC envelopes for the owner's senders.
// It knows nothing of the transport.
//
// Threading: the owner calls it on the client control thread; the senders
// may be installed from any thread. Window events are posted to the control
// thread and dropped once the Clipboard is stopped or gone. Always created
// with std::make_shared.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client_core/clipboard/model/clipboard_context.h"
#include "client_core/clipboard/model/clipboard_converter.h"
#include "client_core/clipboard/model/clipboard_window.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/task_runner.h"

namespace client_core::clipboard {

class NonFileClipboard;
class FileClipboard;

class Clipboard : public std::enable_shared_from_this<Clipboard> {
public:
    struct DragDropCompleteInfo {
        uint32_t totalCount = 0;
        uint32_t successCount = 0;
        std::string firstFileName;
    };
    using RequestSender = std::function<bool(const qz_pb::RpcRequest&, bool)>;
    using ResponseSender = std::function<bool(const qz_pb::RpcResponse&)>;

    utils::Signal<std::string> textChanged;
    utils::Signal<DragDropCompleteInfo> dragDropCompleted;

    Clipboard();
    virtual ~Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    bool start(const std::string& label);
    bool stopWatcher();
    void setPeerDevices(int32_t localDevice, int32_t remoteDevice, int32_t peerPlatform);
    void setClipboardSyncBlocked(bool blocked);
    void setFileTransferBlocked(bool blocked);
    void setRequestSender(RequestSender sender);
    void setResponseSender(ResponseSender sender);
    void handleClipRequest(int32_t requestId, const qz_pb::ClipboardRequest& request);
    void handleClipResponse(int32_t requestId, const qz_pb::ClipboardResponse& response);
    // As above, taking large payloads (file contents) out of `response`
    // instead of copying them.
    void handleClipResponse(int32_t requestId, qz_pb::ClipboardResponse&& response);
    void setRemoteText(const std::string& text);
    // False when the file channel did not take the drop (see FileClipboard).
    bool initiateDragDropTransfer(const std::vector<std::wstring>& paths, const std::string& destination,
                                  bool autoSave, bool oleDrop, double x, double y, int32_t screenId);
    bool sendRequest(const qz_pb::ClipboardRequest& request, uint64_t* requestId);
    // `response` is lent to the sender and holds its contents again on return.
    bool sendResponse(int32_t requestId, qz_pb::ClipboardResponse& response);

    bool running() const { return running_.load(); }
    ClipboardWindow& window() { return window_; }

private:
    bool startPlatformResources();
    void stopPlatformResources();
    bool startRunner(std::unique_ptr<utils::thread_runtime::IThreadRunner>& runner);
    void startEngines();
    bool startWindow();
    void bindWindowEvents();
    void handleFormatListRequest(int32_t requestId, const qz_pb::ClipboardFormatListRequest& list);
    void applyFormatList(int32_t requestId, const qz_pb::ClipboardFormatListRequest& list);
    void publishFileClipboard(int32_t requestId, const qz_pb::ClipboardFormatListRequest& list,
                              const std::wstring& destination);
    void handleAutoSaveComplete(int32_t requestId, const qz_pb::DragDropAutoSaveComplete& complete);
    const char* role() const;

    RequestSender requestSender_;
    ResponseSender responseSender_;
    std::string label_;
    std::atomic<bool> running_{false};
    std::atomic<int64_t> requestCounter_{0};
    std::unique_ptr<utils::thread_runtime::IThreadRunner> businessRunner_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> filesRunner_;
    std::shared_future<void> businessDrained_;
    std::shared_future<void> filesDrained_;
    int32_t peerPlatform_ = 0;
    ClipboardConverter converter_;
    ClipboardWindow window_;
    std::unique_ptr<ClipboardContext> context_;
    std::unique_ptr<NonFileClipboard> nonFile_;
    std::unique_ptr<FileClipboard> file_;
};

}  // namespace client_core::clipboard
