#include "client_core/upgrade/model/installation_request.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSettings>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "client_core/upgrade/model/package_preparation.h"
#include "client_core/upgrade/model/test_event_loop.h"
#include "client_core/upgrade/model/upgrade_service_stand_in.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/string/digest.h"
#include "utils/system/ini_settings_file.h"

namespace client_core::upgrade {
namespace {

namespace fs = std::filesystem;

// The mode is set by an explicit chmod, since the umask affects newly created files and an
// overwritten file keeps its old mode. The temporary stream is closed at the end of its statement,
// so the content is complete before the mode changes.
void writeFile(const fs::path& path, const std::string& content, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), mode);
}

TEST(UpgradeRequestTest, IsSixLinesEndingWithTheQuietFlag) {
    EXPECT_EQ(buildUpgradeRequest("/opt/x/setup/p.deb", "ab", "2.1.0", "0123456789abcdef0123456789abcdef", true),
              "UPGRADE\n/opt/x/setup/p.deb\nab\n2.1.0\n0123456789abcdef0123456789abcdef\n1\n");
    // The other value of the flag: not quiet gives "0" as the last line, right after the task id.
    EXPECT_TRUE(buildUpgradeRequest("/p.deb", "ab", "2.1.0", "t", false).ends_with("\nt\n0\n"));
    EXPECT_TRUE(isTaskId("0123456789abcdef0123456789abcdef"));
    // Otherwise the same digits as above; the upper-case run alone makes it invalid.
    EXPECT_FALSE(isTaskId("0123456789ABCDEF0123456789abcdef"));
}

TEST(TaskResultTest, OnlyRootWrittenSmallFilesAreTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "result files are root-owned";
    orvo_test::TempDir dir;
    const fs::path results = dir / "results";
    fs::create_directory(results);
    ::chmod(results.c_str(), 0755);
    // readTaskResult() looks at the directory and the file's properties, not at the form of the
    // name, so no real task id is needed here.
    const fs::path file = results / "0-task";
    struct Case {
        const char* name;
        std::function<void()> stage;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain", [&] { writeFile(file, "success"); }, "success"},
        {"line end kept", [&] { writeFile(file, "success\n"); }, "success\n"},
        {"128 bytes", [&] { writeFile(file, std::string(128, 'f')); }, std::string(128, 'f')},
        {"129 bytes", [&] { writeFile(file, std::string(129, 'f')); }, ""},
        {"empty", [&] { writeFile(file, ""); }, ""},
        {"user-owned",
         [&] {
             writeFile(file, "success");
             // Content and mode stay acceptable, so the refusal can only come from the owner.
             ASSERT_EQ(::chown(file.c_str(), 4242, 4242), 0);
         },
         ""},
        {"group-writable", [&] { writeFile(file, "success", 0664); }, ""},
        {"link to a root file",
         [&] {
             // The link's target would pass on its own, which shows that the link itself is
             // refused.
             writeFile(results / "real", "success");
             fs::create_symlink(results / "real", file);
         },
         ""},
        {"directory writable by others",
         [&] {
             // Here the file is fine and only its directory is open to others.
             writeFile(file, "success");
             ::chmod(results.c_str(), 0777);
         },
         ""},
    };
    for (const Case& c : cases) {
        // Removing the file also discards the owner, mode or link left by the case before;
        // rewriting it in place would keep them. The directory's mode is reset for the same
        // reason.
        fs::remove(file);
        ::chmod(results.c_str(), 0755);
        c.stage();
        EXPECT_EQ(readTaskResult(file, results), c.expected) << c.name;
    }
    writeFile(file, "success");
    fs::create_directory(dir / "elsewhere");
    ::chmod((dir / "elsewhere").c_str(), 0755);
    writeFile(dir / "elsewhere" / "0-task", "success");
    // The two reads differ only in the directory passed: the file is the same and acceptable both
    // times, so the first refusal is due to its place.
    EXPECT_EQ(readTaskResult(dir / "elsewhere" / "0-task", results), "") << "outside the result directory";
    EXPECT_EQ(readTaskResult(dir / "elsewhere" / "0-task", dir / "elsewhere"), "success") << "the control";
}

