#include "client_core/clipboard/model/file_clipboard_requests.h"

#include <cerrno>
#include <system_error>

#include "utils/log/log.h"

namespace client_core::clipboard {
namespace {
constexpr const char* kTag = "Client.Clip";
}

bool signalRequestEvent(EventNotifier& event) {
    if (!event.isOpen()) return false;
    if (event.signal()) return true;
    const int error = errno;
    ORVO_LOG_ERROR(kTag) << "clipboard_event result=failed stage=signal code=" << error
                         << " category=" << std::generic_category().name();
    return false;
}

void FileDescRequestInfo::beginSegments(uint32_t count) {
    remainingSegments = count;
    descriptors.clear();
}

void FileDescRequestInfo::appendSegment(const qz_pb::ClipboardFileDescriptorSegment& segment, bool& complete) {
    complete = false;
    if (remainingSegments == 0) {
        ORVO_LOG_ERROR(kTag) << "Invalid segment data";
        return;
    }
    descriptors.insert(descriptors.end(), segment.file_descs().begin(), segment.file_descs().end());
    complete = --remainingSegments == 0;
}

void FileDataRequestInfo::take(qz_pb::ClipboardFileContentsResponse& response) {
    status = response.err();
    data = std::move(*response.mutable_data());
    if (data.empty()) {
        ORVO_LOG_ERROR(kTag) << "Failed to get file data";
    }
}

}  // namespace client_core::clipboard
