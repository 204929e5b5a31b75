#include "client_core/upgrade/model/upgrade_result_reports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSettings>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "client_core/upgrade/model/installation_request.h"
#include "client_core/upgrade/model/testing/sent_notices.h"
#include "client_core/upgrade/model/test_event_loop.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace client_core::upgrade {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTask = "0123456789abcdef0123456789abcdef";

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), 0644);
}

// The id of a process that has ended (reaped at once).
pid_t endedProcessId() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Root-owned result files in a root-owned results folder, prepared.ini in a
// working folder, and the reports object over them.
class UpgradeResultReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "result files are root-owned";
        testing::ensureCoreApplication();
        fs::create_directories(results());
        ::chmod(results().c_str(), 0755);
    }
    fs::path results() const { return dir_ / "results"; }
    fs::path taskFile(const std::string& task = kTask) const { return taskResultFile(results(), task); }
    std::unique_ptr<QSettings> prepared() const { return openPreparedSettings(dir_.path()); }
    void makeReports() {
        UpgradeResultReports::Hooks hooks;
        hooks.identity = [this] { return identity_; };
        hooks.mainWindowAlive = [this] { return windowAlive_; };
        hooks.showResultCard = [this](bool success, const std::string& text, const std::string& version) {
            cards_.push_back(std::string(success ? "success " : "failure ") + text + "|" + version);
        };
        reports_ = std::make_unique<UpgradeResultReports>(UpgradeResultReports::Options{dir_.path(), results()},
                                                          std::move(hooks));
    }

    orvo_test::TempDir dir_;
    std::optional<UpgradeResultReports::Identity> identity_ = UpgradeResultReports::Identity{"u1", "self-device"};
    bool windowAlive_ = true;
    std::vector<std::string> cards_;
    std::unique_ptr<UpgradeResultReports> reports_;
};

TEST_F(UpgradeResultReportsTest, LocalResultIsConsumedOnceItsTaskHasEnded) {
    struct Case {
        const char* name;
        std::optional<std::string> result;  // the task file, absent when empty
        std::optional<pid_t> pid;           // the ".pid" file
        std::string promptType;
        bool consumed;
        std::string card;  // empty: none
    };
    const pid_t live = ::getpid();
    const std::vector<Case> cases = {
        {"success", "success", std::nullopt, "", true, "success Faster|2.1.0"},
        {"failed install", "failed-install", live, "Popup", true, "failure Faster|2.1.0"},
        {"failed prepare, process running", "failed-prepare", live, "", true, "failure Faster|2.1.0"},
        {"failed startup, process running", "failed-startup", live, "", true, "failure Faster|2.1.0"},
        {"success with line end, process running", "success\n", live, "", false, ""},
        {"unknown failure, process running", "failed-other", live, "", false, ""},
        {"nothing to judge by", std::nullopt, std::nullopt, "", false, ""},
        {"interrupted", std::nullopt, endedProcessId(), "", true, "failure Faster|2.1.0"},
        {"silent prompt type", "success", std::nullopt, "Silent", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(taskFile());
        fs::remove(taskFile().string() + ".pid");
        if (c.result) writeFile(taskFile(), *c.result);
        if (c.pid) writeFile(taskFile().string() + ".pid", std::to_string(*c.pid));
        {
            auto settings = prepared();
            UpgradeCheckInfo package;
            package.version = "2.1.0";
            package.url = "https://h/p.deb";
            package.subtitle = "Faster";
            package.updatePromptType = c.promptType;
            savePreparedPackage(*settings, package);
            saveLocalResult(*settings, {"2.1.0", kTask});
        }
        cards_.clear();
        makeReports();
        reports_->consumeLocalResult();
        EXPECT_EQ(reports_->hasPendingLocalResult(), !c.consumed);
        EXPECT_EQ(cards_, c.card.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.card});
    }
}

TEST_F(UpgradeResultReportsTest, LocalResultWaitsForTheMainWindowAndDropsMalformedRecords) {
    writeFile(taskFile(), "success");
    prepared()->setValue("local_result/target_version", "2.1.0");
    prepared()->setValue("local_result/task_id", kTask);
    windowAlive_ = false;
    makeReports();
    reports_->consumeLocalResult();
    EXPECT_TRUE(reports_->hasPendingLocalResult());

    windowAlive_ = true;
    reports_->setMainWindowPresent(true);
    ASSERT_TRUE(testing::pumpUntil([&] { return !reports_->hasPendingLocalResult(); }));
    EXPECT_EQ(cards_, std::vector<std::string>{"success |2.1.0"});

    for (const auto& [version, task] : std::vector<std::pair<std::string, std::string>>{
             {"2.1.0", "0123456789ABCDEF0123456789abcdef"}, {"2.1", kTask}, {"2.1.0", "../x"}}) {
        writeFile(taskFile(task), "success");
        saveLocalResult(*prepared(), {version, task});
        reports_->consumeLocalResult();
        EXPECT_FALSE(reports_->hasPendingLocalResult()) << version << " " << task;
    }
    EXPECT_EQ(cards_.size(), 1u);
}

