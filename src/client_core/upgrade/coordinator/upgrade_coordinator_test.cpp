#include "client_core/upgrade/coordinator/upgrade_coordinator.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <QSettings>
#include <QSplashScreen>
#include <QWidget>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "client_core/config/config_store.h"
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/main/ui_delegate.h"
#include "client_core/model/model_context.h"
#include "client_core/push/push_model.h"
#include "client_core/upgrade/coordinator/coordinator_test_support.h"
#include "client_core/upgrade/coordinator/progress_window_stand_in.h"
#include "client_core/upgrade/model/testing/sent_notices.h"
#include "client_core/upgrade/model/upgrade_service_stand_in.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/string/digest.h"

namespace client_core::upgrade {
namespace {

namespace fs = std::filesystem;

using testing::pumpUntil;

// The coordinator with the stand-in "Upgrade" program, the local backend
// offering 2.1.0 and a stand-in of the root service's control socket.
class UpgradeCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::application();
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
        environment_.set("XDG_DATA_HOME", (dir_ / "data").string());
        environment_.set("ORVO_TEST_CA", backend_.certificate());
        environment_.set("ORVO_UPGRADE_STAND_IN", std::nullopt);
        ASSERT_TRUE(backend_.writeClientSettings(dir_ / "backend.ini"));
        ASSERT_TRUE(shared::business_api::applyBackendSettingsFile(dir_ / "backend.ini"));
        shared::business_api::init(false, "system-id", 0, "2.0.0", "", dir_ / "cache");
        testing::offerUpdate(backend_);
        fs::create_directories(dir_ / "setup");
        fs::create_directories(dir_ / "results");
        ::chmod((dir_ / "results").c_str(), 0755);
        core_ = std::make_unique<ClientCore>(&ui_);
    }
    void TearDown() override {
        coordinator_.reset();
        core_.reset();
        shared::business_api::stop();
        environment_.restore();
    }
    void makeCoordinator(bool progressWindow = false) {
        UpgradeCoordinator::Options options = testing::standInOptions(dir_ / "setup", &dialogCalls_);
        if (progressWindow) {
            testing::writeSystemctlStandIn(dir_ / "systemctl");
            environment_.set("PROGRESS_LOG", (dir_ / "window.log").string());
            environment_.set("PROGRESS_MODE", std::nullopt);
            environment_.set("PROGRESS_RETRY", std::nullopt);
            environment_.set("PROGRESS_QUIT_ON", std::nullopt);
            options.systemctlProgram = (dir_ / "systemctl").string();
        }
        options.installation = {dir_ / "control.sock", dir_ / "results", dir_ / "setup", 60000};
        coordinator_ = std::make_unique<UpgradeCoordinator>(std::move(options));
        QObject::connect(coordinator_.get(), &UpgradeCoordinator::upgradeReady,
                         [this](const QString& version) { ready_.push_back(version.toStdString()); });
        QObject::connect(coordinator_.get(), &UpgradeCoordinator::startupFinished,
                         [this](bool allowed) { startupResults_.push_back(allowed); });
    }
    // Starts the client and waits for 2.1.0 to be offered as ready (or the
    // start-up to end with nothing ready).
    bool startAndWaitForReady() {
        coordinator_->startStartupFlow(true);
        return pumpUntil([&] {
            return !ready_.empty() || (coordinator_->isStartupCompleted() && !coordinator_->isExecutionRunning() &&
                                       coordinator_->presenter().phase() == UpgradePhase::Idle);
        });
    }
    fs::path package() const { return dir_ / "setup" / "orvo_2.1.0_amd64.deb"; }
    // The task id in the last request's result file name "<uid>-<task id>".
    std::string taskIdOfLastRequest() const {
        const std::string name = coordinator_->taskResultPath().filename().string();
        return name.substr(name.find('-') + 1);
    }

    const std::string& bytes_ = testing::kOfferedBytes;
    orvo_test::BusinessBackend backend_;
    orvo_test::TempDir dir_;
    // Put back, the latest first, once the coordinator and the client core
    // have gone.
    orvo_test::ScopedEnvironments environment_;
    testing::QtUiDelegate ui_;
    std::unique_ptr<ClientCore> core_;
    std::vector<std::string> dialogCalls_;
    std::unique_ptr<UpgradeCoordinator> coordinator_;
    std::vector<std::string> ready_;
    std::vector<bool> startupResults_;
};

