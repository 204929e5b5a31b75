#include "client_ui/shell/variants/mainline/application/application.h"

#include <QAbstractEventDispatcher>
#include <QIcon>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>
#include <atomic>

#include "client_core/config/config_store.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/upgrade/coordinator/upgrade_coordinator.h"
#include "client_ui/shell/features/terminal/terminal_host_registry.h"
#include "client_ui/shell/features/upgrade/widget_upgrade_dialogs.h"
#include "client_ui/shell/variants/mainline/application/command/deeplink_command_dispatcher.h"
#include "client_ui/shell/variants/mainline/application/command/deeplink_command_handler.h"
#include "client_ui/shell/variants/mainline/application/command/launch_command_controller.h"
#include "client_ui/shell/variants/mainline/application/lifecycle/application_lifecycle.h"
#include "client_ui/shell/variants/mainline/application/session/session_context.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "client_ui/shell/variants/mainline/composition/drag_drop_feature.h"
#include "client_ui/shell/variants/mainline/composition/file_transfer_result_cards.h"
#include "client_ui/shell/variants/mainline/composition/global_input_manager.h"
#include "client_ui/shell/variants/mainline/composition/notify_center_setup.h"
#include "client_ui/shell/variants/mainline/core_bridge/client_core_ui_delegate.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/resource_registration.h"
#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"
#include "platform/local_service.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

UI_KIT_DECLARE_RESOURCES(brand);

namespace client_ui::mainline {
namespace {

constexpr const char* kTag = "Client.Core";
std::atomic<MarrowApplication*> liveApplication{nullptr};

}  // namespace

client_ui::application::SingleApplicationOptions MarrowApplication::singleApplicationOptions() {
    client_ui::application::SingleApplicationOptions options;
    options.key = QStringLiteral("pn-cjsli-953X4383-0446-36IV-IM9F-3664J86X514A");
    options.enabled = true;
    options.connectTimeoutMs = 3000;
    options.writeTimeoutMs = 1000;
    return options;
}

MarrowApplication::MarrowApplication(int& argc, char** argv, client_ui::application::SingleApplicationOptions options)
    : RuntimeApplication(argc, argv, std::move(options)) {
    UI_KIT_REGISTER_RESOURCES(brand);
    try {
        setWindowIcon(QIcon(QStringLiteral(":/brand/orvo_trans_bg.ico")));
        deeplinkCommandHandler_ = createMainlineDeeplinkCommandHandler(this);
        deeplinkCommandDispatcher_ = std::make_unique<DeeplinkCommandDispatcher>(deeplinkCommandHandler_.get());
        launchCommandController_ = std::make_unique<LaunchCommandController>(this);
        lifecycle_ = std::make_unique<ApplicationLifecycle>(this);
        sessionContext_ = std::make_unique<SessionContext>();
        LaunchOptions launch;
        parseLaunchOptions(launch, argc, argv);
        sessionContext_->isAutoRun = launch.autoRun;
        if (!isSecondaryInstance() && !instanceLockFailed()) {
            lifecycle_->logFolder = initLogging("client");
            lifecycle_->crashReportingOptions = crashReportingOptions("client");
        }
        launchCommandController_->captureLaunchArguments(arguments(), deeplinkCommandDispatcher_.get());
        if (launchCommandController_->internalLinkRejected() || instanceLockFailed()) return;
        initializeSingleInstance();
        if (isSecondaryInstance()) return;

        controlServerProcess(true);
        liveApplication.store(this);
        inputManager_ = std::make_unique<GlobalInputManager>();
        ui_kit::INotifyCenter::setInstance(inputManager_.get());
        setupApplicationFont();
        initOnce();
        initClientCore();
        terminalHosts_ = std::make_unique<client_ui::terminal::TerminalHostRegistry>();
        windowManager_ = std::make_unique<WindowManager>(this, lockPresenter());
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &MarrowApplication::onEventLoopAboutToBlock);
        DragDropFeature::registerContents(installNotifyCenterPolicy(this));
        dragDropFeature_ = std::make_unique<DragDropFeature>(this);
        fileTransferCards_ = std::make_unique<FileTransferResultCards>();
        deeplinkCommandHandler_->start();
        auto upgradeOptions = client_core::upgrade::UpgradeCoordinator::defaultOptions();
        upgradeOptions.dialogs = client_ui::upgrade::makeWidgetUpgradeDialogs();
        upgradeCoordinator_ = std::make_unique<client_core::upgrade::UpgradeCoordinator>(std::move(upgradeOptions));
        connect(upgradeCoordinator_.get(), &client_core::upgrade::UpgradeCoordinator::startupFinished, this,
                [this](bool allowed) { onUpgradeStartupFinished(allowed); });
    } catch (...) {
        const bool published = liveApplication.load() == this;
        releaseMembers();
        if (published) {
            shared::reporting::uninit();
            std::string reply;
            std::error_code error;
            platform::exchangeLocalService("/run/orvo-control.sock", "132\n", 16, 1000, reply, error);
            liveApplication.store(nullptr);
        }
        throw;
    }
}

