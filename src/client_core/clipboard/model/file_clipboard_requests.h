#pragma once

// The records of the pasting side's requests to the peer: a pending
// descriptor-list request and a pending file-contents request, at most one
// of each per task. Each record has its own mutex and a wake-up descriptor
// that is signalled when the engine ends the request.
//
// Threading: every member but the mutex and the event is read and written
// under the record's mutex.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client_core/clipboard/model/event_notifier.h"
#include "shared/protocols/qz_pb/clipboard.pb.h"

namespace client_core::clipboard {

// Signals the record's event; logs a failure other than a full counter.
bool signalRequestEvent(EventNotifier& event);

struct FileDescRequestInfo {
    using Callback = std::function<void(uint32_t status, std::vector<qz_pb::ClipboardFileDescriptor>)>;
    static constexpr uint32_t kMaxSegments = 67;
    static constexpr uint32_t kMaxSegmentDescriptors = 1500;
    static constexpr size_t kMaxDescriptors = 100000;

    FileDescRequestInfo() { event.open(); }

    // Takes the list answer's segment count; the gathered list starts empty.
    void beginSegments(uint32_t count);
    // Appends a segment; `complete` when it was the last one expected.
    void appendSegment(const qz_pb::ClipboardFileDescriptorSegment& segment, bool& complete);
    bool signal() { return signalRequestEvent(event); }

    std::mutex mutex;
    Callback callback;
    bool done = false;
    uint32_t nextSegmentId = 1;
    EventNotifier event;
    std::vector<qz_pb::ClipboardFileDescriptor> descriptors;
    uint32_t remainingSegments = 0;
    int32_t status = 0;  // 0 complete, 1 failed or cancelled
};

struct FileDataRequestInfo {
    using Callback = std::function<void(bool ok, std::string data)>;

    FileDataRequestInfo() { event.open(); }

    bool isValid() const { return event.isOpen(); }
    // Takes the answer's status and its bytes (moved out of `response`).
    void take(qz_pb::ClipboardFileContentsResponse& response);
    bool signal() { return signalRequestEvent(event); }

    std::mutex mutex;
    uint64_t requestId = 0;  // written by the send before the request leaves
    Callback callback;
    uint32_t requestedSize = 0;
    bool done = false;
    EventNotifier event;
    int32_t status = 0;  // 0 pending, then the answer's error code or 2
    std::string data;
};

}  // namespace client_core::clipboard
