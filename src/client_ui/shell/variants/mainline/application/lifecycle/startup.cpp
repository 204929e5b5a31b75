// Start-up of the mainline application: the request that starts the
// session's server, the one-time set-up, the client core and its event
// subscriptions, the start-up routine main() runs after construction, and
// the core services once the upgrade step let the client through.

#include <QCursor>
#include <QGuiApplication>
#include <QNetworkProxy>
#include <QScreen>
#include <QSplashScreen>
#include <QTranslator>

#include "client_core/clipboard/model/connection_clipboard_binding.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "client_core/safe_lock/presenter/safe_lock_presenter.h"
#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_ui/shell/features/keyboard/keyboard_manager.h"
#include "client_ui/shell/features/keyboard/linux_global_key_hook.h"
#include "client_ui/shell/support/common/file_cache.h"
#include "client_ui/shell/support/webview/linux/webview_widget_linux.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/command/launch_command_controller.h"
#include "client_ui/shell/variants/mainline/application/lifecycle/application_lifecycle.h"
#include "client_ui/shell/variants/mainline/application/lifecycle/network_proxy.h"
#include "client_ui/shell/variants/mainline/application/lifecycle/server_unreachable_box.h"
#include "client_ui/shell/variants/mainline/application/lifecycle/service_control_request.h"
#include "client_ui/shell/variants/mainline/application/session/session_context.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/shell/variants/mainline/composition/drag_drop_feature.h"
#include "client_ui/shell/variants/mainline/core_bridge/client_core_ui_delegate.h"
#include "client_ui/shell/variants/mainline/ui_language.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/environment/environment.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_folder.h"
#include "utils/log/log_init.h"
#include "utils/log/log_line.h"

#include "client_ui/uikit/menu/custom_menu.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"

