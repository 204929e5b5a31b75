#include "tests/support/analytics_backend.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace orvo_test {
namespace {

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

AnalyticsBackend::AnalyticsBackend(const std::string& appKey) {
    const std::string script = std::string(ORVO_TEST_SUPPORT_DIR) + "/analytics_backend.py";
    process_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        "/usr/bin/python3", script, "--workdir", dir_.path().native(), "--app-key", appKey});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(dir_.path() / "port");
        int port = 0;
        if (in >> port && port > 0) {
            port_ = port;
            return;
        }
        if (!process_->running()) {
            error_ = "analytics backend ended before listening";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "analytics backend did not listen within 20 s";
}

AnalyticsBackend::~AnalyticsBackend() { process_.reset(); }

void AnalyticsBackend::setFaults(const std::string& json) const {
    const auto temp = dir_.path() / "faults.json.tmp";
    {
        std::ofstream out(temp);
        out << json;
    }
    std::filesystem::rename(temp, dir_.path() / "faults.json");
}

std::vector<std::string> AnalyticsBackend::requestLog() const { return readLines(dir_.path() / "requests.log"); }

std::vector<std::string> AnalyticsBackend::receivedEvents() const { return readLines(dir_.path() / "events.log"); }

std::size_t AnalyticsBackend::requestCount(const std::string& path) const {
    std::size_t count = 0;
    const std::string needle = "\"path\": \"" + path + "\"";
    for (const auto& line : requestLog()) {
        if (line.find(needle) != std::string::npos) ++count;
    }
    return count;
}

}  // namespace orvo_test
