#pragma once

// Lets one log upload run at a time and keeps at most one request waiting
// (the newest); shared between the log-upload module and the completions
// of its uploads.
//
// Threading: any thread; the lock is held only while the flags and the
// waiting request are read or changed.

#include <mutex>

#include "shared/business/log_upload/log_upload.h"

namespace host::business::log_upload {

class UploadGate {
public:
    // True when the caller may start `request` now; otherwise it replaces
    // the waiting request.
    bool tryBegin(const shared::log_upload::Request& request);
    // True when a waiting request was moved into `next` (the gate stays
    // busy for it); false when the gate is idle again.
    bool finish(shared::log_upload::Request& next);

private:
    std::mutex mutex_;
    bool busy_ = false;
    bool hasPending_ = false;
    shared::log_upload::Request pending_;
};

}  // namespace host::business::log_upload
