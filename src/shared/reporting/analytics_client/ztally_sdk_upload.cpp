// Batch upload of the analytics client's send queue.

#include <algorithm>

#include "shared/reporting/analytics_client/ztally_event_text.h"
#include "shared/reporting/analytics_client/ztally_http.h"
#include "shared/reporting/analytics_client/ztally_sdk.h"
#include "shared/reporting/analytics_client/ztally_util.h"

namespace ztally {

bool Sdk::Flush() {
    std::unique_lock flushLock(flush_mutex_, std::try_to_lock);
    if (!flushLock.owns_lock()) {
        logger_.Log(kLogDebug, "Flush already in progress, skip");
        return true;
    }
    try {
        // After a failed upload the backend gets a pause: reports and timer
        // ticks during it leave the queue alone instead of each retrying.
        if (NowMs() < next_upload_allowed_ms_.load()) return false;

        nlohmann::json batch = nlohmann::json::array();
        std::int32_t count = 0;
        {
            std::lock_guard lock(send_queue_mutex_);
            if (send_queue_.empty()) return true;
            logger_.Log(kLogDebug, "Sdk::Flush()", std::this_thread::get_id());
            while (!send_queue_.empty()) {
                std::string text = std::move(send_queue_.front());
                send_queue_.pop_front();
                try {
                    batch.push_back(ParseEventText(text));
                    ++count;
                } catch (const std::exception& e) {
                    logger_.Log(kLogError, "parse event failed, discarded:", e.what());
                }
            }
        }
        if (count == 0) return true;

        const ProjectConfig config = CurrentConfig();
        HttpRequest request;
        request.url = config.uploadUrl;
        request.method = kHttpPost;
        request.SetHeader("X-Auth-User", config.uploadUser);
        request.SetHeader("X-Auth-Token", config.uploadToken);
        request.SetHeader("X-Content-Type", "application/list");
        request.SetHeader("Content-Type", "application/json");
        request.timeout_ms = upload_timeout_ms_;
        request.ca_file = ca_file_;
        request.body = DumpJson(batch);
        if (gzip_enabled_) {
            try {
                request.body = GzipCompress(request.body);
                request.SetHeader("X-Content-Encoding", "gzip");
            } catch (const std::exception& e) {
                logger_.Log(kLogError, "gzip compress error:", e.what());
            }
        }
        const HttpResponse response = HttpSend(request);
        if (response.status_code >= 200 && response.status_code <= 299) {
            current_backoff_ms_ = 0;
            next_upload_allowed_ms_ = 0;
            logger_.Log(kLogDebug, "send events success, cnt:", count);
            return true;
        }
        logger_.Log(kLogError, "send events error, cnt:", count, ", http_code:", response.status_code, ", res:",
                    response.body);
        current_backoff_ms_ = current_backoff_ms_ == 0
                                  ? upload_backoff_initial_ms_
                                  : std::min(current_backoff_ms_ * 2, upload_backoff_max_ms_);
        next_upload_allowed_ms_ = NowMs() + current_backoff_ms_;
        {
            // The batch goes back ahead of what was queued meanwhile, in its
            // own order, so events reach the backend in the order they were
            // made; when the queue overflows the newest events give way.
            std::lock_guard lock(send_queue_mutex_);
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
                send_queue_.push_front(DumpJson(*it));
                if (send_queue_.size() > max_send_queue_) send_queue_.pop_back();
            }
        }
        return false;
    } catch (const std::exception& e) {
        logger_.Log(kLogError, "Sdk::Flush() exception:", e.what());
    } catch (...) {
        logger_.Log(kLogError, "Sdk::Flush() exception: unknown");
    }
    return false;
}

}  // namespace ztally