namespace client_ui::mainline {
namespace {

constexpr const char* kTag = "Client.Core";
constexpr const char* kControlSocket = "/run/orvo-control.sock";

}  // namespace

void applyNetworkProxy() {
    const auto config = shared::business_api::NetworkProxyManager::instance().getConfig(false);
    if (config.settingType != 0 && !config.host.empty() && config.port != 0) {
        QNetworkProxy proxy;
        if (config.type == 0 || config.type == 1) proxy.setType(QNetworkProxy::HttpProxy);
        if (config.type == 2) proxy.setType(QNetworkProxy::Socks5Proxy);
        proxy.setHostName(QString::fromStdString(config.host));
        proxy.setPort(static_cast<quint16>(config.port));
        if (!config.username.empty()) {
            proxy.setUser(QString::fromStdString(config.username));
            proxy.setPassword(QString::fromStdString(config.password));
        }
        QNetworkProxy::setApplicationProxy(proxy);
        ORVO_LOG_INFO(kTag) << "client_proxy_apply result=configured setting_type=" << config.settingType
                            << " proxy_type=" << config.type << " proxy_host=" << config.host
                            << " proxy_port=" << config.port;
        return;
    }
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    ORVO_LOG_INFO(kTag) << "client_proxy_apply result=direct setting_type=" << config.settingType
                        << " proxy_type=" << config.type << " proxy_host_present=" << !config.host.empty()
                        << " proxy_port=" << config.port;
}

void applyProxyAndResetWebViews() {
    ORVO_LOG_INFO(kTag) << "client_proxy_change stage=begin action=apply_proxy";
    applyNetworkProxy();
    ORVO_LOG_INFO(kTag) << "client_proxy_change stage=webview_reset";
    client_ui::webview::WebViewWidget::reinitializeAll();
}

void MarrowApplication::controlServerProcess(bool start) {
    // The answer changes nothing that follows; the request logs it.
    ServiceControlRequest::send(start, this, QString::fromLatin1(kControlSocket));
}

// Accepted or not, a server may already run for this session: the
// connection decides, within the budget the start request has.
void MarrowApplication::watchServerConnection() {
    if (!clientCore_ || clientCore_->ipcSvrProxy()->isConnected()) return;
    if (!serverReachTimer_) {
        serverReachTimer_ = new QTimer(this);
        serverReachTimer_->setSingleShot(true);
        connect(serverReachTimer_, &QTimer::timeout, this, [this] {
            if (clientCore_ && clientCore_->ipcSvrProxy()->isConnected()) return;
            ORVO_LOG_WARN(kTag) << "client_server_connect result=failed reason=timeout action=notify_user";
            showServerUnreachable();
        });
    }
    serverReachTimer_->start(ServiceControlRequest::kStartBudgetMs);
}

void MarrowApplication::showServerUnreachable() {
    showServerUnreachableOnce(serverUnreachableBox_, windowManager_.get());
}

void MarrowApplication::closeServerUnreachable() {
    if (serverReachTimer_) serverReachTimer_->stop();
    if (serverUnreachableBox_) serverUnreachableBox_->close();
}

void MarrowApplication::initOnce() {
    if (lifecycle_->oneTimeSetupDone) return;
    shared::business_api::NetworkProxyManager::instance();
    applyNetworkProxy();
    applyInterfaceLanguage();
    lifecycle_->oneTimeSetupDone = true;
}

void MarrowApplication::applyInterfaceLanguage() {
    if (shared::environment::isGlobalLanguage()) {
        applyEnglishUiTexts();
    } else {
        auto* translator = new QTranslator(this);
        if (translator->load(QStringLiteral("qtbase_zh_CN"), QStringLiteral("/usr/share/qt5/translations"))) {
            installTranslator(translator);
        } else {
            delete translator;
        }
    }
    // From here on the core's runner threads read their texts from a copy.
    core_bridge::ClientCoreUiDelegate::captureUiTexts();
}

void MarrowApplication::initClientCore() {
    // The backend of this installation, as orvo_server reads it.
    const auto paths = shared::business_state::getBusinessDataPaths();
    shared::business_api::applyBackendSettingsFile(paths.machineDataDirectory / "install_config.ini");
    shared::business_api::init(false, "orvo", 0, shared::business_state::getAppVersion(),
                               shared::environment::getInstallChannel(), paths.userDataDirectory);

    // A session shares the clipboard with the peer through the clipboard
    // core; a connection made before this has none.
    client_core::clipboard::installConnectionClipboard();
    uiDelegate_ = std::make_unique<core_bridge::ClientCoreUiDelegate>();
    if (clientCore_) clientCore_->stop();
    clientCore_ = std::make_unique<client_core::ClientCore>(uiDelegate_.get());
    clientCore_->modelContext()->createModels();
    clientCore_->modelContext()->attachPushModel();
    subscribeCoreEvents();
    shared::business_api::ZrbBusinessEntry::instance().setTokenExpiredCallback([] {});
    lockPresenter_ =
        std::make_shared<client_core::safe_lock::SafeLockPresenter>(clientCore_->modelContext()->safeLockModel());
}

void MarrowApplication::subscribeCoreEvents() {
    if (subscribed_ || !clientCore_) return;
    subscribed_ = true;
    auto* context = clientCore_->modelContext();
    auto login = context->loginModel();
    using shared::misc::user_login::UserLoginInfo;
    login->loginInfoChanged.connect(
        utils::makeSignalSlot<const UserLoginInfo>(this, &MarrowApplication::onEventDeeplinkLoginInfoChanged));
    login->logoutNotified.connect(utils::makeSignalSlot<>(this, &MarrowApplication::onEventDeeplinkLogout));
    login->autoLoginFinished.connect(utils::makeSignalSlot<>(this, &MarrowApplication::onEventAutoLoginFinished));
    login->guestLoginFinished.connect(utils::makeSignalSlot<>(this, &MarrowApplication::onEventGuestLoginFinished));
    if (auto myDevice = context->myDeviceModel()) {
        myDevice->queryFinishedSignal.connect(
            utils::makeSignalSlot<const client_core::my_device::MyDeviceQueryFinishedEvent>(
                this, &MarrowApplication::onEventMyDeviceQueryFinished));
    }
    IpcSvrProxy* ipc = clientCore_->ipcSvrProxy();
    ipc->connectedSignal.connect(utils::makeSignalSlot<>(this, &MarrowApplication::onEventIpcConnected));
    ipc->assistClipboardQuerySignal.connect(
        utils::makeSignalSlot<>(this, &MarrowApplication::onEventRemoteAssistFileTransferQuery));
    ipc->proxyConfigSetResultSignal.connect(utils::makeSignalSlot<const IpcProxyConfigSetResult>(
        this, &MarrowApplication::onEventProxyConfigSetResult));
}

void MarrowApplication::unsubscribeCoreEvents() {
    if (!subscribed_ || !clientCore_) return;
    subscribed_ = false;
    auto* context = clientCore_->modelContext();
    auto login = context->loginModel();
    using shared::misc::user_login::UserLoginInfo;
    login->loginInfoChanged.disconnect(
        utils::makeSignalSlot<const UserLoginInfo>(this, &MarrowApplication::onEventDeeplinkLoginInfoChanged));
    login->logoutNotified.disconnect(utils::makeSignalSlot<>(this, &MarrowApplication::onEventDeeplinkLogout));
    login->autoLoginFinished.disconnect(utils::makeSignalSlot<>(this, &MarrowApplication::onEventAutoLoginFinished));
    login->guestLoginFinished.disconnect(utils::makeSignalSlot<>(this, &MarrowApplication::onEventGuestLoginFinished));
    if (auto myDevice = context->myDeviceModel()) {
        myDevice->queryFinishedSignal.disconnect(
            utils::makeSignalSlot<const client_core::my_device::MyDeviceQueryFinishedEvent>(
                this, &MarrowApplication::onEventMyDeviceQueryFinished));
    }
    IpcSvrProxy* ipc = clientCore_->ipcSvrProxy();
    ipc->connectedSignal.disconnect(utils::makeSignalSlot<>(this, &MarrowApplication::onEventIpcConnected));
    ipc->assistClipboardQuerySignal.disconnect(
        utils::makeSignalSlot<>(this, &MarrowApplication::onEventRemoteAssistFileTransferQuery));
    ipc->proxyConfigSetResultSignal.disconnect(utils::makeSignalSlot<const IpcProxyConfigSetResult>(
        this, &MarrowApplication::onEventProxyConfigSetResult));
}

bool MarrowApplication::startup(int, char**) {
    if (!launchCommandController_ || launchCommandController_->internalLinkRejected() || !windowManager_) {
        return false;
    }
    setQuitOnLastWindowClosed(false);
    installKeyboard();
    // The kit keeps its rendered submenu arrows there.
    ui_kit::CustomMenu::setCacheDirectory(client_ui::common::userDataDirectory());

    shared::reporting::InitOptions reporting;
    reporting.processKind = shared::reporting::ProcessKind::Client;
    reporting.appStartSource = sessionContext_->isAutoRun ? "auto_run" : "none";
    reporting.context.appVersion = shared::business_state::getShortAppVersion();
    reporting.context.channel = shared::environment::getInstallChannel();
    reporting.context.finalChannel = shared::environment::getLastInstallChannel();
    auto login = clientCore_->modelContext()->loginModel();
    if (login) {
        reporting.context.deviceId = login->deviceId();
        reporting.context.userId = login->userId();
        reporting.context.guestId = login->guestId();
    }
    shared::reporting::init(reporting);
    if (shared::reporting::isRunning()) startHeartbeat();

    windowManager_->setShowOnCreate(windowManager_->showOnCreate() || !sessionContext_->isAutoRun ||
                                    activationPending_);
    activationPending_ = false;
    if (!sessionContext_->isAutoRun) showSplashScreen();

    if (login) startCrashReporting(login->deviceId(), login->userId());
    upgradeCoordinator_->startStartupFlow(sessionContext_->isAutoRun);
    return true;
}

void MarrowApplication::showSplashScreen() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QPixmap image = WindowManager::splashPixmap(screen);
    if (image.isNull()) {
        windowManager_->setShowOnCreate(true);
        ORVO_LOG_WARN(kTag) << "startup_splash result=skipped reason=image_unavailable action=continue_startup";
        return;
    }
    auto* splash = new QSplashScreen(screen, image);
    windowManager_->setSplashScreen(splash);
    splash->show();
    processEvents();
}

