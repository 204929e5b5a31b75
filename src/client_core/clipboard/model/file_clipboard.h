#pragma once

// The file engine of the clipboard: file lists, file contents, drag and
// drop and auto save. Files are not shared yet: this engine answers every
// file request of the peer with a failure, so the peer never waits, and
// publishes nothing locally.
//
// Threading: called on the client control thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client_core/clipboard/model/clipboard_context.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::clipboard {

class FileClipboard {
public:
    explicit FileClipboard(ClipboardContext* context) : context_(context) {}

    void start(const std::wstring& copying, const std::wstring& to);
    void stop() {}
    void terminateAllTasks() {}
    void reset();
    bool hasFileListFormat() const;

    void requestData(uint64_t requestId, uint32_t formatId, utils::thread_runtime::CallbackGuardPtr guard);
    void handleSelectionRequestFinished(uint64_t, bool) {}
    void performAutoSaveFiles(const std::wstring& destination);
    bool createAndSetDataObj(const std::function<void(bool)>& completion);
    void initiateDragDropTransfer(const std::vector<std::wstring>& paths, const std::string& destination,
                                  bool autoSave, bool oleDrop, double x, double y, int32_t screenId);

    void handleFileDescListRequest(int32_t requestId, const qz_pb::ClipboardFileDescriptorListRequest& request);
    void handleFileContentsRequest(int32_t requestId, const qz_pb::ClipboardFileContentsRequest& request);
    void handleFileCancelRequest(int32_t requestId, const qz_pb::ClipboardFileCancelRequest& request);
    void handleFileDescSegment(int32_t requestId, const qz_pb::ClipboardFileDescriptorSegment& segment);
    void handleFileDescListResponse(int32_t, const qz_pb::ClipboardFileDescriptorListResponse&) {}
    void handleFileContentsResponse(int32_t, const qz_pb::ClipboardFileContentsResponse&) {}
    void handleFileCancelResponse(int32_t, const qz_pb::ClipboardFileCancelResponse&) {}
    void handleFileDescSegmentConfirm(const qz_pb::ClipboardFileDescriptorSegmentConfirm&) {}

private:
    ClipboardContext* context_;
};

}  // namespace client_core::clipboard
