#include "server_core/foundation/server_foundations.h"

#include "server_core/foundation/connection/controlled_connection_context.h"
#include "server_core/foundation/connection/streamer_controlled_wrapper.h"
#include "server_core/foundation/desktop_logon.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "server_core/foundation/environment/system_services_linux.h"
#include "server_core/foundation/healthd/server_healthd.h"
#include "server_core/foundation/messaging/ipc_svr_wrapper.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"
#include "server_core/foundation/messaging/streamer_message_dispatcher.h"
#include "server_core/foundation/runtime/feature_ability_config_loader.h"
#include "server_core/foundation/session/controlled_session.h"
#include "server_core/foundation/session/controlled_session_services.h"
#include "server_core/foundation/session/controlled_state.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_state/business_data.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/environment/environment.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/system/ini_settings_file.h"
#include "utils/thread_runtime/loop_runner.h"

namespace foundation {
namespace {

constexpr char kTag[] = "Server.Session";
// The server's application code for the business API (the GUI client's is 0).
constexpr int32_t kBusinessApplicationCode = 2052;

}  // namespace

ServerFoundations::ServerFoundations()
    : engine_(std::make_unique<host::ControlledWrapper>()),
      runtime_(&utils::thread_runtime::createLoopRunner),
      controlledState_(std::make_unique<ControlledState>()),
      connection_(std::make_unique<ControlledConnectionContext>(controlledState_.get(), this, engine_.get(),
                                                                runtime_.mainLoop())),
      roomHeartbeat_(std::make_unique<RoomHeartbeatReporter>(&runtime_)),
      system_(std::make_unique<SystemServices>(*runtime_.mainLoop())),
      health_(std::make_unique<ServerHealthd>(&runtime_, engine_.get())) {
    context_.runtime = &runtime_;
    context_.product = &product_;
    context_.controlledState = controlledState_.get();
    context_.connection = connection_.get();
    context_.sessionControl = this;
    context_.ipcSender = &ipcSender_;
    context_.ipcClientState = &ipcSender_;
    context_.localServices = &localServices_;
    context_.streaming = engine_.get();
    context_.system = system_.get();
}

ServerFoundations::~ServerFoundations() {
    stop();
    health_.reset();
    system_.reset();
    roomHeartbeat_.reset();
}

IServiceMonitor& ServerFoundations::serviceMonitor() { return system_->serviceMonitor(); }

void ServerFoundations::start(const ServerStartOptions& options, BusinessModules& modules) {
    if (started_) {
        ORVO_LOG_WARN(kTag) << "server foundations already started";
        return;
    }
    started_ = true;
    modules_ = &modules;
    options_ = options;
    ControlledSession::Parts parts;
    parts.state = controlledState_.get();
    parts.data = product_.businessData();
    parts.mainLoop = runtime_.mainLoop();
    parts.rooms = engine_.get();
    parts.streaming = engine_.get();
    parts.heartbeat = roomHeartbeat_.get();
    pushDispatcher_ = std::make_unique<PushMessageDispatcher>(modules_);
    streamerDispatcher_ = std::make_unique<StreamerMessageDispatcher>(modules_, controlledState_.get(),
                                                                      pushDispatcher_.get(), &ipcSender_, &runtime_);
    ipcServer_ = std::make_shared<host::IpcSvrWrapper>(context_, *modules_, engine_.get());
    localServices_.target = ipcServer_.get();
    parts.ipc = ipcServer_.get();
    parts.pushes = pushDispatcher_.get();
    sessionServices_ = std::make_unique<ControlledSessionServices>(modules_, parts.data, ipcServer_.get());
    parts.services = sessionServices_.get();
    session_ = std::make_unique<ControlledSession>(parts);
    featureLoader_ = std::make_unique<FeatureAbilityConfigLoader>(&runtime_);
    host::IpcSvrWrapper* ipc = ipcServer_.get();
    ipcSender_.sender = [ipc](const IpcMessage& message) { return ipc->send(message); };
    ipcSender_.connected = [ipc] { return ipc->hasClient(); };
    ipcSender_.uiReady = [ipc] { return ipc->isClientUiReady(); };
    connection_->start();
    engine_->setRuntime(&runtime_);
    connectStreamerDispatcher(true);
    runtime_.startedSignal().connect(utils::makeSignalSlot<>(this, &ServerFoundations::onRuntimeStarted));
    runtime_.stoppingSignal().connect(utils::makeSignalSlot<>(this, &ServerFoundations::onRuntimeStopping));
    controlledState_->phaseChanged.connect(
        utils::makeSignalSlot<const SessionPhase>(this, &ServerFoundations::onSessionPhaseChanged));
    ISessionEventsProvider& events = system_->sessionEventsProvider();
    events.sessionStarted().connect(utils::makeSignalSlot<unsigned int>(this, &ServerFoundations::onSessionStarted));
    events.start();
}

void ServerFoundations::connectStreamerDispatcher(bool connect) {
    using Dispatcher = StreamerMessageDispatcher;
    Dispatcher* d = streamerDispatcher_.get();
    auto wire = [connect](auto& signal, const auto& slot) {
        if (connect) {
            signal.connect(slot);
        } else {
            signal.disconnect(slot);
        }
    };
    wire(engine_->controlDataReceived, utils::makeSignalSlot<const ConnectionData>(d, &Dispatcher::onControlData));
    wire(engine_->textDataReceived, utils::makeSignalSlot<const ConnectionData>(d, &Dispatcher::onTextData));
    wire(engine_->fileDataReceived, utils::makeSignalSlot<const ConnectionData>(d, &Dispatcher::onFileData));
    wire(engine_->binaryDataReceived, utils::makeSignalSlot<const ConnectionData>(d, &Dispatcher::onBinaryData));
    wire(engine_->signalPushReceived, utils::makeSignalSlot<const ConnectionPush>(d, &Dispatcher::onConnectionPush));
    wire(engine_->dataChannelReceived,
         utils::makeSignalSlot<const ReceiveDataChannelData>(d, &Dispatcher::onDataChannelData));
    wire(engine_->statisticsReceived,
         utils::makeSignalSlot<const ConnectionStatistics>(d, &Dispatcher::onConnectionStatistics));
}

void ServerFoundations::onRuntimeStarted() {
    if (options_.loadPunchModeSetting) engine_->loadPunchModeSetting();
    ORVO_LOG_INFO(kTag) << "disible network switch:" << static_cast<int>(options_.disableNetworkSwitch);
    startBusinessApi();
    if (session_) session_->start();
    startIpcServer();
    if (options_.startServiceMonitor) system_->serviceMonitor().start();
    startReporting();
    featureLoader_->start();
}

void ServerFoundations::startBusinessApi() {
    shared::business_state::BusinessData* data = product_.businessData();
    shared::business_api::init(options_.disableNetworkSwitch != 0, data->getSystemId(), kBusinessApplicationCode,
                               shared::business_state::getAppVersion(), shared::environment::getInstallChannel(),
                               shared::business_state::getBusinessDataPaths().machineDataDirectory);
    const std::string deviceId = data->getDeviceId(false);
    shared::business_api::setDeviceIdentity(data->loadDeviceUuid(false), deviceId);
}

// Only processes of the server's own desktop session may connect; the
// context is read afresh for every peer, so a session that ended refuses all.
void ServerFoundations::startIpcServer() {
    shared::ipc::IPCApi::instance().setServerAdmission([](std::uint32_t pid, std::uint32_t uid) {
        std::error_code error;
        if (std::optional<LinuxDesktopContext> desktop = readLinuxDesktopContext(error)) {
            return desktop->ownerCheck(static_cast<int>(pid), uid);
        }
        return error ? error : std::error_code(EACCES, std::generic_category());
    });
    // The installation may name its own key ("ipc_init_key" of section "Server").
    const std::optional<std::string> key =
        utils::IniSettingsFile(shared::business_state::getBusinessDataPaths().machineDataDirectory /
                               "install_config.ini")
            .getValue("Server", "ipc_init_key");
    try {
        ipcServer_->startServer(key && !key->empty() ? *key : host::IpcSvrWrapper::kDefaultInitKey);
    } catch (const std::exception& error) {
        ORVO_LOG_ERROR("Server.IPC") << "ipc_server_start result=failed reason=" << error.what();
    }
}

void ServerFoundations::LocalServerServices::launchApp(const std::string& commandLine, const std::string& arguments,
                                                       const std::string& workingDirectory) {
    if (target) target->notifyLaunchApp(commandLine, arguments, workingDirectory);
}

void ServerFoundations::LocalServerServices::sendAppList(const std::string& appList) {
    if (target) target->notifyAppList(appList);
}

bool ServerFoundations::LocalServerServices::guiSessionId(uint32_t& sessionId) const {
    return target && target->guiSessionId(sessionId);
}

shared::reporting::InitOptions serverReportingOptions(shared::business_state::BusinessData& data) {
    shared::reporting::InitOptions options;
    options.processKind = shared::reporting::ProcessKind::Server;
    options.appStartSource = "MarrowServer";
    options.context.appVersion = shared::business_state::getShortAppVersion();
    options.context.channel = shared::environment::getInstallChannel();
    options.context.finalChannel = shared::environment::getLastInstallChannel();
    options.context.deviceId = data.getDeviceId(false);
    options.context.userId = data.getUserId();
    options.context.guestId = data.getGuestId();
    options.configAttempts = 4;
    return options;
}

void ServerFoundations::startReporting() { shared::reporting::init(serverReportingOptions(*product_.businessData())); }

void ServerFoundations::onRuntimeStopping() {
    ORVO_LOG_INFO(kTag) << "server_foundations_cleanup result=started";
    if (featureLoader_) featureLoader_->stop();
    ORVO_LOG_INFO(kTag) << "server_foundations_cleanup result=success";
}

void ServerFoundations::onSessionStarted(unsigned int auditSessionId) {
    if (!modules_) return;
    std::error_code error;
    const std::optional<LinuxDesktopContext> desktop = readLinuxDesktopContext(error);
    const std::optional<uint32_t> uid = announceDesktopLogon(
        *modules_, desktop ? std::optional<uint32_t>(desktop->uid) : std::nullopt, desktop && desktop->isUserSession);
    if (uid) {
        ORVO_LOG_INFO(kTag) << "user_logon result=announced audit_session_id=" << auditSessionId << " uid=" << *uid;
    } else {
        ORVO_LOG_INFO(kTag) << "user_logon result=skipped audit_session_id=" << auditSessionId
                            << " reason=no_desktop_user";
    }
}

void ServerFoundations::onSessionPhaseChanged(const SessionPhase& phase) {
    if (modules_) modules_->dispatchControlledState(phase);
}

void ServerFoundations::stopServices() {
    connection_->stopStatisticsPolling();
    if (session_) {
        session_->stop();
        session_->dropCurrentConnection();
    }
    if (ipcServer_) ipcServer_->stopServer();
    health_->stop();
    engine_->finalize();
}

void ServerFoundations::startHealthReporting() { health_->start(); }

void ServerFoundations::stopHealthReporting() { health_->stop(); }

void ServerFoundations::stop() {
    if (!started_) return;
    started_ = false;
    ISessionEventsProvider& events = system_->sessionEventsProvider();
    events.sessionStarted().disconnect(utils::makeSignalSlot<unsigned int>(this, &ServerFoundations::onSessionStarted));
    events.stop();
    system_->serviceMonitor().stop();
    runtime_.startedSignal().disconnect(utils::makeSignalSlot<>(this, &ServerFoundations::onRuntimeStarted));
    runtime_.stoppingSignal().disconnect(utils::makeSignalSlot<>(this, &ServerFoundations::onRuntimeStopping));
    connection_->stopStatisticsPolling();
    if (session_) session_->stop();
    if (ipcServer_) ipcServer_->stopServer();
    if (streamerDispatcher_) connectStreamerDispatcher(false);
    connection_->stop();
    health_->stop();
    engine_->finalize();
    engine_->clearRuntime();
    controlledState_->phaseChanged.disconnect(
        utils::makeSignalSlot<const SessionPhase>(this, &ServerFoundations::onSessionPhaseChanged));
    ipcSender_.sender = nullptr;
    ipcSender_.connected = nullptr;
    ipcSender_.uiReady = nullptr;
    localServices_.target = nullptr;
    if (featureLoader_) featureLoader_->stop();
    featureLoader_.reset();
    session_.reset();
    sessionServices_.reset();
    ipcServer_.reset();
    streamerDispatcher_.reset();
    pushDispatcher_.reset();
    modules_ = nullptr;
    // Last, once nothing sends requests: the business API's HTTP worker and
    // report timer would otherwise run on into exit(), where a transfer
    // still under way meets the TLS library after its exit handler freed it.
    shared::business_api::stop();
}

void ServerFoundations::completeDeviceInitialization() {
    if (session_) session_->completeDeviceInitialization();
}
void ServerFoundations::onConnectionClosed() {
    if (session_) session_->onConnectionClosed();
}
void ServerFoundations::onControllerConnected(uint32_t handle) {
    if (session_) session_->onControllerConnected(handle);
}
void ServerFoundations::onControllerDisconnected(uint32_t handle) {
    if (session_) session_->onControllerDisconnected(handle);
}

}  // namespace foundation
