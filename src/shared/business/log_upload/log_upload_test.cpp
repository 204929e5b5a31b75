/*
 * Tests the upload against a test backend and the archive functions against real temporary
 * directories. The LogUploadTest fixture points ZRB_LOG_ROOT and TMPDIR at folders of its own,
 * fills in a few logs, and runUpload turns the asynchronous upload into a blocking call that also
 * counts completions. The outcome is then read from the backend's request log, the report queue
 * and the archive directory. The LogArchiveTest cases need no backend; they set the same two
 * variables themselves and call createLogArchive directly, with different things placed where its
 * directory belongs.
 */
#include "shared/business/log_upload/log_upload.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/log_upload/log_archive.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_user.h"
#include "utils/log/log_test_util.h"
#include "utils/system/compression_zip.h"

namespace shared::log_upload {
namespace {

using shared::business_api::testing::BackendTest;
using shared::business_api::testing::Delivery;

// Repeats the name archiveTempDirectory builds, so the tests can plant or inspect the directory
// before any archive exists.
std::string archiveFolderName() { return "orvo_log_upload-" + std::to_string(::geteuid()); }

class LogUploadTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A test skipped by the base fixture still returns here, so the rest of the setup has to
        // be held back explicitly.
        if (IsSkipped()) {
            return;
        }
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        logRootVariable_.emplace("ZRB_LOG_ROOT", logRoot_.path().string());
        tmpDirVariable_.emplace("TMPDIR", tmp_.path().string());
        logRoot_.writeFile("client/log/client.log", "client line\n");
        logRoot_.writeFile("webview_host/deep/view.log", "view line\n");
        outside_ = tmp_.writeFile("outside-secret.txt", "secret");
        // The link sits inside a collected folder but leads out of it, which lets the upload test
        // show that its target is not packed.
        std::filesystem::create_symlink(outside_, logRoot_.path() / "client" / "log" / "escape.log");
        shared::business_api::init(false, "system-id", 0, "4.50.0.7156", "test", cache_.path());
        shared::business_api::setDeviceIdentity("client-uuid", "device-1");
    }

    // The business layer stops while both variables still point at the test folders; they are put
    // back in the reverse order of setting, and the base fixture goes last.
    void TearDown() override {
        shared::business_api::stop();
        tmpDirVariable_.reset();
        logRootVariable_.reset();
        BackendTest::TearDown();
    }

    // Starts one upload and waits for its completion; the result is false when the wait ends
    // without one. An empty check stands for an upload that is not cancelled.
    bool runUpload(const Request& request, ContinueCheck check = {}) {
        Delivery<bool> done;
        std::atomic<int> completions{0};
        // The completion refers to locals of this function, so they must outlive the upload; the
        // wait below provides for that.
        uploadLocalLogs(
            request, [&] { ++completions; done.set(true); }, std::move(check));
        const bool finished = done.wait().has_value();
        // A wrong second completion would come after the first, so the count is read only after a
        // short pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(completions.load(), 1);
        return finished;
    }

    // Paths in the order the backend logged them. The list grows over the whole test, so a test
    // with several uploads has to compare totals or differences.
    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        for (const std::string& line : backend_->requestLog()) {
            paths.push_back(nlohmann::json::parse(line)["path"].get<std::string>());
        }
        return paths;
    }

    // Looks for files and not for the directory, which stays after its archive is removed. A
    // directory that was never made counts as nothing left behind.
    bool archiveLeftBehind() const {
        std::error_code error;
        const auto directory = tmp_.path() / archiveFolderName();
        return std::filesystem::exists(directory, error) && !std::filesystem::is_empty(directory, error);
    }

    orvo_test::TempDir logRoot_{"orvo-logs-"};
    orvo_test::TempDir tmp_{"orvo-tmp-"};
    orvo_test::TempDir cache_{"orvo-cache-"};
    std::filesystem::path outside_;
    // Optional because they can be set only once the folders exist and must be reset at a chosen
    // point in TearDown.
    std::optional<orvo_test::ScopedEnvironment> logRootVariable_;
    std::optional<orvo_test::ScopedEnvironment> tmpDirVariable_;
};

