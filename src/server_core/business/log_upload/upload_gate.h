#pragma once

// Lets one log upload run at a time; shared between the log-upload module
// and its upload completions.
//
// Threading: any thread.

#include <mutex>

namespace host::business::log_upload {

class UploadGate {
public:
    // True when the caller may start an upload now.
    bool tryBegin() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (busy_) return false;
        busy_ = true;
        return true;
    }
    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = false;
    }

private:
    std::mutex mutex_;
    bool busy_ = false;
};

}  // namespace host::business::log_upload
