#pragma once

// One log upload for a log collection request of the backend: fetch an
// upload token, archive every program's logs, upload the archive, remove
// it, report "client_upload_log". Returns at once; the stages run in reply
// handlers and on the process thread pool. The continue check is asked
// before each stage (from any of those threads); the completion runs once
// at the end of every path (from any of them).

#include <functional>
#include <string>

namespace shared::log_upload {

struct Request {
    std::string collect_id;
    std::string user_device_id;
    std::string device_id;
};

using Completion = std::function<void()>;
using ContinueCheck = std::function<bool()>;

void uploadLocalLogs(const Request& request, Completion completion, ContinueCheck shouldContinue);

}  // namespace shared::log_upload
