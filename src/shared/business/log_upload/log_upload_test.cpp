#include "shared/business/log_upload/log_upload.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/log_upload/log_archive.h"
#include "utils/system/compression_zip.h"

namespace shared::log_upload {
namespace {

using shared::business_api::testing::BackendTest;
using shared::business_api::testing::Delivery;

class LogUploadTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        ::setenv("ZRB_LOG_ROOT", logRoot_.path().c_str(), 1);
        ::setenv("TMPDIR", tmp_.path().c_str(), 1);
        logRoot_.writeFile("client/log/client.log", "client line\n");
        logRoot_.writeFile("webview_host/deep/view.log", "view line\n");
        outside_ = tmp_.writeFile("outside-secret.txt", "secret");
        std::filesystem::create_symlink(outside_, logRoot_.path() / "client" / "log" / "escape.log");
        shared::business_api::init(false, "system-id", 0, "4.50.0.7156", "test", cache_.path());
        shared::business_api::setDeviceIdentity("client-uuid", "device-1");
    }

    void TearDown() override {
        shared::business_api::stop();
        ::unsetenv("ZRB_LOG_ROOT");
        ::unsetenv("TMPDIR");
        BackendTest::TearDown();
    }

    bool runUpload(const Request& request, ContinueCheck check = {}) {
        Delivery<bool> done;
        std::atomic<int> completions{0};
        uploadLocalLogs(
            request, [&] { ++completions; done.set(true); }, std::move(check));
        const bool finished = done.wait().has_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(completions.load(), 1);
        return finished;
    }

    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        for (const std::string& line : backend_->requestLog()) {
            paths.push_back(nlohmann::json::parse(line)["path"].get<std::string>());
        }
        return paths;
    }

    bool archiveLeftBehind() const {
        std::error_code error;
        const auto directory = tmp_.path() / "orvo_log_upload";
        return std::filesystem::exists(directory, error) && !std::filesystem::is_empty(directory, error);
    }

    orvo_test::TempDir logRoot_{"orvo-logs-"};
    orvo_test::TempDir tmp_{"orvo-tmp-"};
    orvo_test::TempDir cache_{"orvo-cache-"};
    std::filesystem::path outside_;
};

TEST_F(LogUploadTest, UploadsArchiveOfAllProgramFoldersAndReportsEvent) {
    ASSERT_TRUE(runUpload({"collect-1", "", "device-1"}));
    ASSERT_TRUE(std::filesystem::exists(backend_->uploadsDirectory()));
    const auto upload = std::filesystem::directory_iterator(backend_->uploadsDirectory())->path();
    orvo_test::TempDir extracted;
    ASSERT_TRUE(utils::extractZipArchive(upload, extracted.path()));
    EXPECT_EQ(orvo_test::readFile(extracted / "ClientLog/client.log"), "client line\n");
    EXPECT_EQ(orvo_test::readFile(extracted / "WebViewHostLog/deep/view.log"), "view line\n");
    EXPECT_FALSE(std::filesystem::exists(extracted / "ClientLog/escape.log")) << "links out of a log folder";

    shared::business_api::ZrbBusinessEntry::instance().consumeReportQueue();
    std::string batch;
    for (int i = 0; i < 100 && batch.empty(); ++i) {
        for (const std::string& line : backend_->requestLog()) {
            const auto entry = nlohmann::json::parse(line);
            if (entry["path"] == "/api/v1/event/report/batch") {
                batch = entry["body"].get<std::string>();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto items = nlohmann::json::parse(batch);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["event"], "client_upload_log");
    EXPECT_EQ(items[0]["extra"].size(), 3u) << "no user_device_id when empty";
    EXPECT_EQ(items[0]["extra"]["collect_id"], "collect-1");
    for (int i = 0; i < 100 && archiveLeftBehind(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(archiveLeftBehind());
}

TEST_F(LogUploadTest, EveryEarlyEndCallsCompletionOnce) {
    EXPECT_TRUE(runUpload({"", "", "d"}));
    EXPECT_TRUE(runUpload({"c", "", "d"}, [] { return false; }));
    EXPECT_TRUE(requestedPaths().empty()) << "nothing is sent without a collect id or after cancellation";

    backend_->setFaults(R"({"/api/v1/tool/fp/token/of/log/archive": {"kind": "status", "status": 500, "count": 1}})");
    EXPECT_TRUE(runUpload({"c", "", "d"}));
    EXPECT_EQ(requestedPaths().size(), 1u) << "no upload after a refused token";

    backend_->setRoutes(R"({"/fp/upload": {"status": 413, "raw": "too large"}})");
    EXPECT_TRUE(runUpload({"c", "", "d"}));
    EXPECT_EQ(requestedPaths().back(), "/fp/upload");
}

TEST_F(LogUploadTest, CancelAfterTokenBuildsNoArchive) {
    std::atomic<int> checks{0};
    EXPECT_TRUE(runUpload({"c", "", "d"}, [&checks] { return ++checks < 2; }));
    EXPECT_EQ(requestedPaths().size(), 1u);
    EXPECT_FALSE(archiveLeftBehind());
}

// A cancel seen at each checkpoint in turn: what was sent by then, and no
// archive left behind.
TEST_F(LogUploadTest, ACancelAtEachCheckpointStopsThere) {
    const struct {
        int passedChecks;
        std::size_t requests;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}};
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passedChecks);
        std::atomic<int> checks{0};
        EXPECT_TRUE(runUpload({"c", "", "d"}, [&checks, &c] { return checks++ < c.passedChecks; }));
        const auto paths = requestedPaths();
        ASSERT_EQ(paths.size() - before, c.requests);
        if (c.requests == 2) { EXPECT_EQ(paths.back(), "/fp/upload"); }
        before = paths.size();
        for (int i = 0; i < 100 && archiveLeftBehind(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(archiveLeftBehind());
    }
}

TEST(LogArchiveTest, SourcesFollowLogRoot) {
    ::setenv("ZRB_LOG_ROOT", "relative/root", 1);
    EXPECT_TRUE(collectLogSources("/opt/orvo").empty());
    ::setenv("ZRB_LOG_ROOT", "/var/log/orvo", 1);
    const auto sources = collectLogSources("/opt/orvo");
    ASSERT_EQ(sources.size(), 6u);
    EXPECT_EQ(sources[0].sourceDirectory, "/var/log/orvo/client/log");
    EXPECT_EQ(sources[5].sourceDirectory, "/var/log/orvo/webview_host");
    ::unsetenv("ZRB_LOG_ROOT");
    EXPECT_EQ(collectLogSources("/opt/orvo")[1].sourceDirectory, "/opt/orvo/log/server/log");
    EXPECT_EQ(makeArchiveFileName(1700000000123), "log_file_picker_1700000000123.zip");
}

TEST(LogArchiveTest, RelativeRootGivesNoArchive) {
    orvo_test::TempDir tmp;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    ::setenv("ZRB_LOG_ROOT", "relative", 1);
    EXPECT_TRUE(createLogArchive().empty());
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path() / "orvo_log_upload")) << "partial archive removed";
    ::unsetenv("ZRB_LOG_ROOT");
    ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace shared::log_upload