// The task's process as its pid file names it: a number from 1 to the
// largest pid, nothing else, and running while that process is there.
TEST(TaskResultTest, ThePidFileNamesTheTasksProcess) {
    if (::geteuid() != 0) GTEST_SKIP() << "result files are root-owned";
    orvo_test::TempDir dir;
    const fs::path results = dir / "results";
    fs::create_directory(results);
    ::chmod(results.c_str(), 0755);
    // This file itself is never created: the process state depends only on the ".pid" file beside
    // it.
    const fs::path result = results / "0-task";
    // The test's own process and process 1 exist. 2147483647 is in range but above the highest pid
    // Linux hands out, so it stands for an ended process, while 2147483648 is one past the range
    // and is refused before any lookup.
    const struct {
        std::string text;
        TaskProcess state;
    } cases[] = {
        {std::to_string(::getpid()), TaskProcess::kRunning},
        {"1", TaskProcess::kRunning},
        {"2147483647", TaskProcess::kEnded},
        {"0", TaskProcess::kUnknown},
        {"-1", TaskProcess::kUnknown},
        {"2147483648", TaskProcess::kUnknown},
        {"12x", TaskProcess::kUnknown},
        {"", TaskProcess::kUnknown},
    };
    for (const auto& c : cases) {
        writeFile(result.string() + ".pid", c.text);
        EXPECT_EQ(taskProcessState(result, results), c.state) << c.text;
    }
}

// Offers one consistent set of package, marker, offer and options, so that a test changes only the
// part it is about.
class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // QTimer and the event loop need an application object.
        testing::ensureCoreApplication();
        fs::create_directories(work());
        fs::create_directories(results());
        ::chmod(results().c_str(), 0755);
        writeFile(package(), bytes_);
        // The marker carries the same version and MD5 as offer(); a test that changes one of them
        // must keep the others in step or expect a refusal.
        writeFile(package().string() + ".ready", "2.1.0\n" + md5_ + "\n");
    }
    fs::path work() const { return dir_ / "setup"; }
    fs::path results() const { return dir_ / "results"; }
    fs::path package() const { return work() / "orvo_2.1.0_amd64.deb"; }
    UpgradeCheckInfo offer() const {
        UpgradeCheckInfo info;
        info.version = "2.1.0";
        // The last part must equal the name in package(), because startInstallation() derives the
        // package path from the address.
        info.url = "https://cdn.example/orvo_2.1.0_amd64.deb";
        info.md5 = md5_;
        return info;
    }
    // The default is long enough not to interfere; the deadline test passes 200 ms instead.
    InstallationRequest::Options options(int deadlineMs = 60000) const {
        return {dir_ / "control.sock", results(), work(), deadlineMs};
    }
    std::unique_ptr<QSettings> prepared() const {
        auto settings = std::make_unique<QSettings>(QString::fromStdString((work() / "prepared.ini").string()),
                                                    QSettings::IniFormat);
        settings->setIniCodec("UTF-8");
        return settings;
    }
    utils::IniSettingsFile attempts() const { return utils::IniSettingsFile(work() / "install-attempts.ini"); }

    const std::string bytes_ = "package bytes";
    // Members are initialised in the order of declaration: the digest needs `bytes_`, and
    // `packages_` needs `dir_` through work().
    const std::string md5_ = utils::string::md5Hex(bytes_);
    orvo_test::TempDir dir_;
    PackagePreparation packages_{{"/nonexistent", work(), "2.0.0"}};
};