TEST_F(LogUploadTest, UploadsArchiveOfAllProgramFoldersAndReportsEvent) {
    ASSERT_TRUE(runUpload({"collect-1", "", "device-1"}));
    ASSERT_TRUE(std::filesystem::exists(backend_->uploadsDirectory()));
    // One upload was made, so the first entry of the directory is the archive.
    const auto upload = std::filesystem::directory_iterator(backend_->uploadsDirectory())->path();
    orvo_test::TempDir extracted;
    ASSERT_TRUE(utils::extractZipArchive(upload, extracted.path()));
    EXPECT_EQ(orvo_test::readFile(extracted / "ClientLog/client.log"), "client line\n");
    // The folder webview_host is packed as a whole, without a "log" level, and keeps its
    // subfolders.
    EXPECT_EQ(orvo_test::readFile(extracted / "WebViewHostLog/deep/view.log"), "view line\n");
    EXPECT_FALSE(std::filesystem::exists(extracted / "ClientLog/escape.log")) << "links out of a log folder";

    // The event waits in the report queue after the upload, so the queue is flushed here to make
    // the backend see it.
    shared::business_api::ZrbBusinessEntry::instance().consumeReportQueue();
    std::string batch;
    // Sending is asynchronous: the request log is polled up to 100 times with 20 ms between, about
    // two seconds in all.
    for (int i = 0; i < 100 && batch.empty(); ++i) {
        for (const std::string& line : backend_->requestLog()) {
            const auto entry = nlohmann::json::parse(line);
            if (entry["path"] == "/api/v1/event/report/batch") {
                // The body is logged as a string that itself holds JSON, hence the second parse
                // below.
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
    // The reply handler leaves the removal to the pool, so the completion can come first; the
    // check waits up to about a second.
    for (int i = 0; i < 100 && archiveLeftBehind(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(archiveLeftBehind());
}

TEST_F(LogUploadTest, EveryEarlyEndCallsCompletionOnce) {
    EXPECT_TRUE(runUpload({"", "", "d"}));
    EXPECT_TRUE(runUpload({"c", "", "d"}, [] { return false; }));
    EXPECT_TRUE(requestedPaths().empty()) << "nothing is sent without a collect id or after cancellation";

    // The fault covers a single request, so only the next token call gets status 500.
    backend_->setFaults(R"({"/api/v1/tool/fp/token/of/log/archive": {"kind": "status", "status": 500, "count": 1}})");
    EXPECT_TRUE(runUpload({"c", "", "d"}));
    EXPECT_EQ(requestedPaths().size(), 1u) << "no upload after a refused token";

    // An answer with HTTP 200 whose code refuses the token: the logs are
    // not even archived.
    backend_->setRoutes(R"({"/api/v1/tool/fp/token/of/log/archive": {"code": 1006, "msg": "no permission"}})");
    EXPECT_TRUE(runUpload({"c", "", "d"}));
    // The count includes the request of the refused token before, so two means that this upload
    // sent just its token request.
    EXPECT_EQ(requestedPaths().size(), 2u) << "no upload after a token answer with an error code";
    // The directory itself is missing, not merely empty, which shows that createLogArchive was not
    // reached.
    EXPECT_FALSE(std::filesystem::exists(tmp_.path() / archiveFolderName()));

    // A refused upload is not reported, whatever its status.
    auto& entry = shared::business_api::ZrbBusinessEntry::instance();
    for (const int status : {413, 502}) {
        SCOPED_TRACE(status);
        // Drops events queued earlier, so that an empty queue after the upload speaks for this
        // status alone.
        entry.takeReportQueue();
        backend_->setRoutes(R"({"/fp/upload": {"status": )" + std::to_string(status) + R"(, "raw": "refused"}})");
        EXPECT_TRUE(runUpload({"c", "", "d"}));
        EXPECT_EQ(requestedPaths().back(), "/fp/upload");
        EXPECT_TRUE(entry.takeReportQueue().empty());
    }
}

TEST_F(LogUploadTest, CancelAfterTokenBuildsNoArchive) {
    std::atomic<int> checks{0};
    // The counter gives true for the first check and false for the second, which is the one made
    // on the token reply.
    EXPECT_TRUE(runUpload({"c", "", "d"}, [&checks] { return ++checks < 2; }));
    EXPECT_EQ(requestedPaths().size(), 1u);
    EXPECT_FALSE(archiveLeftBehind());
}

// A cancel seen at each checkpoint in turn: what was sent by then, and no
// archive left behind.
TEST_F(LogUploadTest, ACancelAtEachCheckpointStopsThere) {
    // The checkpoints come in the order request, token, archive_start, archive_complete,
    // archive_read, upload. With 1 passed check the token request is already out when the cancel
    // is seen, so one request is counted. With 5 the upload has been sent too, but its event is
    // held back; with 6 nothing is cancelled and the event is queued. A new checkpoint shifts
    // these rows.
    const struct {
        int passedChecks;
        std::size_t requests;
        std::size_t reported;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 1, 0}, {5, 2, 0}, {6, 2, 1}};
    auto& entry = shared::business_api::ZrbBusinessEntry::instance();
    entry.takeReportQueue();
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passedChecks);
        std::atomic<int> checks{0};
        // The old counter value is compared, so 0 passed checks fails at the very first one.
        EXPECT_TRUE(runUpload({"c", "", "d"}, [&checks, &c] { return checks++ < c.passedChecks; }));
        const auto paths = requestedPaths();
        // The request log is never cleared between cases, so only the growth since the last case
        // counts.
        ASSERT_EQ(paths.size() - before, c.requests);
        if (c.requests == 2) { EXPECT_EQ(paths.back(), "/fp/upload"); }
        before = paths.size();
        EXPECT_EQ(entry.takeReportQueue().size(), c.reported) << "the upload is reported only when it went on";
        for (int i = 0; i < 100 && archiveLeftBehind(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(archiveLeftBehind());
    }
}

TEST(LogArchiveTest, SourcesFollowLogRoot) {
    orvo_test::ScopedEnvironments environment;
    environment.set("ZRB_LOG_ROOT", "relative/root");
    EXPECT_TRUE(collectLogSources("/opt/orvo").empty());
    environment.set("ZRB_LOG_ROOT", "/var/log/orvo");
    // The vectors are compared as a whole, so the order of the sources is fixed by this test as
    // well.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ClientLog", "/var/log/orvo/client/log"},   {"ServerLog", "/var/log/orvo/server/log"},
        {"ServiceLog", "/var/log/orvo/service/log"}, {"UpgradeLog", "/var/log/orvo/upgrade/log"},
        {"HealthdLog", "/var/log/orvo/healthd/log"}, {"WebViewHostLog", "/var/log/orvo/webview_host"},
    };
    std::vector<std::pair<std::string, std::string>> sources;
    for (const LogSource& source : collectLogSources("/opt/orvo")) {
        sources.emplace_back(source.archiveFolder.string(), source.sourceDirectory.string());
    }
    EXPECT_EQ(sources, expected);
    environment.set("ZRB_LOG_ROOT", "");  // empty counts as unset
    const auto emptyRoot = collectLogSources("/opt/orvo");
    ASSERT_EQ(emptyRoot.size(), 6u);
    // Index 1 is the server's folder. Unlike an override, the install root gets a "log" level of
    // its own.
    EXPECT_EQ(emptyRoot[1].sourceDirectory, "/opt/orvo/log/server/log");
    environment.set("ZRB_LOG_ROOT", std::nullopt);
    ASSERT_EQ(collectLogSources("/opt/orvo").size(), 6u);
    EXPECT_EQ(collectLogSources("/opt/orvo")[1].sourceDirectory, "/opt/orvo/log/server/log");
    // Index 4 is the healthd folder; with no install root the path stays relative to the working
    // directory.
    EXPECT_EQ(collectLogSources("")[4].sourceDirectory, "log/healthd/log");
    EXPECT_EQ(makeArchiveFileName(1700000000123), "log_file_picker_1700000000123.zip");
}

// The root server and the desktop user's client both archive logs: the one
// that comes second must not meet the other's folder, which it would refuse.
TEST(LogArchiveTest, EachUserArchivesInAFolderOfItsOwn) {
    // The second user can be taken on only by root, so any other caller skips the test.
    const std::optional<uid_t> user = ::geteuid() == 0 ? orvo_test::ensureTestUser() : std::nullopt;
    if (!user) GTEST_SKIP() << "needs root and a second user";
    orvo_test::TempDir tmp;
    orvo_test::TempDir logRoot;
    // Gives the folder the mode of a shared temporary directory: everyone may create entries, and
    // the sticky bit keeps users from removing each other's.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 01777), 0);
    logRoot.writeFile("client/log/client.log", "client line\n");
    // The second user must be able to read the logs, or its archive could fail for a reason this
    // test is not about.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(logRoot.path())) {
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    }
    // The iterator above visits what is below the root but not the root itself, so its mode is set
    // separately.
    ASSERT_EQ(::chmod(logRoot.path().c_str(), 0755), 0);
    orvo_test::ScopedEnvironments environment;
    environment.set("TMPDIR", tmp.path().string());
    environment.set("ZRB_LOG_ROOT", logRoot.path().string());
    // Root archives first, so its folder is already in place when the other user arrives.
    const std::filesystem::path rootArchive = createLogArchive();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it. Exit code 100 marks a failed switch.
        if (::setgid(*user) != 0 || ::setuid(*user) != 0) ::_exit(100);
        const std::filesystem::path archive = createLogArchive();
        // The child leaves through _exit, which skips the destructors and exit handlers; otherwise
        // it would clean up folders the parent still uses.
        if (archive.empty()) ::_exit(1);
        ::_exit(archive.parent_path() == rootArchive.parent_path() ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    environment.restore();
    EXPECT_FALSE(rootArchive.empty());
    // The exit code has a meaning only for a child that ended normally, not for one killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the user's archive was refused, 2: both share one folder";
}

TEST(LogArchiveTest, RelativeRootGivesNoArchive) {
    orvo_test::TempDir tmp;
    orvo_test::ScopedEnvironments environment;
    environment.set("TMPDIR", tmp.path().string());
    environment.set("ZRB_LOG_ROOT", "relative");
    EXPECT_TRUE(createLogArchive().empty());
    // is_empty throws on a missing path, so this also shows that the directory was made before the
    // sources turned out to be empty.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path() / archiveFolderName())) << "partial archive removed";
}

// A temporary folder setting that names no folder gives no archive, and
// nothing is written where the program happens to run.
TEST(LogArchiveTest, UnusableTempFolderGivesNoArchive) {
    orvo_test::TempDir tmp;
    orvo_test::TempDir workingDirectory;
    orvo_test::TempDir logRoot;
    logRoot.writeFile("server/log/server.log", "server line\n");
    // TMPDIR names a regular file, which temp_directory_path reports as an error.
    const std::filesystem::path notAFolder = tmp.writeFile("plain", "x");
    const std::filesystem::path previous = std::filesystem::current_path();
    orvo_test::StderrCapture capture;
    // With an empty directory path the archive name alone would be relative and land in the
    // working directory. An empty folder of the test's own makes such a file visible.
    std::filesystem::current_path(workingDirectory.path());
    orvo_test::ScopedEnvironments environment;
    environment.set("TMPDIR", notAFolder.string());
    environment.set("ZRB_LOG_ROOT", logRoot.path().string());
    const std::filesystem::path archive = createLogArchive();
    const std::string logged = capture.finish();
    environment.restore();
    // The process-wide working directory goes back before the checks and before its temporary
    // folder is removed.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(archive.empty()) << archive;
    EXPECT_NE(logged.find("log_archive_temp result=failed reason=temp_directory_unavailable"), std::string::npos)
        << logged;
    EXPECT_TRUE(std::filesystem::is_empty(workingDirectory.path()));
}

// The archive goes only into a directory that is this user's own and that
// nobody else may write to; anything else planted at its place is refused.
TEST(LogArchiveTest, ArchiveDirectoryMustBePrivate) {
    // What stands at the archive directory's place before the call. Each refused kind breaks one
    // condition, so dropping a single check fails its own case.
    enum class Planted { nothing, privateDirectory, groupWritable, worldWritable, regularFile, linkToPrivate, otherOwner };
    struct Case {
        Planted planted;
        bool archived;
    };
    const Case cases[] = {
        {Planted::nothing, true},        {Planted::privateDirectory, true}, {Planted::groupWritable, false},
        {Planted::worldWritable, false}, {Planted::regularFile, false},     {Planted::linkToPrivate, false},
        {Planted::otherOwner, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.planted));
        if (c.planted == Planted::otherOwner && ::geteuid() != 0) {
            continue;  // only root can plant a directory owned by someone else
        }
        orvo_test::TempDir tmp;
        orvo_test::TempDir logRoot;
        logRoot.writeFile("server/log/server.log", "server line\n");
        orvo_test::ScopedEnvironments environment;
        environment.set("TMPDIR", tmp.path().string());
        environment.set("ZRB_LOG_ROOT", logRoot.path().string());
        const std::filesystem::path directory = tmp.path() / archiveFolderName();
        const std::filesystem::path elsewhere = tmp.path() / "elsewhere";
        switch (c.planted) {
            case Planted::nothing: break;
            // Mode 0755 lets others read but not write, which is enough to be accepted; the call
            // does not tighten an existing directory.
            case Planted::privateDirectory: ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0); break;
            case Planted::groupWritable:
            case Planted::worldWritable:
                ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
                // Set by chmod because the umask also applies to mkdir: with 022 a requested 0770
                // would become 0750 and no longer test the group bit.
                ASSERT_EQ(::chmod(directory.c_str(), c.planted == Planted::groupWritable ? 0770 : 0707), 0);
                break;
            case Planted::regularFile: tmp.writeFile(archiveFolderName(), "x"); break;
            case Planted::linkToPrivate:
                // The target meets the owner and mode rules itself, so the refusal can come only
                // from the link.
                ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
                std::filesystem::create_directory_symlink(elsewhere, directory);
                break;
            case Planted::otherOwner:
                ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
                // The mode is the private one and just the owner is wrong.
                ASSERT_EQ(::chown(directory.c_str(), 65534, 65534), 0);
                break;
        }
        orvo_test::StderrCapture capture;
        const std::filesystem::path archive = createLogArchive();
        const std::string logged = capture.finish();
        environment.restore();
        if (!c.archived) {
            EXPECT_TRUE(archive.empty());
            // Refused before anything is written, not by a failing zip.
            EXPECT_NE(logged.find("log_archive_create result=failed reason=temp_directory_unavailable"),
                      std::string::npos)
                << logged;
            std::error_code error;
            // The link's target exists in one case only; there it must have received no archive
            // through the link.
            EXPECT_TRUE(!std::filesystem::exists(elsewhere, error) || std::filesystem::is_empty(elsewhere, error));
            continue;
        }
        ASSERT_EQ(archive.parent_path(), directory);
        struct stat info {};
        // lstat describes the entry itself, so a link in the directory's place would not pass for
        // its target.
        ASSERT_EQ(::lstat(directory.c_str(), &info), 0);
        if (c.planted == Planted::nothing) {
            EXPECT_EQ(info.st_mode & 07777, 0700u) << "a new archive directory is made private";
        }
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(readArchiveFile(archive, bytes));
        EXPECT_FALSE(bytes.empty());
        removeArchiveFile(archive);
        EXPECT_FALSE(std::filesystem::exists(archive));
        EXPECT_FALSE(readArchiveFile(archive, bytes)) << "a missing archive is a failed read";
    }
}

// A link planted at the archive directory's place while it is being made
// must not lend its target the private mode (the server does this as root).
TEST(LogArchiveTest, LinkRacingTheArchiveDirectoryKeepsItsTarget) {
    orvo_test::TempDir tmp;
    orvo_test::ScopedEnvironments environment;
    environment.set("TMPDIR", tmp.path().string());
    // A relative root leaves nothing to zip, which keeps the many attempts short, while the
    // directory is still made each time.
    environment.set("ZRB_LOG_ROOT", "relative");
    const std::filesystem::path directory = tmp.path() / archiveFolderName();
    const std::filesystem::path victim = tmp.path() / "victim";
    ASSERT_EQ(::mkdir(victim.c_str(), 0755), 0);
    // The umask may have narrowed the mkdir mode, and the comparison below needs exactly 0755.
    ASSERT_EQ(::chmod(victim.c_str(), 0755), 0);
    std::atomic<bool> racing{true};
    // Plants and removes the link without pause, so that some attempts meet it between the steps
    // that make and open the directory.
    std::thread racer([&] {
        while (racing.load()) {
            ::symlink(victim.c_str(), directory.c_str());
            ::unlink(directory.c_str());
        }
    });
    orvo_test::StderrCapture capture;
    struct stat info {};
    for (int attempt = 0; attempt < 3000; ++attempt) {
        createLogArchive();
        std::error_code error;
        // A directory that was really made is removed again, because the next attempt must create
        // it anew to be raced. symlink_status looks at the entry itself, so a planted link is left
        // to the other thread.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(directory, error))) {
            std::filesystem::remove_all(directory, error);
        }
        ASSERT_EQ(::stat(victim.c_str(), &info), 0);
        // One changed mode settles the outcome; info keeps it for the final check after the thread
        // has stopped.
        if ((info.st_mode & 07777) != 0755) {
            break;
        }
    }
    racing = false;
    racer.join();
    capture.finish();
    environment.restore();
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace shared::log_upload