TEST_F(UpgradeCoordinatorTest, OfferedPackageIsPreparedInstalledAndItsResultReported) {
    if (::geteuid() != 0) GTEST_SKIP() << "the result files are root-owned";
    testing::ServiceStandIn service(dir_ / "control.sock", true);
    makeCoordinator(true);
    ASSERT_TRUE(startAndWaitForReady());
    EXPECT_EQ(ready_, std::vector<std::string>{"2.1.0"});
    EXPECT_EQ(startupResults_, std::vector<bool>{true});
    EXPECT_EQ(coordinator_->presenter().phase(), UpgradePhase::Ready);
    QWidget window;
    coordinator_->setMainWindow(&window);
    window.show();

    // Asked for by hand: the window goes and the program hands over.
    coordinator_->installReadyVersion("2.1.0", false);
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(service.requests().size(), 1u);
    const std::string request = service.requests()[0];
    EXPECT_EQ(request.rfind("UPGRADE\n" + package().string() + "\n" + utils::string::md5Hex(bytes_) + "\n2.1.0\n", 0),
              0u)
        << request;
    EXPECT_EQ(coordinator_->presenter().phase(), UpgradePhase::Installing);

    std::ofstream(coordinator_->taskResultPath()) << "success";
    ASSERT_TRUE(pumpUntil([&] { return coordinator_->presenter().phase() == UpgradePhase::Idle; }));
    EXPECT_EQ(startupResults_, (std::vector<bool>{true, false}));
    ASSERT_TRUE(pumpUntil([&] { return !dialogCalls_.empty(); }));
    EXPECT_EQ(dialogCalls_, std::vector<std::string>{"card success |2.1.0"});

    // The download ran in the background; the progress window came up for
    // the request and saw the package and the answer.
    auto windowText = [&] {
        std::ifstream in(dir_ / "window.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(pumpUntil([&] {
        return windowText().size() >= 3 && windowText().substr(windowText().size() - 3) == "OK\n";
    })) << windowText();
    const std::string text = windowText();
    EXPECT_EQ(text.rfind("PACKAGE ", 0), 0u) << text;
    EXPECT_EQ(text.find("downloading\n"), std::string::npos) << text;
    // The window's own id names the task, so the window finds its result.
    const std::string units = orvo_test::readFile(dir_ / "window.log.systemctl");
    const std::string taskId = taskIdOfLastRequest();
    EXPECT_NE(units.find("orvo-upgrade-progress@" + taskId + ":2.1.0.service"), std::string::npos) << units;
}

TEST_F(UpgradeCoordinatorTest, BytesThatDoNotMatchTheOfferNeverReachTheService) {
    testing::ServiceStandIn service(dir_ / "control.sock", true);
    // The program writes other bytes under a marker that names the offer.
    environment_.set("ORVO_UPGRADE_STAND_IN", "wrong-bytes");
    makeCoordinator();
    ASSERT_TRUE(startAndWaitForReady());
    EXPECT_TRUE(ready_.empty());
    EXPECT_FALSE(coordinator_->findPreparedPackage("2.1.0"));
    environment_.set("ORVO_UPGRADE_STAND_IN", std::nullopt);

    // Prepared properly, then changed on disk before the installation.
    coordinator_->presenter().checkUpdate(kCheckTriggered);
    ASSERT_TRUE(pumpUntil([&] { return !ready_.empty(); }));
    std::ofstream(package(), std::ios::trunc) << "something else entirely";
    // Asking for it downloads the package again: that copy is tampered with
    // too, so no good copy can take the changed one's place meanwhile.
    environment_.set("ORVO_UPGRADE_STAND_IN", "wrong-bytes");
    coordinator_->installReadyVersion("2.1.0", false);
    ASSERT_TRUE(pumpUntil([&] { return !coordinator_->isExecutionRunning(); }));
    QApplication::processEvents();
    EXPECT_TRUE(service.requests().empty());
    EXPECT_NE(coordinator_->presenter().phase(), UpgradePhase::Installing);

    // Asked for by hand all the same: refused, and the window comes back.
    QWidget window;
    coordinator_->setMainWindow(&window);
    window.show();
    UpgradeCheckInfo offer;
    offer.version = "2.1.0";
    offer.url = backend_.directBaseUrl() + "/packages/" + testing::kOfferedPackage;
    offer.md5 = utils::string::md5Hex(bytes_);
    EXPECT_FALSE(coordinator_->startInstallation(offer, {UpgradeRequestSource::Manual, false, "manual_check_update"}));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(window.isVisible());
    QApplication::processEvents();
    EXPECT_EQ(startupResults_, std::vector<bool>{true}) << "no hand-over";
}

