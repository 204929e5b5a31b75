#include "client_core/clipboard/model/file_clipboard.h"

#include <algorithm>

#include "client_core/clipboard/model/clipboard_converter.h"
#include "client_core/clipboard/model/clipboard_window.h"
#include "utils/log/log.h"

namespace client_core::clipboard {
namespace {
constexpr const char* kTag = "Client.Clip";
}

void FileClipboard::start(const std::wstring&, const std::wstring&) {}

void FileClipboard::reset() { context_->window->offerFormats({}, nullptr); }

bool FileClipboard::hasFileListFormat() const {
    const auto& formats = context_->converter->remoteFormats;
    return std::any_of(formats.begin(), formats.end(),
                       [](const ClipboardConverter::RemoteFormat& f) { return f.localId == kFormatFileList; });
}

void FileClipboard::requestData(uint64_t requestId, uint32_t, utils::thread_runtime::CallbackGuardPtr guard) {
    if (utils::thread_runtime::isGuardAlive(guard)) context_->window->completeData(requestId, false, {});
}

void FileClipboard::performAutoSaveFiles(const std::wstring&) {
    ORVO_LOG_WARN(kTag) << "clipboard_auto_save result=skipped reason=files_unsupported";
}

bool FileClipboard::createAndSetDataObj(const std::function<void(bool)>& completion) {
    ORVO_LOG_WARN(kTag) << "clipboard_file_publish result=skipped reason=files_unsupported";
    if (completion) completion(false);
    return false;
}

void FileClipboard::initiateDragDropTransfer(const std::vector<std::wstring>&, const std::string&, bool, bool,
                                             double, double, int32_t) {
    ORVO_LOG_WARN(kTag) << "clipboard_drag_drop result=skipped reason=files_unsupported";
}

void FileClipboard::handleFileDescListRequest(int32_t requestId,
                                              const qz_pb::ClipboardFileDescriptorListRequest& request) {
    qz_pb::ClipboardResponse response;
    response.mutable_file_desc_list_response()->set_task_id(request.task_id());
    response.mutable_file_desc_list_response()->set_err(qz_pb::CB_FAILED);
    context_->sendResponse(requestId, response);
}

void FileClipboard::handleFileContentsRequest(int32_t requestId, const qz_pb::ClipboardFileContentsRequest& request) {
    qz_pb::ClipboardResponse response;
    response.mutable_file_contents_response()->set_task_id(request.task_id());
    response.mutable_file_contents_response()->set_err(qz_pb::CB_FAILED);
    context_->sendResponse(requestId, response);
}

void FileClipboard::handleFileCancelRequest(int32_t requestId, const qz_pb::ClipboardFileCancelRequest& request) {
    qz_pb::ClipboardResponse response;
    response.mutable_cancel_response()->set_task_id(request.task_id());
    response.mutable_cancel_response()->set_err(qz_pb::CB_SUCCEEDED);
    context_->sendResponse(requestId, response);
}

void FileClipboard::handleFileDescSegment(int32_t requestId, const qz_pb::ClipboardFileDescriptorSegment& segment) {
    qz_pb::ClipboardResponse response;
    response.mutable_desc_segment_confirm()->set_task_id(segment.task_id());
    response.mutable_desc_segment_confirm()->set_segment_id(segment.segment_id());
    response.mutable_desc_segment_confirm()->set_err(qz_pb::CB_FAILED);
    context_->sendResponse(requestId, response);
}

}  // namespace client_core::clipboard
