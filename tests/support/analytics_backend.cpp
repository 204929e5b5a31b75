/*
 * Runs a Python analytics server as a child process for the lifetime of the object, and talks to
 * it through files in a temporary directory. The constructor waits for the port file, faults are
 * handed over as a file, and the logs are read afresh on every query.
 */
#include "tests/support/analytics_backend.h"

#include "tests/support/script_server.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace orvo_test {

AnalyticsBackend::AnalyticsBackend(const std::string& appKey) {
    const std::string script = std::string(ORVO_TEST_SUPPORT_DIR) + "/analytics_backend.py";
    process_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        "/usr/bin/python3", script, "--workdir", dir_.path().native(), "--app-key", appKey});
    port_ = waitForPortFile(dir_.path() / "port", *process_, std::chrono::seconds(20), "analytics backend", error_);
}

// The script ends while dir_, its work directory, still exists.
AnalyticsBackend::~AnalyticsBackend() { process_.reset(); }

void AnalyticsBackend::setFaults(const std::string& json) const {
    const auto temp = dir_.path() / "faults.json.tmp";
    {
        // The inner scope closes and flushes the stream before the rename, so the script never
        // finds a half-written faults.json.
        std::ofstream out(temp);
        out << json;
    }
    std::filesystem::rename(temp, dir_.path() / "faults.json");
}

std::vector<std::string> AnalyticsBackend::requestLog() const { return readLines(dir_.path() / "requests.log"); }

std::vector<std::string> AnalyticsBackend::receivedEvents() const { return readLines(dir_.path() / "events.log"); }

std::size_t AnalyticsBackend::requestCount(const std::string& path) const {
    std::size_t count = 0;
    // The closing quote makes this a whole-path match: "/a" does not count a logged "/a/b".
    const std::string needle = "\"path\": \"" + path + "\"";
    for (const auto& line : requestLog()) {
        if (line.find(needle) != std::string::npos) ++count;
    }
    return count;
}

}  // namespace orvo_test