// The notice goes through the business backend to the former controller.
class ResultNoticeTest : public UpgradeResultReportsTest {
protected:
    void SetUp() override {
        UpgradeResultReportsTest::SetUp();
        if (IsSkipped()) return;
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        testCa_.emplace("ORVO_TEST_CA", backend_.certificate());
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "2.0.0", "", dir_ / "cache");
    }
    void TearDown() override {
        reports_.reset();
        shared::business_api::stop();
        testCa_.reset();
    }
    static std::string storedController(QSettings& settings) {
        return settings.value("public/lastcontrolleddeviceid").toString().toStdString();
    }

    orvo_test::BusinessBackend backend_;
    std::optional<orvo_test::ScopedEnvironment> testCa_;
};

TEST_F(ResultNoticeTest, FinalResultIsSentOnceToTheRestoredControllerWhenTheRoomExists) {
    saveLastController(*prepared(), {"controller-7", 2, kTask});
    makeReports();
    EXPECT_EQ(reports_->pendingController(), (LastControllerRecord{"controller-7", 2, kTask}));
    EXPECT_TRUE(reports_->isNoticeTimerActive());

    // No room yet, then no final result, then no sign-in model: nothing goes.
    writeFile(taskFile(), "failed-startup");
    reports_->dispatchResultNotice();
    writeFile(taskFile(), "ready");
    reports_->onRoomCreated();
    writeFile(taskFile(), "failed-startup");
    identity_.reset();
    reports_->dispatchResultNotice();
    EXPECT_EQ(storedController(*prepared()), "controller-7");

    // The connection drops and comes back; the timer then sends it.
    reports_->onConnectionClosed();
    EXPECT_FALSE(reports_->isNoticeTimerActive());
    identity_ = UpgradeResultReports::Identity{"u1", "self-device"};
    reports_->dispatchResultNotice();
    writeFile(taskFile(), "ready");
    reports_->onRoomCreated();
    EXPECT_TRUE(reports_->isNoticeTimerActive()) << "the room is back: the timer waits for the result";
    writeFile(taskFile(), "failed-startup");
    ASSERT_TRUE(testing::pumpUntil([&] { return !testing::sentNotices(backend_, "u1").empty(); }));
    const nlohmann::json notice = testing::sentNotices(backend_, "u1").front();
    EXPECT_EQ(notice["event"], "terminal_upgrade");
    EXPECT_EQ(notice["extra_data"]["result"], 1);
    EXPECT_EQ(notice["extra_data"]["server_id"], "self-device");
    EXPECT_EQ(notice["extra_data"]["participants_info"][0]["client_id"], "controller-7");
    EXPECT_EQ(notice["extra_data"]["participants_info"][0]["platform"], 2);
    EXPECT_EQ(reports_->pendingController(), LastControllerRecord{});
    EXPECT_FALSE(reports_->isNoticeTimerActive());
    EXPECT_EQ(storedController(*prepared()), "");

    reports_->dispatchResultNotice();
    QCoreApplication::processEvents();
    EXPECT_EQ(testing::sentNotices(backend_, "u1").size(), 1u);
}

TEST_F(ResultNoticeTest, ASuccessIsSentAsResultTwo) {
    saveLastController(*prepared(), {"controller-7", 8, kTask});
    writeFile(taskFile(), "success");
    makeReports();
    reports_->onRoomCreated();
    ASSERT_TRUE(testing::pumpUntil([&] { return !testing::sentNotices(backend_, "u1").empty(); }));
    const nlohmann::json notice = testing::sentNotices(backend_, "u1").front();
    EXPECT_EQ(notice["extra_data"]["result"], 2);
    EXPECT_EQ(notice["extra_data"]["participants_info"][0]["platform"], 8);
}

// An installation started while the room exists: its controller hears of
// the result once the task ends, without the room being made again.
TEST_F(ResultNoticeTest, AControllerSetWhileTheRoomExistsHearsOfTheLaterResult) {
    makeReports();
    reports_->onRoomCreated();
    EXPECT_FALSE(reports_->isNoticeTimerActive()) << "no controller to tell";
    reports_->setPendingController({"controller-7", 2, kTask});
    writeFile(taskFile(), "success");
    ASSERT_TRUE(testing::pumpUntil([&] { return !testing::sentNotices(backend_, "u1").empty(); }));
    const nlohmann::json notice = testing::sentNotices(backend_, "u1").front();
    EXPECT_EQ(notice["extra_data"]["result"], 2);
    EXPECT_EQ(notice["extra_data"]["participants_info"][0]["client_id"], "controller-7");
}

TEST_F(ResultNoticeTest, MalformedTaskIdStopsTheTimerAndKeepsTheRecord) {
    saveLastController(*prepared(), {"controller-7", 2, "0123456789ABCDEF0123456789ABCDEF"});
    makeReports();
    reports_->onRoomCreated();
    EXPECT_FALSE(reports_->isNoticeTimerActive());
    EXPECT_EQ(reports_->pendingController().deviceId, "controller-7");
    EXPECT_EQ(storedController(*prepared()), "controller-7");
}

}  // namespace
}  // namespace client_core::upgrade
