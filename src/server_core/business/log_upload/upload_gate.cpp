#include "server_core/business/log_upload/upload_gate.h"

#include <utility>

namespace host::business::log_upload {

bool UploadGate::tryBegin(const shared::log_upload::Request& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (busy_) {
        pending_ = request;
        hasPending_ = true;
        return false;
    }
    busy_ = true;
    return true;
}

bool UploadGate::finish(shared::log_upload::Request& next) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!hasPending_) {
        busy_ = false;
        return false;
    }
    next = std::move(pending_);
    pending_ = {};
    hasPending_ = false;
    return true;
}

}  // namespace host::business::log_upload