TEST_F(UpgradeCoordinatorTest, ReleasePushInstallsQuietlyAndTheControllerAndTheUserLearnTheResult) {
    if (::geteuid() != 0) GTEST_SKIP() << "the result files are root-owned";
    testing::ServiceStandIn service(dir_ / "control.sock", true);
    model::ModelContext& models = *core_->modelContext();
    models.createModels();
    shared::misc::user_login::UserLoginInfo login;
    login.userId = "u1";
    login.deviceId = "self-device";
    models.loginModel()->onUserLoginInfo(login);
    controlled_session::ControlledSessionInfo session;
    session.deviceId = "controller-7";
    session.platform = 2;
    models.homeControlledSessionModel()->applySession(session);
    makeCoordinator();
    ASSERT_TRUE(startAndWaitForReady());
    ASSERT_EQ(ready_, std::vector<std::string>{"2.1.0"});

    // A remote request to update now.
    models.pushModel()->onPushPayload(
        R"({"type":"fetch_release_update","data":{"scene":"s","type":1,"extra":"{\"updateType\":1}"}})");
    ASSERT_TRUE(pumpUntil([&] { return !service.requests().empty(); }));
    EXPECT_TRUE(service.requests()[0].ends_with("\n1\n")) << service.requests()[0];
    const std::string taskId = taskIdOfLastRequest();
    EXPECT_EQ(coordinator_->resultReports().pendingController(), (LastControllerRecord{"controller-7", 2, taskId}));

    std::ofstream(coordinator_->taskResultPath()) << "success";
    ASSERT_TRUE(pumpUntil([&] { return coordinator_->presenter().phase() == UpgradePhase::Idle; }));
    EXPECT_TRUE(testing::sentNotices(backend_, "u1").empty()) << "no room yet";
    core_->ipcSvrProxy()->handleRecvData(R"({"cmd":15})");
    ASSERT_TRUE(pumpUntil([&] { return !testing::sentNotices(backend_, "u1").empty(); }));
    const nlohmann::json notice = testing::sentNotices(backend_, "u1").front();
    EXPECT_EQ(notice["extra_data"]["result"], 2);
    EXPECT_EQ(notice["extra_data"]["server_id"], "self-device");
    EXPECT_EQ(notice["extra_data"]["participants_info"][0]["client_id"], "controller-7");

    // The next main window learns the local result once.
    QWidget window;
    coordinator_->setMainWindow(&window);
    ASSERT_TRUE(pumpUntil([&] { return !dialogCalls_.empty(); }));
    EXPECT_EQ(dialogCalls_, std::vector<std::string>{"card success |2.1.0"});
    EXPECT_FALSE(coordinator_->resultReports().hasPendingLocalResult());
}

TEST_F(UpgradeCoordinatorTest, FailureCardWaitsForAPendingLocalResult) {
    makeCoordinator();
    coordinator_->showUpgradeFailure(false);
    EXPECT_EQ(dialogCalls_, std::vector<std::string>{"card failure |"});
    // A pending local task tells its own result later.
    saveLocalResult(*openPreparedSettings(dir_ / "setup"), {"2.1.0", "0123456789abcdef0123456789abcdef"});
    coordinator_->showUpgradeFailure(false);
    EXPECT_EQ(dialogCalls_.size(), 1u);
}

