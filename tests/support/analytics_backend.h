#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orvo_test {

// A local stand-in for the analytics backend (analytics_backend.py) on
// 127.0.0.1 with a self-signed certificate: it answers the project
// configuration request for one app key and takes gzip or plain JSON event
// batches, keeping every event it received. Stopped when the object goes away.
class AnalyticsBackend {
public:
    explicit AnalyticsBackend(const std::string& appKey);
    ~AnalyticsBackend();

    bool ok() const { return port_ > 0; }
    const std::string& error() const { return error_; }
    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::filesystem::path certificate() const { return dir_.path() / "cert.pem"; }

    // Scripted failures, e.g. {"upload_status": 503}; "{}" clears them.
    void setFaults(const std::string& json) const;
    // One JSON object per request / per event received, in arrival order.
    std::vector<std::string> requestLog() const;
    std::vector<std::string> receivedEvents() const;
    // Requests to one path.
    std::size_t requestCount(const std::string& path) const;

private:
    TempDir dir_{"orvo-analytics-"};
    std::unique_ptr<BackgroundProcess> process_;
    int port_ = 0;
    std::string error_;
};

}  // namespace orvo_test
