#include "apps/server/svr_application.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "server_core/business/server_business_composition.h"
#include "server_core/business/upgrade/upgrade_module.h"
#include "server_core/foundation/environment/machine_storage_runtime_linux.h"
#include "server_core/foundation/i_service_monitor.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_state/business_data.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/crash_reporting/crash_reporting.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/log/log_folder.h"
#include "utils/log/log_init.h"
#include "utils/string/string_utils.h"
#include "utils/system/file_utils.h"
#include "utils/system/ini_settings_file.h"
#include "utils/thread_runtime/loop_runner.h"

namespace server_app {
namespace {

constexpr char kTag[] = "Server.Core";

std::filesystem::path logFolder() { return utils::getLogBaseFolder("server", true); }

// The installation's settings: the business backend, and the server's
// crash-report endpoint (the built-in one unless "crash_report_dsn" names
// another).
void applyInstallSettings() {
    const std::filesystem::path file =
        shared::business_state::getBusinessDataPaths().machineDataDirectory / "install_config.ini";
    shared::business_api::applyBackendSettingsFile(file);
    utils::IniSettingsFile settings(file);
    if (std::optional<std::string> dsn = settings.getValue("Server", "crash_report_dsn"); dsn && !dsn->empty()) {
        shared::crash_reporting::setDsn(*dsn);
    }
}

}  // namespace

SvrApplication::SvrApplication() {
    if (!foundation::acquireServerSingletonLock(lock_)) return;
    try {
        std::error_code storageError;
        const bool storageStarted = server::startMachineStorageRuntime(storageError);
        foundations_ = std::make_unique<foundation::ServerFoundations>();
        const std::filesystem::path logDirectory = logFolder() / "log";
        utils::ensureDirectory(logDirectory);
        utils::log::LogInitOptions options;
        options.logDirectory = logDirectory;
        options.level = 2;
        options.maxFileSize = 10485760;
        options.maxFiles = 10;
        utils::initLog(options);
        ORVO_LOG_INFO(kTag) << "server_runtime stage=initialize";
        if (!storageStarted) ORVO_LOG_WARN(kTag) << "machine_storage_start result=failed code=" << storageError.value();
        modules_ = std::make_unique<foundation::BusinessModules>();
        ORVO_LOG_INFO(kTag) << "server_runtime result=initialized version=" << shared::business_state::getAppVersion();
        applyInstallSettings();
        initCrashReporting();
    } catch (...) {
        modules_.reset();
        foundations_.reset();
        server::stopMachineStorageRuntime();
        throw;
    }
}

SvrApplication::~SvrApplication() {
    if (started_) shutdown();
    foundations_.reset();
    modules_.reset();
    if (lock_.isHeld()) server::stopMachineStorageRuntime();
    lock_.release();
    shared::crash_reporting::close();
}

void SvrApplication::initCrashReporting() {
    const std::filesystem::path folder = logFolder();
    const std::filesystem::path logDirectory = folder / "log";
    const std::string sessionId = utils::string::wideToUtf8(utils::getLogSessionId());
    shared::crash_reporting::CrashReportingOptions options;
    options.dsn = shared::crash_reporting::defaultDsn();
    options.release = shared::business_state::getShortAppVersion();
    options.environment = "server_prod";
    options.handlerPath = shared::crash_reporting::defaultHandlerPath();
    options.databasePath = folder / "Sentry";
    shared::crash_reporting::addLogAttachments(options, logDirectory / std::filesystem::path(utils::getLogFilePath()));
    shared::crash_reporting::addLogAttachments(options, logDirectory / ("streamer_log_controlled_" + sessionId));
    shared::crash_reporting::addLogAttachments(options, logDirectory / ("connection_log_controlled_" + sessionId));
    options.attachments.push_back(logDirectory / "PoBoPlayer" / "log_0.txt");
    options.attachments.push_back(folder / "dumpfiles" / "dump_lag.dmp");
    shared::business_state::BusinessData* data = foundations_->product().businessData();
    options.tags["device_id"] = data->getDeviceId(false);
    options.tags["streamer_version"] = "V5.0.42";
    options.userId = data->getUserId();
    options.debug = true;
    shared::crash_reporting::init(options);
}

void SvrApplication::start() {
    if (started_) {
        ORVO_LOG_WARN(kTag) << "server_start result=ignored reason=already_started";
        return;
    }
    started_ = true;
    *alive_ = true;
    const foundation::ServerStartOptions options = createModules();
    foundations_->start(options, *modules_);
}

foundation::ServerStartOptions SvrApplication::createModules() {
    foundation::BusinessContext& context = foundations_->businessContext();
    modules_->add(std::make_unique<host::business::upgrade::UpgradeModule>(
        context.ipcSender, context.ipcClientState, host::business::upgrade::UpgradeModule::MessageHook(), true));
    host::business::composeServerBusiness(*modules_, context);
    foundations_->serviceMonitor().stopRequested().connect(
        utils::makeSignalSlot<>(this, &SvrApplication::onServiceQuit));
    foundation::ServerStartOptions options;
    options.startServiceMonitor = 1;
    return options;
}

void SvrApplication::run() {
    mainThreadId_ = static_cast<int32_t>(syscall(SYS_gettid));
    foundation::RuntimeContext& runtime = foundations_->runtime();
    try {
        modules_->attach(&foundations_->businessContext());
        runtime.start();
        startHealth();
        ORVO_LOG_INFO(kTag) << "server_runtime result=started";
        runtime.mainLoop()->runLoop();
    } catch (...) {
        foundations_->stopServices();
        runtime.stopRunners();
        shared::reporting::uninit();
        finishRuntime();
        mainThreadId_ = 0;
        throw;
    }
    if (!runtime.isStopped()) {
        foundations_->stopServices();
        runtime.stopRunners();
        shared::reporting::uninit();
    }
    finishRuntime();
    mainThreadId_ = 0;
}

void SvrApplication::finishRuntime() {
    stopHealth();
    modules_->detach();
    foundations_->runtime().shutdown();
}

void SvrApplication::startHealth() {
    if (!foundations_->runtime().isStopped()) foundations_->startHealthReporting();
}

void SvrApplication::stopHealth() { foundations_->stopHealthReporting(); }

void SvrApplication::onServiceQuit() {
    std::weak_ptr<bool> alive = alive_;
    foundations_->runtime().mainLoop()->postTask(weakCallback([this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        ORVO_LOG_INFO(kTag) << "server_shutdown stage=prepare";
        foundations_->stopServices();
        stop();
        ORVO_LOG_INFO(kTag) << "server_shutdown stage=main_loop_notified";
    }));
}

void SvrApplication::stop() {
    ORVO_LOG_INFO(kTag) << "server_runtime stage=stop";
    foundations_->runtime().stopRunners();
    shared::reporting::uninit();
    ORVO_LOG_INFO(kTag) << "server_runtime result=stopped";
    postQuit();
}

void SvrApplication::postQuit() {
    int error = 0;
    if (!foundations_->runtime().mainLoop()->postQuit(mainThreadId_, error)) {
        ORVO_LOG_ERROR(kTag) << "server_shutdown result=failed stage=post_quit_message code=" << error;
    }
}

void SvrApplication::shutdown() {
    started_ = false;
    *alive_ = false;
    invalidateWeakCallbacks();
    detachServiceQuit();
    foundations_->stop();
}

void SvrApplication::detachServiceQuit() {
    foundations_->serviceMonitor().stopRequested().disconnect(
        utils::makeSignalSlot<>(this, &SvrApplication::onServiceQuit));
    modules_->detach();
}

}  // namespace server_app