// A start-up upgrade that failed is tried again when the user says so;
// otherwise the start-up goes on without it.
TEST_F(UpgradeCoordinatorTest, AFailedStartupUpgradeIsRetriedOnlyWhenTheUserAsks) {
    for (const bool retry : {false, true}) {
        SCOPED_TRACE(retry);
        UpgradeCoordinator::Options options = testing::standInOptions(dir_ / "setup", &dialogCalls_);
        static_cast<testing::RecordingDialogs&>(*options.dialogs).retryAnswer = retry;
        UpgradeCoordinator coordinator(std::move(options));
        std::vector<bool> finished;
        QObject::connect(&coordinator, &UpgradeCoordinator::startupFinished,
                         [&](bool allowed) { finished.push_back(allowed); });
        dialogCalls_.clear();
        coordinator.showUpgradeFailure(true);
        EXPECT_EQ(dialogCalls_, std::vector<std::string>{"retry?"});
        EXPECT_EQ(finished, retry ? std::vector<bool>{} : std::vector<bool>{false});
    }
}

// The start-up prompt is not left behind the splash screen; other windows stay.
TEST_F(UpgradeCoordinatorTest, TheStartupPromptHidesTheSplashScreen) {
    makeCoordinator();
    QSplashScreen splash;
    QWidget window;
    splash.show();
    window.show();
    UpgradePromptViewData data;
    data.version = "2.1.0";
    coordinator_->showStartupUpgradePrompt(data);
    EXPECT_FALSE(splash.isVisible());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(dialogCalls_, std::vector<std::string>{"prompt 2.1.0"});
}

// The background counts as free while no top-level window is on show.
TEST_F(UpgradeCoordinatorTest, OnlyAVisibleUnminimisedWindowKeepsTheBackgroundBusy) {
    makeCoordinator();
    QWidget window;
    EXPECT_TRUE(coordinator_->idleConditions().backgroundOk) << "hidden";
    window.show();
    EXPECT_FALSE(coordinator_->idleConditions().backgroundOk) << "shown";
    window.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(coordinator_->idleConditions().backgroundOk) << "minimised";
}

// A progress window that goes away after telling of a failed download ends
// the start-up; one that goes away after a good download does not.
TEST_F(UpgradeCoordinatorTest, AWindowClosedOnAFailedDownloadEndsTheStartup) {
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failed" : "downloaded");
        makeCoordinator(true);
        if (fail) environment_.set("ORVO_UPGRADE_STAND_IN", "wrong-bytes");
        environment_.set("PROGRESS_QUIT_ON", fail ? "failed-download\n" : "downloading\n");
        startupResults_.clear();
        UpgradeCheckInfo offer;
        offer.version = "2.1.0";
        offer.url = backend_.directBaseUrl() + "/packages/" + testing::kOfferedPackage;
        offer.md5 = utils::string::md5Hex(bytes_);
        ASSERT_EQ(
            coordinator_->startPreparation(offer, {UpgradeRequestSource::Manual, false, "manual_check_update"}, true),
            1);
        ASSERT_TRUE(pumpUntil([&] { return !coordinator_->isExecutionRunning(); }));
        if (fail) {
            ASSERT_TRUE(pumpUntil([&] { return !startupResults_.empty(); }));
            EXPECT_EQ(startupResults_, std::vector<bool>{false});
        } else {
            ASSERT_TRUE(pumpUntil([&] { return coordinator_->findPreparedPackage("2.1.0").has_value(); }));
            QApplication::processEvents();
            EXPECT_TRUE(startupResults_.empty());
        }
        environment_.set("ORVO_UPGRADE_STAND_IN", std::nullopt);
        coordinator_.reset();
    }
}

// Counts the times a widget is hidden.
struct HideCounter : QObject {
    int hides = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        hides += event->type() == QEvent::Hide;
        return false;
    }
};