MarrowApplication::~MarrowApplication() {
    if (!isSecondaryInstance() && windowManager_) shutdown();
    if (liveApplication.load() == this) liveApplication.store(nullptr);
    releaseMembers();
}

void MarrowApplication::releaseMembers() {
    fileTransferCards_.reset();
    dragDropFeature_.reset();
    upgradeCoordinator_.reset();
    windowManager_.reset();
    lockPresenter_.reset();
    sessionContext_.reset();
    lifecycle_.reset();
    launchCommandController_.reset();
    // After the command handler: its terminal bridges leave the registry.
    terminalHosts_.reset();
    deeplinkCommandDispatcher_.reset();
    deeplinkCommandHandler_.reset();
    if (clientCore_) {
        clientCore_->stop();
        clientCore_.reset();
    }
    uiDelegate_.reset();
    // Last: windows may still broadcast while they go.
    inputManager_.reset();
}

bool MarrowApplication::launchRefused() const {
    return launchCommandController_ && launchCommandController_->internalLinkRejected();
}

MarrowApplication* MarrowApplication::instance() { return liveApplication.load(); }

DeeplinkCommandDispatcher* MarrowApplication::currentDeeplinkCommandDispatcher() {
    MarrowApplication* app = instance();
    return app ? app->deeplinkCommandDispatcher() : nullptr;
}

void MarrowApplication::runOnMainThread(std::function<void()> task) {
    if (!task) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        task();
        return;
    }
    client_core::ClientCore* core = client_core::ClientCore::instance();
    if (!core) return;
    core->postMainThreadTask(std::move(task), 0);
}

void MarrowApplication::onMessageWindowClosed() {
    ORVO_LOG_INFO(kTag) << "MarrowApplication onMessageWindowClosed";
    if (lifecycle_) lifecycle_->quit();
}

void MarrowApplication::onMainWindowCloseRequested() {
    const int closeOption = clientCore_ && clientCore_->configStore()
                                ? clientCore_->configStore()->settingCenterPreferences().closeOption()
                                : 1;
    if (windowManager_ && windowManager_->hasHomeWindow() && closeOption == 0) {
        ORVO_LOG_INFO(kTag) << "main_window_action action=close_to_tray";
        Q_EMIT windowActionTriggered(1);
        hideMainWindow();
        return;
    }
    if (lifecycle_) lifecycle_->quit();
}

void MarrowApplication::hideMainWindow() {
    if (!windowManager_) return;
    windowManager_->hideActiveWindow();
    if (QWidget* login = windowManager_->loginWindow()) login->hide();
}

void MarrowApplication::onEventLoopAboutToBlock() {
    if (inputManager_) inputManager_->notify(GlobalInputManager::kRefreshEvent, 0, nullptr);
}

bool MarrowApplication::isLoggedIn() const {
    if (!clientCore_ || !clientCore_->modelContext()) return false;
    auto login = clientCore_->modelContext()->loginModel();
    return login && login->loginIdentityState() == LoginIdentityState::kUser;
}

QByteArray MarrowApplication::messageToPrimary() {
    const QByteArray fallback =
        sessionContext_ && sessionContext_->isAutoRun ? QByteArrayLiteral("0") : SingleApplication::messageToPrimary();
    return launchCommandController_ ? launchCommandController_->outgoingLaunchMessage(fallback) : fallback;
}

int MarrowApplication::handleCustomMessage(const QByteArray& line, QLocalSocket* connection) {
    if (!launchCommandController_) return 0;
    return launchCommandController_->handleLocalSocketPayload(line, connection);
}

void MarrowApplication::activateMainWindow() {
    if (windowManager_ && clientCore_ && windowManager_->hasHomeWindow()) {
        windowManager_->activateOrDefer();
        return;
    }
    activationPending_ = true;
    if (windowManager_) windowManager_->setShowOnCreate(true);
    ORVO_LOG_INFO(kTag) << "application_activate result=deferred reason=startup_pending";
}

bool MarrowApplication::interceptEvent(QObject* receiver, QEvent* event) {
    // Every widget's "@ThemeColor(" tokens are resolved as it is shown,
    // polished or restyled, and translucent windows are cut to their opaque
    // part where no compositing manager blends them; no event is ever
    // consumed.
    ui_kit::onThemeStyleEvent(receiver, event);
    ui_kit::onTranslucentWindowEvent(receiver, event);
    return false;
}

}  // namespace client_ui::mainline