void MarrowApplication::startCrashReporting(const std::string& deviceId, const std::string& userId) {
    const std::wstring session = utils::getLogSessionId();
    const std::filesystem::path folder = utils::getLogBaseFolder("client", true) / "log";
    const std::filesystem::path logs[] = {
        folder / std::filesystem::path(utils::getLogFilePath()),
        folder / (L"streamer_log_controller_" + session + L".slog"),
        folder / (L"connection_log_controller_" + session + L".slog"),
    };
    shared::crash_reporting::CrashReportingOptions options = lifecycle_->crashReportingOptions;
    options.release = shared::business_state::getShortAppVersion();
    options.environment = "orvo_prod";
    for (const auto& log : logs) shared::crash_reporting::addLogAttachments(options, log);
    // The engine's version is filled in once the engine is bound.
    options.tags = {{"device_id", deviceId}, {"streamer_version", ""}};
    options.userId = userId;
    shared::crash_reporting::init(options);
}

void MarrowApplication::onUpgradeStartupFinished(bool allowed) {
    if (!allowed) {
        if (lifecycle_) lifecycle_->quit();
        return;
    }
    startCoreServices(utils::getLogSessionId());
}

void MarrowApplication::startCoreServices(const std::wstring& logSessionId) {
    if (!clientCore_) return;
    clientCore_->ipcSvrProxy()->connect();
    watchServerConnection();
    const std::wstring folder = utils::isLogFileActive() ? lifecycle_->logFolder.toStdWString() : std::wstring();
    clientCore_->streamerController()->init(folder, logSessionId);
    // Crash reports carry the version of the engine actually bound.
    if (shared::crash_reporting::isInitialized()) {
        shared::crash_reporting::setTag("streamer_version", clientCore_->streamerController()->version());
    }
}

void MarrowApplication::installKeyboard() {
    removeKeyboard();
    keyboardManager_ = new client_ui::keyboard::KeyboardManager(this);
    keyHook_ = new client_ui::keyboard::LinuxGlobalKeyHook(keyboardManager_, this);
    client_ui::keyboard::setApplicationKeyboardManager(keyboardManager_);
    if (dragDropFeature_) dragDropFeature_->followBossKey(keyboardManager_->globalKeyEventHandler());
}

void MarrowApplication::removeKeyboard() {
    client_ui::keyboard::setApplicationKeyboardManager(nullptr);
    delete keyHook_;
    keyHook_ = nullptr;
    delete keyboardManager_;
    keyboardManager_ = nullptr;
}

void MarrowApplication::startHeartbeat() {
    shared::reporting::reportFields("client_heart_beat", true);
    if (heartbeatTimer_) return;
    heartbeatTimer_ = new QTimer(this);
    connect(heartbeatTimer_, &QTimer::timeout, this,
            [] { shared::reporting::reportFields("client_heart_beat", true); });
    heartbeatTimer_->start(1800000);
}

}  // namespace client_ui::mainline