TEST_F(InstallationTest, AcceptedRequestIsRecordedAndWatchedToItsResult) {
    if (::geteuid() != 0) GTEST_SKIP() << "result files are root-owned";
    testing::ServiceStandIn service(dir_ / "control.sock", true);
    InstallationRequest installation(options(), packages_);
    int ready = 0;
    std::vector<bool> finished;
    installation.setReadyHandler([&] { ++ready; });
    installation.setFinishedHandler([&](bool success) { finished.push_back(success); });
    // The controller is passed without a task id; the record checked below shows that
    // startInstallation() fills it in.
    ASSERT_TRUE(installation.startInstallation(offer(), InstallSource::kManual, true, {"ctl", 8, ""}));

    // Cuts the user id and the hyphen from the file name: for user 0, "0-" is two characters and
    // the id starts at index 2.
    const std::string taskId =
        installation.taskResultPath().filename().string().substr(std::to_string(::getuid()).size() + 1);
    ASSERT_TRUE(isTaskId(taskId));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0], buildUpgradeRequest(package(), md5_, "2.1.0", taskId, true));
    EXPECT_EQ(attempts().getValue("2.1.0", "pending_task"), taskId);
    EXPECT_EQ(attempts().getInt("2.1.0", "automatic"), 0);
    EXPECT_EQ(loadLocalResult(*prepared()), (LocalResultRecord{"2.1.0", taskId}));
    EXPECT_EQ(loadLastController(*prepared()), (LastControllerRecord{"ctl", 8, taskId}));
    EXPECT_EQ(takeLastTargetVersion(*prepared(), false), "2.1.0");

    writeFile(installation.taskResultPath(), "ready");
    // Waits for at least one call rather than exactly one, since each poll that still reads
    // "ready" calls the handler again.
    ASSERT_TRUE(testing::pumpUntil([&] { return ready > 0; }));
    // Shows that "ready" did not end the watch: the same file is read again and now yields the
    // outcome.
    writeFile(installation.taskResultPath(), "success");
    ASSERT_TRUE(testing::pumpUntil([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_FALSE(installation.isWatching());
}

// Only an automatic request's failure counts against later automatic ones,
// so the attempt records which kind it was.
TEST_F(InstallationTest, AnAttemptRecordsWhetherItWasAutomatic) {
    testing::ServiceStandIn service(dir_ / "control.sock", true);
    for (const auto& [source, flag] : {std::pair{InstallSource::kAutomatic, 1}, std::pair{InstallSource::kManual, 0}}) {
        InstallationRequest installation(options(), packages_);
        ASSERT_TRUE(installation.startInstallation(offer(), source, true, {})) << flag;
        EXPECT_EQ(attempts().getInt("2.1.0", "automatic"), flag);
        // Without this the second request would find the first one's pending task and settle it
        // before writing its own.
        fs::remove(work() / "install-attempts.ini");
    }
    EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(InstallationTest, ChangedPackageOrRejectionSendsNothingAndRollsBack) {
    testing::ServiceStandIn service(dir_ / "control.sock", false);
    InstallationRequest installation(options(), packages_);
    {
        auto before = prepared();
        // An earlier record that differs from empty, so the checks can tell restoring from
        // clearing.
        saveLocalResult(*before, {"1.0.0", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"});
        before->sync();
    }
    // The records are undone in different ways: the local result returns to its earlier value,
    // while the pending task, target and controller end up empty.
    const auto expectRolledBack = [&](const char* name) {
        EXPECT_EQ(attempts().getValue("2.1.0", "pending_task").value_or(""), "") << name;
        EXPECT_EQ(loadLocalResult(*prepared()), (LocalResultRecord{"1.0.0", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}))
            << name;
        EXPECT_EQ(takeLastTargetVersion(*prepared(), false), "") << name;
        EXPECT_EQ(loadLastController(*prepared()), LastControllerRecord{}) << name;
    };

    UpgradeCheckInfo nameless = offer();
    // An address ending in a slash yields no package path, so the request stops before it records
    // anything.
    nameless.url = "https://cdn.example/";
    {
        orvo_test::StderrCapture log;
        EXPECT_FALSE(installation.startInstallation(nameless, InstallSource::kManual, false, {"ctl", 8, ""}));
        EXPECT_NE(log.finish().find("stage=package_path reason=invalid_file_name"), std::string::npos);
    }
    expectRolledBack("no file name in the address");

    // Name and marker stay the same and only the bytes differ, so the digest check has to notice.
    // By then the records are written, which makes this the first step that really rolls back.
    writeFile(package(), "swapped after preparation");
    {
        orvo_test::StderrCapture log;
        EXPECT_FALSE(installation.startInstallation(offer(), InstallSource::kManual, false, {"ctl", 8, ""}));
        EXPECT_NE(log.finish().find("stage=package_verify"), std::string::npos);
    }
    EXPECT_TRUE(service.requests().empty()) << "a changed package never reaches the service";
    expectRolledBack("changed package");

    // With the right bytes back, the only thing left to fail is the service's answer.
    writeFile(package(), bytes_);
    {
        orvo_test::StderrCapture log;
        EXPECT_FALSE(installation.startInstallation(offer(), InstallSource::kManual, false, {}));
        EXPECT_NE(log.finish().find("stage=response"), std::string::npos);
    }
    // Exactly one request arrived, so the earlier steps stopped before the socket and this one
    // went through it.
    EXPECT_EQ(service.requests().size(), 1u);
    expectRolledBack("no answer");
}

TEST_F(InstallationTest, AutomaticAttemptsCountFailuresAndWaitForRunningOnes) {
    if (::geteuid() != 0) GTEST_SKIP() << "result files are root-owned";
    InstallationRequest installation(options(), packages_);
    const std::string task = "0123456789abcdef0123456789abcdef";
    const fs::path result = results() / (std::to_string(::getuid()) + "-" + task);
    // The first values are what the attempts file, the result file and the pid file hold before
    // the call; the last three are the answer and what the file must hold afterwards. An absent
    // optional means that the file does not exist.
    struct Case {
        const char* name;
        int failures;
        int automatic;
        std::string pending;
        std::optional<std::string> resultText;
        std::optional<std::string> pid;
        bool allowed;
        int failuresAfter;
        bool pendingKept;
    };
    // Two traces: a count of 2 with an automatic "failed-startup" becomes 3, which blocks. A count
    // of 0 with no result and an ended process becomes 1, which still allows. Where nothing is
    // pending the file is not rewritten, so the 9 stays 9 although it is treated as 3.
    const std::vector<Case> cases = {
        {"three failures", 3, 1, "", std::nullopt, std::nullopt, false, 3, false},
        {"above three reads as three", 9, 1, "", std::nullopt, std::nullopt, false, 9, false},
        {"success resets", 2, 1, task, "success", std::nullopt, true, 0, false},
        {"manual failure not counted", 1, 0, task, "failed-install", std::nullopt, true, 1, false},
        {"automatic failure counted", 2, 1, task, "failed-startup", std::nullopt, false, 3, false},
        {"prepare failure not counted", 2, 1, task, "failed-prepare", std::nullopt, true, 2, false},
        {"running process", 0, 1, task, std::nullopt, std::to_string(::getpid()), false, 0, true},
        {"interrupted", 0, 1, task, std::nullopt, "2147483647", true, 1, false},
        {"upper-case task id", 0, 1, "0123456789ABCDEF0123456789abcdef", std::nullopt, std::nullopt, false, 0, true},
        // A failure result ends the attempt even while its process is still there.
        {"install failure, process there", 1, 1, task, "failed-install", std::to_string(::getpid()), true, 2, false},
        {"startup failure, process there", 1, 1, task, "failed-startup", std::to_string(::getpid()), true, 2, false},
        {"negative count reads as none", -5, 1, task, "failed-install", std::nullopt, true, 1, false},
        {"a fourth failure stays three", 3, 1, task, "failed-install", std::nullopt, false, 3, false},
        {"manual interrupted not counted", 1, 0, task, std::nullopt, "2147483647", true, 1, false},
        // A finished attempt writes the count back as it reads it, at most three.
        {"prepare failure writes four as three", 4, 1, task, "failed-prepare", std::nullopt, false, 3, false},
        {"prepare failure writes a negative as none", -1, 1, task, "failed-prepare", std::nullopt, true, 0, false},
    };
    for (const Case& c : cases) {
        // The cases share one version and one task id, so leftovers of the case before would
        // change the answer.
        fs::remove(work() / "install-attempts.ini");
        fs::remove(result);
        fs::remove(result.string() + ".pid");
        auto file = attempts();
        file.setInt("2.1.0", "failures", c.failures);
        file.setInt("2.1.0", "automatic", c.automatic);
        if (!c.pending.empty()) file.setValue("2.1.0", "pending_task", c.pending);
        if (c.resultText) writeFile(result, *c.resultText);
        if (c.pid) writeFile(result.string() + ".pid", *c.pid);
        EXPECT_EQ(installation.isAutomaticInstallAllowed("2.1.0"), c.allowed) << c.name;
        EXPECT_EQ(file.getInt("2.1.0", "failures"), c.failuresAfter) << c.name;
        // The second half makes the expression false when no task was stored, so such cases list
        // false for a kept task.
        EXPECT_EQ(file.getValue("2.1.0", "pending_task").value_or("") == c.pending && !c.pending.empty(), c.pendingKept)
            << c.name;
    }

    // Counts and flags beyond the int range keep their sense: a huge count is
    // above three, a huge flag is set.
    fs::remove(work() / "install-attempts.ini");
    attempts().setValue("2.1.0", "failures", "99999999999");
    // No task is pending, so the answer comes straight from the clamped count.
    EXPECT_FALSE(installation.isAutomaticInstallAllowed("2.1.0")) << "huge count";
    fs::remove(work() / "install-attempts.ini");
    fs::remove(result);
    writeFile(result, "failed-install");
    // The flag decides the outcome: read as set, 2 becomes 3 and blocks; read as 0, the count
    // would stay at 2 and allow.
    attempts().setValue("2.1.0", "failures", "2");
    attempts().setValue("2.1.0", "automatic", "99999999999");
    attempts().setValue("2.1.0", "pending_task", task);
    EXPECT_FALSE(installation.isAutomaticInstallAllowed("2.1.0")) << "huge automatic flag";
    EXPECT_EQ(attempts().getInt("2.1.0", "failures"), 3);

    // Blocked automatic requests write nothing.
    fs::remove(work() / "install-attempts.ini");
    // Three failures without a pending task: the request is turned away before it stores its own
    // task id.
    attempts().setInt("2.1.0", "failures", 3);
    orvo_test::StderrCapture log;
    EXPECT_FALSE(installation.startInstallation(offer(), InstallSource::kAutomatic, true, {}));
    EXPECT_NE(log.finish().find("result=blocked reason=automatic_install_unavailable version=2.1.0"),
              std::string::npos);
    EXPECT_FALSE(attempts().getValue("2.1.0", "pending_task"));

    // The user's own request goes ahead, under the task id it was given.
    testing::ServiceStandIn service(dir_ / "control.sock", true);
    std::vector<bool> finished;
    installation.setFinishedHandler([&](bool success) { finished.push_back(success); });
    const std::string given = "fedcba9876543210fedcba9876543210";
    // The count is still three, but a manual request ignores the limit.
    ASSERT_TRUE(installation.startInstallation(offer(), InstallSource::kManual, true, {}, given));
    EXPECT_EQ(attempts().getValue("2.1.0", "pending_task"), given);
    EXPECT_EQ(installation.taskResultPath().filename().string(), std::to_string(::getuid()) + "-" + given);
    EXPECT_EQ(loadLastController(*prepared()), LastControllerRecord{}) << "no controller: no task recorded for one";
    writeFile(installation.taskResultPath(), "success");
    ASSERT_TRUE(testing::pumpUntil([&] { return !finished.empty(); }));
}

// The id given comes from the progress window, another process: one that is
// not 32 lower-case hex digits never names the task, its result file or a
// line of the request; the request goes ahead under a new id.
TEST_F(InstallationTest, AGivenIdThatIsNoTaskIdIsReplacedByANewOne) {
    testing::ServiceStandIn service(dir_ / "control.sock", true);
    // In order: upper case, 31 digits, 33 digits, a path and a text with a line break. The path is
    // exactly 32 characters long, so a check of the length alone would let it through.
    const std::string given[] = {
        "0123456789ABCDEF0123456789ABCDEF",
        "0123456789abcdef0123456789abcde",
        "0123456789abcdef0123456789abcdef0",
        "../../../../tmp/0123456789abcdef",
        "0123456789abcdef\n0123456789abcdef",
    };
    for (const std::string& id : given) {
        SCOPED_TRACE(id);
        InstallationRequest installation(options(), packages_);
        // From the second round on, the previous round's task is still pending. It is settled
        // first and does not hold up a manual request.
        ASSERT_TRUE(installation.startInstallation(offer(), InstallSource::kManual, true, {"ctl", 8, ""}, id));
        const std::string taskId = installation.taskId();
        EXPECT_TRUE(isTaskId(taskId)) << taskId;
        EXPECT_EQ(installation.taskResultPath(), taskResultFile(results(), taskId));
        ASSERT_FALSE(service.requests().empty());
        EXPECT_EQ(service.requests().back(), buildUpgradeRequest(package(), md5_, "2.1.0", taskId, true));
        EXPECT_EQ(attempts().getValue("2.1.0", "pending_task"), taskId);
        EXPECT_EQ(loadLastController(*prepared()), (LastControllerRecord{"ctl", 8, taskId}));
    }
}

// The result that ends a watch is its outcome: any "failed" result is a
// failure that drops the restart target, a success keeps it.
TEST_F(InstallationTest, TheWatchedResultIsTheOutcome) {
    if (::geteuid() != 0) GTEST_SKIP() << "result files are root-owned";
    testing::ServiceStandIn service(dir_ / "control.sock", true);
    const struct {
        // `result` is the text written to the file, `target` the restart target that must be
        // stored afterwards.
        const char* result;
        bool success;
        const char* target;
    } cases[] = {{"failed-install", false, ""}, {"failed-startup", false, ""}, {"success", true, "2.1.0"}};
    for (const auto& c : cases) {
        InstallationRequest installation(options(), packages_);
        std::vector<bool> finished;
        installation.setFinishedHandler([&](bool success) { finished.push_back(success); });
        // No id is passed, so each round gets a new one and does not see the result file of the
        // round before.
        ASSERT_TRUE(installation.startInstallation(offer(), InstallSource::kManual, true, {}));
        writeFile(installation.taskResultPath(), c.result);
        ASSERT_TRUE(testing::pumpUntil([&] { return !finished.empty(); })) << c.result;
        EXPECT_EQ(finished, std::vector<bool>{c.success}) << c.result;
        EXPECT_FALSE(installation.isWatching()) << c.result;
        EXPECT_EQ(takeLastTargetVersion(*prepared(), false), c.target) << c.result;
    }
}

// A request destroyed while it watches runs no handler afterwards: a second
// request started later on the same result, whose poll comes after the
// first one's would, sees the result.
TEST_F(InstallationTest, ADestroyedRequestStopsWatching) {
    if (::geteuid() != 0) GTEST_SKIP() << "result files are root-owned";
    testing::ServiceStandIn service(dir_ / "control.sock", true);
    // Both requests use this id and therefore the same result file.
    const std::string task = "00112233445566778899aabbccddeeff";
    auto first = std::make_unique<InstallationRequest>(options(), packages_);
    ASSERT_TRUE(first->startInstallation(offer(), InstallSource::kManual, true, {}, task));
    ASSERT_TRUE(first->isWatching());
    // Destroyed while its timers are active; the destructor stops them and disconnects their
    // handlers.
    first.reset();
    InstallationRequest second(options(), packages_);
    std::vector<bool> finished;
    second.setFinishedHandler([&](bool success) { finished.push_back(success); });
    ASSERT_TRUE(second.startInstallation(offer(), InstallSource::kManual, true, {}, task));
    // Written only after the first request is gone, so the second one's poll must deliver it.
    writeFile(second.taskResultPath(), "success");
    ASSERT_TRUE(testing::pumpUntil([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, std::vector<bool>{true});
}

// At the deadline an installation whose process still runs is not reported
// failed; its result is still taken when it comes.
TEST_F(InstallationTest, DeadlineWaitsForARunningInstallation) {
    if (::geteuid() != 0) GTEST_SKIP() << "result files are root-owned";
    testing::ServiceStandIn service(dir_ / "control.sock", true);
    // The 200 ms limit is shorter than the 500 ms between polls, so the deadline comes up before
    // the first poll.
    InstallationRequest installation(options(200), packages_);
    std::vector<bool> finished;
    installation.setFinishedHandler([&](bool success) { finished.push_back(success); });
    ASSERT_TRUE(installation.startInstallation(offer(), InstallSource::kAutomatic, true, {}));
    // The test's own process plays the running installation. The timers fire only while events are
    // pumped, so the file is in place before the first deadline.
    writeFile(installation.taskResultPath().string() + ".pid", std::to_string(::getpid()));
    // Capturing starts before the pumping, so the message of the first extension is not missed.
    orvo_test::StderrCapture log;
    ASSERT_TRUE(testing::pumpUntil(
        [&] { return log.text().find("result=extended reason=process_running") != std::string::npos; }));
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(installation.isWatching());
    // Extending the watch does not send the request again.
    EXPECT_EQ(service.requests().size(), 1u);
    // The pid file still names a live process, so the limit keeps being extended until a poll
    // reads this result.
    writeFile(installation.taskResultPath(), "success");
    ASSERT_TRUE(testing::pumpUntil([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, std::vector<bool>{true});

    // Without a running process the deadline ends the watch as a failure.
    InstallationRequest second(options(200), packages_);
    std::vector<bool> outcome;
    second.setFinishedHandler([&](bool success) { outcome.push_back(success); });
    // This request has a new id and no pid file, so its process state is unknown and the first
    // deadline reports a failure.
    ASSERT_TRUE(second.startInstallation(offer(), InstallSource::kManual, true, {}));
    ASSERT_TRUE(testing::pumpUntil([&] { return !outcome.empty(); }));
    EXPECT_EQ(outcome, std::vector<bool>{false});
    // The failure at the deadline also drops the restart target, as a "failed" result does.
    EXPECT_EQ(takeLastTargetVersion(*prepared(), false), "");
}

}  // namespace
}  // namespace client_core::upgrade
