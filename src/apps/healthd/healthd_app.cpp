/*
 * Wires the daemon together and takes it from start-up to an orderly end. The constructor sets up
 * logging and crash reporting, then builds the watchers and the stop monitor. run() binds the
 * loop, starts the threads, reporting and the two repeating ticks, and blocks. A stop request only
 * posts a quit to that loop, so the teardown in stop() begins after runLoop() has returned. Each
 * tick works on a watcher and a pause flag owned by the app, under a guard taken from lifetime_.
 */
#include "apps/healthd/healthd_app.h"

#include <chrono>

#include "shared/business/business_state/business_data.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/environment/environment.h"
#include "shared/crash_reporting/crash_reporting.h"
#include "shared/reporting/analytics_settings.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_folder.h"
#include "utils/log/log_init.h"
#include "utils/log/log_line.h"
#include "utils/system/file_utils.h"
#include "utils/system/process_utils.h"
#include "utils/thread_runtime/loop_runner.h"
#include "utils/thread_runtime/thread_runner.h"

namespace healthd {

namespace {

constexpr const char* kTag = "Healthd.Core";
constexpr const char* kMonitorTag = "Healthd.Monitor";
constexpr std::chrono::milliseconds kWatchInterval{1000};

HealthdApp* gInstance = nullptr;

std::filesystem::path logBaseFolder() { return utils::getLogBaseFolder("healthd", true); }

void setUpHealthdLogging() {
    const std::filesystem::path directory = logBaseFolder() / "log";
    utils::ensureDirectory(directory);
    utils::log::LogInitOptions options;
    options.logDirectory = directory;
    options.level = utils::kLogInfo;
    options.maxFileSize = 10485760;
    options.maxFiles = 10;
    options.platformSinks = false;
    utils::initLog(options);
}

void setUpHealthdCrashReporting() {
    shared::business_state::BusinessData business;
    shared::crash_reporting::CrashReportingOptions options;
    options.dsn = shared::crash_reporting::defaultDsn();
    // The full four-part version, unlike the three-part one that healthdReportingOptions() puts in
    // events.
    options.release = shared::business_state::getAppVersion();
    options.environment = "healthd_prod";
    options.handlerPath = shared::crash_reporting::defaultHandlerPath();
    options.databasePath = logBaseFolder() / "Sentry";
    options.attachments.push_back(std::filesystem::path(utils::getLogFilePath()));
    options.tags["device_id"] = business.getDeviceId(false);
    options.userId = business.getUserId();
    shared::crash_reporting::init(options);
}

void setUpHealthdReporting() {
    // The installation may name another analytics deployment.
    shared::reporting::applyAnalyticsSettingsFile(
        shared::business_state::getBusinessDataPaths().machineDataDirectory / "install_config.ini");
    // Runs after the settings file is applied, so that reporting starts with the deployment named
    // there.
    shared::reporting::init(healthdReportingOptions());
}

}  // namespace

shared::reporting::InitOptions healthdReportingOptions() {
    shared::business_state::BusinessData business;
    shared::reporting::InitOptions options;
    options.processKind = shared::reporting::ProcessKind::Healthd;
    options.appStartSource = "orvo_healthd";
    options.configAttempts = 4;
    options.context.appVersion = shared::business_state::getShortAppVersion();
    options.context.channel = shared::environment::getInstallChannel();
    options.context.finalChannel = shared::environment::getLastInstallChannel();
    options.context.deviceId = business.getDeviceId(false);
    options.context.userId = business.getUserId();
    options.context.guestId = business.getGuestId();
    return options;
}

// checkRestarted() is asked even while paused, since it is the only way out of a pause. When it
// reports true, the same tick goes on to checkHealth(), which may pause the watcher again. A
// streamer operation begun at 1000 pauses at 1011 and the tick at 1015 returns early; with a retry
// pending, the tick at 1021 resumes, finds it still hung and pauses once more.
void runWatchTick(HealthWatcher& watcher, bool& paused, const char* kind) {
    watcher.reattachIfNeeded();
    if (watcher.checkRestarted()) {
        ORVO_LOG_INFO(kMonitorTag) << "health_reporter state=restarted type=" << kind;
        paused = false;
    } else if (paused) {
        return;
    }
    paused = watcher.checkHealth();
}

HealthdApp::HealthdApp()
    : lifetime_(utils::thread_runtime::makeWeakCallbackSource()),
      mainLoop_(utils::thread_runtime::createLoopRunner()),
      messageRunner_(utils::thread_runtime::createThreadRunner("healthd message thread")),
      fileRunner_(utils::thread_runtime::createThreadRunner("healthd file thread")) {
    gInstance = this;
    // Logging comes first: crash reporting attaches the log file, and the watchers log a failed
    // attach while being built.
    setUpHealthdLogging();
    setUpHealthdCrashReporting();
    mainLoopWatcher_ = std::make_unique<MainLoopHealthWatcher>();
    streamerWatcher_ = std::make_unique<StreamerHealthWatcher>(*mainLoop_);
    monitorRunner_ = std::make_unique<ServiceMonitorRunner>();
    monitorRunner_->stopRequested().connect(utils::makeSignalSlot<>(this, &HealthdApp::onServiceStop));
}

HealthdApp::~HealthdApp() {
    if (monitorRunner_) {
        // Disconnected before anything is torn down, so that a stop request cannot reach a
        // half-destroyed app.
        monitorRunner_->stopRequested().disconnect(utils::makeSignalSlot<>(this, &HealthdApp::onServiceStop));
    }
    shared::crash_reporting::close();
    utils::shutdownLog();
    gInstance = nullptr;
    // The watchers go before the main loop, because the streamer watcher was built with a
    // reference to it.
    streamerWatcher_.reset();
    mainLoopWatcher_.reset();
    fileRunner_.reset();
    messageRunner_.reset();
    monitorRunner_.reset();
    mainLoop_.reset();
    lifetime_->invalidate();
}

HealthdApp* HealthdApp::instance() { return gInstance; }

void HealthdApp::run() {
    ORVO_LOG_INFO(kTag) << "healthd_runtime stage=start";
    // Recorded before init() starts the monitor, because onServiceStop() needs it to address the
    // quit.
    loopThreadId_ = static_cast<int>(utils::currentThreadId());
    mainLoop_->bind();
    init();
    mainLoop_->runLoop();
    stop();
    mainLoop_->unbind();
    loopThreadId_ = 0;
}

// The task captures the watcher and the flag by reference, so both must outlive it; they are
// members, and the guard keeps the task from running once lifetime_ is invalidated.
void HealthdApp::postWatchTick(HealthWatcher& watcher, bool& paused, const char* kind) {
    mainLoop_->postRepeatingTask(
        utils::thread_runtime::makeGuardedTask(lifetime_->makeGuard(),
                                               [&watcher, &paused, kind] { runWatchTick(watcher, paused, kind); }),
        kWatchInterval, -1);
}

void HealthdApp::init() {
    // Must precede postWatchTick(), whose guards are taken from this renewed lifetime.
    lifetime_->renew();
    messageRunner_->start();
    fileRunner_->start();
    monitorRunner_->monitor(*mainLoop_);
    setUpHealthdReporting();
    postWatchTick(*mainLoopWatcher_, mainLoopPaused_, "main_loop");
    postWatchTick(*streamerWatcher_, streamerPaused_, "streamer");
}

void HealthdApp::onServiceStop() {
    ORVO_LOG_INFO(kTag) << "healthd_runtime stage=stop";
    int error = 0;
    if (!mainLoop_->postQuit(loopThreadId_, error)) {
        ORVO_LOG_ERROR(kTag) << "healthd_runtime result=failed stage=post_quit_message code=" << error;
    }
}

void HealthdApp::stop() {
    // Invalidated first, so that no watch tick runs while reporting and the threads shut down.
    lifetime_->invalidate();
    shared::reporting::uninit();
    // Both threads are asked to stop before either is joined, so they wind down side by side.
    messageRunner_->requestStop();
    fileRunner_->requestStop();
    messageRunner_->join();
    fileRunner_->join();
    ORVO_LOG_INFO(kTag) << "healthd_runtime result=stopped";
}

}  // namespace healthd
