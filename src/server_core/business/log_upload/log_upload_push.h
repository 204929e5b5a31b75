#pragma once

// The log-upload push of the business backend: the backend asks this machine
// to upload its logs ("trigger_upload_log") or ends such a request
// ("performer_log_end").

#include <cstddef>
#include <string>

namespace host::business::log_upload {

struct LogUploadPush {
    std::string collectId;
    std::string userDeviceId;
    std::string deviceId;
};

// True when `data` (JSON text of `size` bytes) is a log-upload push; then
// `out` holds its ids (a missing or non-text id is empty). Otherwise `out`
// is left as it was.
bool parseLogUploadPush(std::size_t size, const char* data, LogUploadPush& out);

}  // namespace host::business::log_upload