// Only what the user started by hand hides the main window for the
// installer; a refused request brings it back.
TEST_F(UpgradeCoordinatorTest, OnlyARequestTheUserStartedHandsTheWindowOver) {
    makeCoordinator();
    QWidget window;
    coordinator_->setMainWindow(&window);
    HideCounter counter;
    window.installEventFilter(&counter);
    UpgradeCheckInfo offer;
    offer.version = "2.1.0";
    offer.url = backend_.directBaseUrl() + "/packages/" + testing::kOfferedPackage;
    offer.md5 = utils::string::md5Hex(bytes_);
    const struct {
        UpgradeExecutionRequest request;
        int hides;
    } cases[] = {
        {{UpgradeRequestSource::Manual, false, "manual_check_update"}, 1},
        {{UpgradeRequestSource::Manual, true, "manual_check_update"}, 0},
        {{UpgradeRequestSource::Automatic, false, "manual_start_ready_version"}, 1},
        {{UpgradeRequestSource::Automatic, false, "idle_upgrade"}, 0},
        {{UpgradeRequestSource::Remote, false, "manual_start_ready_version"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.clickSource + (c.request.quiet ? " quiet" : ""));
        window.show();
        counter.hides = 0;
        EXPECT_FALSE(coordinator_->startInstallation(offer, c.request));
        EXPECT_EQ(counter.hides, c.hides);
        EXPECT_TRUE(window.isVisible());
    }
}

// A quiet preparation starts no progress window; a failed download is told
// by the window, and no failure card is shown beside it.
TEST_F(UpgradeCoordinatorTest, TheProgressWindowShowsAFailedDownloadAndQuietWorkHasNone) {
    makeCoordinator(true);
    UpgradeCheckInfo offer;
    offer.version = "2.1.0";
    offer.url = backend_.directBaseUrl() + "/packages/" + testing::kOfferedPackage;
    offer.md5 = utils::string::md5Hex(bytes_);
    environment_.set("ORVO_UPGRADE_STAND_IN", "wrong-bytes");
    EXPECT_EQ(coordinator_->startPreparation(offer, {UpgradeRequestSource::Automatic, true, "idle_upgrade"}, false), 1);
    ASSERT_TRUE(pumpUntil([&] { return !coordinator_->isExecutionRunning(); }));
    EXPECT_EQ(orvo_test::readFile(dir_ / "window.log.systemctl").find(" start "), std::string::npos);

    EXPECT_EQ(coordinator_->startPreparation(offer, {UpgradeRequestSource::Manual, false, "manual_check_update"}, true),
              1);
    ASSERT_TRUE(pumpUntil([&] {
        return orvo_test::readFile(dir_ / "window.log").find("failed-download\n") != std::string::npos;
    })) << orvo_test::readFile(dir_ / "window.log");
    ASSERT_TRUE(pumpUntil([&] { return !coordinator_->isExecutionRunning(); }));
    coordinator_->showUpgradeFailure(false);
    EXPECT_TRUE(dialogCalls_.empty());
}

// Only a download the user waits for brings up the progress window: one
// that a periodic or start-up check begins runs without it, even when the
// window cannot be had, and never cuts into a download that runs.
TEST_F(UpgradeCoordinatorTest, ADownloadNobodyWaitsForHasNoProgressWindow) {
    makeCoordinator(true);
    UpgradeCheckInfo offer;
    offer.version = "2.1.0";
    offer.url = backend_.directBaseUrl() + "/packages/" + testing::kOfferedPackage;
    offer.md5 = utils::string::md5Hex(bytes_);
    const fs::path systemctlLog = dir_ / "window.log.systemctl";
    environment_.set("PROGRESS_MODE", "fail");  // the unit cannot start
    EXPECT_EQ(coordinator_->startPreparation(offer, {}, false), 1);
    ASSERT_TRUE(pumpUntil([&] { return !coordinator_->isExecutionRunning(); }));
    EXPECT_TRUE(coordinator_->findPreparedPackage("2.1.0").has_value());
    EXPECT_EQ(orvo_test::readFile(systemctlLog).find(" start "), std::string::npos);

    environment_.set("PROGRESS_MODE", std::nullopt);
    environment_.set("ORVO_UPGRADE_STAND_IN", "hold");
    offer.version = "2.1.1";
    ASSERT_EQ(coordinator_->startPreparation(offer, {}, true), 1);
    ASSERT_TRUE(coordinator_->isExecutionRunning());
    const std::string systemctlBefore = orvo_test::readFile(systemctlLog);
    offer.version = "2.1.2";
    EXPECT_EQ(coordinator_->startPreparation(offer, {}, false), 0);
    EXPECT_TRUE(coordinator_->isExecutionRunning());
    // Taking the running download over tells the window its version again;
    // by then anything the refused call sent would be in its log too.
    offer.version = "2.1.1";
    EXPECT_EQ(coordinator_->startPreparation(offer, {}, true), 1);
    ASSERT_TRUE(pumpUntil([&] {
        return orvo_test::readFile(dir_ / "window.log").find("VERSION 2.1.1\n") != std::string::npos;
    })) << orvo_test::readFile(dir_ / "window.log");
    EXPECT_EQ(orvo_test::readFile(dir_ / "window.log").find("2.1.2"), std::string::npos);
    EXPECT_EQ(orvo_test::readFile(systemctlLog), systemctlBefore);
}

// A failed download that the window showed stands only until the next
// download: a later failure is told to the user again.
TEST_F(UpgradeCoordinatorTest, TheWindowOnlyTellsOfTheDownloadItSawFail) {
    makeCoordinator(true);
    UpgradeCheckInfo offer;
    offer.version = "2.1.0";
    offer.url = backend_.directBaseUrl() + "/packages/" + testing::kOfferedPackage;
    offer.md5 = utils::string::md5Hex(bytes_);
    const UpgradeExecutionRequest byHand{UpgradeRequestSource::Manual, false, "manual_check_update"};
    environment_.set("ORVO_UPGRADE_STAND_IN", "wrong-bytes");
    ASSERT_EQ(coordinator_->startPreparation(offer, byHand, true), 1);
    ASSERT_TRUE(pumpUntil(
        [&] { return orvo_test::readFile(dir_ / "window.log").find("failed-download\n") != std::string::npos; }));
    ASSERT_TRUE(pumpUntil([&] { return !coordinator_->isExecutionRunning(); }));
    environment_.set("ORVO_UPGRADE_STAND_IN", std::nullopt);

    // Tried again from the window: the download succeeds, the request to
    // the service (there is none) does not.
    ASSERT_EQ(coordinator_->startPreparation(offer, byHand, true), 1);
    ASSERT_TRUE(pumpUntil([&] { return coordinator_->findPreparedPackage("2.1.0").has_value(); }));
    EXPECT_FALSE(coordinator_->startInstallation(offer, byHand));
    coordinator_->showUpgradeFailure(false);
    EXPECT_EQ(dialogCalls_, std::vector<std::string>{"card failure |"});
}

// Without a user interface nothing is asked: an installation is not
// confirmed and a failed start-up upgrade is not retried.
TEST_F(UpgradeCoordinatorTest, WithoutDialogsEveryQuestionIsDeclined) {
    UpgradeCoordinator::Options options = testing::standInOptions(dir_ / "setup", &dialogCalls_);
    options.dialogs.reset();
    options.installation = {dir_ / "control.sock", dir_ / "results", dir_ / "setup", 60000};
    UpgradeCoordinator coordinator(std::move(options));
    std::vector<bool> finished;
    QObject::connect(&coordinator, &UpgradeCoordinator::startupFinished,
                     [&](bool allowed) { finished.push_back(allowed); });
    EXPECT_FALSE(coordinator.confirmInstall("2.1.0"));
    coordinator.showUpgradeFailure(true);
    EXPECT_EQ(finished, std::vector<bool>{false});
    {
        orvo_test::StderrCapture log;
        coordinator.showStartupUpgradePrompt(UpgradePromptViewData{});
        EXPECT_NE(log.finish().find("upgrade_dialog result=skipped reason=no_dialogs dialog=startup_prompt"),
                  std::string::npos);
    }
    // No preflight on this platform: every version passes at once.
    std::vector<bool> preflights;
    coordinator.runPreflight("2.1.0", [&](bool passed) { preflights.push_back(passed); });
    coordinator.runPreflight("2.1.0", {});
    EXPECT_EQ(preflights, std::vector<bool>{true});
    QApplication::processEvents();
    EXPECT_FALSE(coordinator.isExecutionRunning());
    EXPECT_TRUE(dialogCalls_.empty());
}

}  // namespace
}  // namespace client_core::upgrade
