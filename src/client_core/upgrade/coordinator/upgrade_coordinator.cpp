/*
 * Turns the upgrade presenter's decisions into work and feeds the outcomes back to it. Timer
 * ticks, release pushes and callers' requests go to the presenter, which calls the host methods
 * here to prepare a package and then to install it; handlers set in the constructor bring the
 * results back. The request being served is kept in currentRequest_, so that a retry from the
 * progress window repeats it. progressFailureShown_ decides whether that window or a dialog tells
 * of a failed download. Several steps are posted with zero-delay timers and need a running Qt
 * event loop.
 */
#include "client_core/upgrade/coordinator/upgrade_coordinator.h"

#include <QApplication>
#include <QSettings>
#include <QSplashScreen>
#include <QWidget>

#include "client_core/config/config_store.h"
#include "client_core/config/preference_facades.h"
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "client_core/push/push_model.h"
#include "client_core/upgrade/model/idle_measurements.h"
#include "client_core/upgrade/model/upgrade_state_store.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log.h"

namespace client_core::upgrade {
namespace {

constexpr const char* kTag = "";

// Null without a client core or without its proxy; subscribe and unsubscribe then leave the IPC
// signals out.
IpcSvrProxy* ipcProxy() {
    ClientCore* core = ClientCore::instance();
    return core ? core->ipcSvrProxy() : nullptr;
}

model::ModelContext* modelContext() {
    ClientCore* core = ClientCore::instance();
    return core ? core->modelContext() : nullptr;
}

std::optional<UpgradeResultReports::Identity> signedInIdentity() {
    model::ModelContext* models = modelContext();
    const auto login = models ? models->loginModel() : nullptr;
    if (!login) return std::nullopt;
    return UpgradeResultReports::Identity{login->userId(), login->deviceId()};
}

// The number is carried over unchanged, so both enums have to keep equal values for matching
// sources.
InstallSource installSource(UpgradeRequestSource source) { return static_cast<InstallSource>(source); }

// A coordinator without a user interface: nothing is shown, every question
// is declined.
class NoUpgradeDialogs : public IUpgradeDialogs {
public:
    bool confirmInstall(QWidget*, const std::string&) override { return skipped("confirm_install"); }
    void showStartupPrompt(const UpgradePromptViewData&, std::function<void(bool)> answer) override {
        // The answer arrives before this call returns, so the caller's callback runs inside
        // showStartupPrompt. The callback must not be empty.
        answer(skipped("startup_prompt"));
    }
    bool askRetryAfterStartupFailure() override { return skipped("startup_retry"); }
    void showResultCard(bool, const std::string&, const std::string&) override { skipped("result_card"); }

private:
    static bool skipped(const char* dialog) {
        ORVO_LOG_WARN(kTag) << "upgrade_dialog result=skipped reason=no_dialogs dialog=" << dialog;
        return false;
    }
};

}  // namespace

UpgradeCoordinator::Options UpgradeCoordinator::defaultOptions() {
    Options options;
    options.runningVersion = shared::business_state::getAppVersion();
    options.preparation = PackagePreparation::defaultOptions();
    // Both parts work in one directory; startStartupFlow later opens the settings there to see
    // whether an upgrade was under way.
    options.installation.workDirectory = options.preparation.directory;
    return options;
}

// The order of construction matters: the presenter keeps a pointer to the check model, and the
// installation is built on *preparation_. Signals and the timer come last because their slots use
// presenter_ and reports_ without a null check.
UpgradeCoordinator::UpgradeCoordinator(Options options) : options_(std::move(options)) {
    dialogs_ = options_.dialogs ? std::move(options_.dialogs) : std::make_unique<NoUpgradeDialogs>();
    checkModel_ = std::make_unique<UpgradeCheckModel>(options_.runningVersion, options_.onlineChecks);
    presenter_ = std::make_unique<UpgradePresenter>(checkModel_.get(), this);
    preparation_ = std::make_unique<PackagePreparation>(options_.preparation);
    installation_ = std::make_unique<InstallationRequest>(options_.installation, *preparation_);
    preparation_->loadPreparedPackages();
    preparation_->setFinishedHandler([this](bool success) { onPreparationFinished(success); });
    if (!options_.systemctlProgram.empty()) {
        progress_ = std::make_unique<ProgressWindowLink>(options_.systemctlProgram, this);
        // Posted rather than called, so the install request starts after the link's own callback
        // has returned. With this as the context object, Qt drops the call if the coordinator is
        // destroyed first. currentRequest_ is read when the timer fires, not when the handler is
        // set.
        progress_->setRetryHandler(
            [this] { QTimer::singleShot(0, this, [this] { presenter_->requestInstall(true, currentRequest_); }); });
        // A window that goes away ends the start-up just when it had told of a failed download and
        // the start-up is still open. After a good download the flag is false and closing the
        // window changes nothing.
        progress_->setDisconnectedHandler([this] {
            if (progressFailureShown_ && !presenter_->isStartupCompleted()) Q_EMIT startupFinished(false);
        });
        preparation_->setProgressSink(
            [this](const std::string& line) { progress_->send(QByteArray::fromStdString(line)); });
    }
    installation_->setReadyHandler([this] { presenter_->onInstallationReady(); });
    installation_->setFinishedHandler([this](bool success) { presenter_->onInstallationFinished(success); });
    UpgradeResultReports::Hooks hooks;
    // Passed as a function, so the identity is looked up when a report needs it and a login after
    // construction still counts.
    hooks.identity = signedInIdentity;
    hooks.mainWindowAlive = [this] { return !mainWindow_.isNull(); };
    hooks.showResultCard = [this](bool success, const std::string& text, const std::string& version) {
        dialogs_->showResultCard(success, text, version);
    };
    reports_ = std::make_unique<UpgradeResultReports>(
        UpgradeResultReports::Options{options_.installation.workDirectory, options_.installation.resultDirectory},
        std::move(hooks));
    subscribe();
    checkTimer_.setInterval(static_cast<int>(UpgradeCheckModel::checkIntervalMs(config::isReportTestEnvironment())));
    connect(&checkTimer_, &QTimer::timeout, this, [this] { presenter_->checkUpdate(kCheckPeriodic); });
    // The first periodic check comes one full interval from now.
    checkTimer_.start();
    if (options_.idleUpgrade) presenter_->enableIdleUpgrade();
}

// Signals and timer are cut off first, so neither can reach a presenter that is gone.
// installation_ goes before preparation_, which it was built on. checkModel_ is left to member
// destruction and so outlives the presenter that points to it.
UpgradeCoordinator::~UpgradeCoordinator() {
    unsubscribe();
    checkTimer_.stop();
    presenter_.reset();  // before the host parts it calls
    reports_.reset();
    progress_.reset();
    installation_.reset();
    preparation_.reset();
}

void UpgradeCoordinator::subscribe() {
    if (model::ModelContext* models = modelContext()) {
        if (const auto push = models->pushModel()) {
            // Kept as a weak pointer so that unsubscribe reaches the very model connected here,
            // and does nothing for it once that model has gone.
            pushModel_ = push;
            push->releaseUpdate.connect(
                utils::makeSignalSlot<const push::ReleaseUpdateEvent>(this, &UpgradeCoordinator::onReleaseUpdate));
        }
    }
    if (IpcSvrProxy* ipc = ipcProxy()) {
        ipc->controlledStateSignal.connect(
            utils::makeSignalSlot<const bool>(this, &UpgradeCoordinator::onControlledState));
        ipc->roomCreatedSignal.connect(utils::makeSignalSlot<>(this, &UpgradeCoordinator::onRoomCreated));
        ipc->disconnectedSignal.connect(utils::makeSignalSlot<>(this, &UpgradeCoordinator::onConnectionClosed));
    }
}

// Mirrors subscribe: a signal connected there needs its disconnect here, with the same object and
// method, or it could call into a destroyed coordinator.
void UpgradeCoordinator::unsubscribe() {
    if (const auto push = pushModel_.lock()) {
        push->releaseUpdate.disconnect(
            utils::makeSignalSlot<const push::ReleaseUpdateEvent>(this, &UpgradeCoordinator::onReleaseUpdate));
    }
    if (IpcSvrProxy* ipc = ipcProxy()) {
        ipc->controlledStateSignal.disconnect(
            utils::makeSignalSlot<const bool>(this, &UpgradeCoordinator::onControlledState));
        ipc->roomCreatedSignal.disconnect(utils::makeSignalSlot<>(this, &UpgradeCoordinator::onRoomCreated));
        ipc->disconnectedSignal.disconnect(utils::makeSignalSlot<>(this, &UpgradeCoordinator::onConnectionClosed));
    }
}

void UpgradeCoordinator::setMainWindow(QWidget* window) {
    if (window == mainWindow_) return;
    mainWindow_ = window;
    reports_->setMainWindowPresent(window != nullptr);
    // Repeats the stored state for the new window, which may arrive after the version was first
    // announced. With nothing ready this emits upgradeHidden.
    announceReadyVersion(readyVersion_);
}

void UpgradeCoordinator::requestUpdateCheck(UpgradeCheckModel::Callback callback) {
    if (callback) presenter_->checkUpdate(std::move(callback), kCheckManual, true);
}

void UpgradeCoordinator::installReadyVersion(const std::string& version, bool quiet) {
    UpgradeExecutionRequest request{UpgradeRequestSource::Manual, quiet, "manual_check_update"};
    // A version that is not prepared, asked for while the machine is controlled, is treated as a
    // remote request and made quiet whatever the caller passed: quiet=false becomes Remote, true,
    // "acquire_update". The idle conditions are measured only when no package is found.
    if (!findPreparedPackage(version) && idleConditions().controlled) {
        request = {UpgradeRequestSource::Remote, true, "acquire_update"};
    }
    currentRequest_ = request;
    presenter_->requestInstallIntent(version, request);
}

void UpgradeCoordinator::installNow() {
    // Clears what an earlier request left, so a retry from the progress window repeats this
    // default request and not the old one.
    currentRequest_ = {};
    presenter_->requestInstall(true, {});
}

// Returns before the flow begins, which gives the caller time to connect to startupFinished. A
// stored target version that is not empty tells the presenter that this start follows an upgrade.
void UpgradeCoordinator::startStartupFlow(bool autoRun) {
    QTimer::singleShot(0, this, [this, autoRun] {
        const bool afterUpgrade =
            !takeLastTargetVersion(*openPreparedSettings(options_.installation.workDirectory), true).empty();
        presenter_->start(autoRun, afterUpgrade);
    });
}

std::optional<UpgradeCheckInfo> UpgradeCoordinator::findPreparedPackage(const std::string& version) {
    return preparation_->findPreparedPackage(version);
}

std::optional<UpgradeCheckInfo> UpgradeCoordinator::findNewestPreparedPackage() {
    return preparation_->findNewestPreparedPackage();
}

bool UpgradeCoordinator::isExecutionRunning() { return preparation_->isExecutionRunning(); }

bool UpgradeCoordinator::bringUpProgressWindow(const std::string& version, bool quiet) {
    if (!progress_) return true;
    if (quiet) {
        // Cleared before close(), so that a disconnect caused by closing cannot make the
        // disconnected handler end the start-up.
        progressFailureShown_ = false;
        progress_->close();
        return true;
    }
    return progress_->ensureWindow(version);
}

int32_t UpgradeCoordinator::startPreparation(const UpgradeCheckInfo& candidate, const UpgradeExecutionRequest& request,
                                             bool takeOver) {
    // A download nobody waits for (a periodic or start-up check) runs
    // without a window and leaves a running one alone.
    if (!takeOver && preparation_->isExecutionRunning()) return 0;
    // Stored after the check above, so a refused background download does not replace the request
    // of the one that is running.
    currentRequest_ = request;
    // Only takeOver=true with quiet=false asks for a window; the other three combinations close
    // one that is open. If a wanted window cannot be had, nothing is downloaded and the result is
    // 0.
    if (!bringUpProgressWindow(candidate.version, request.quiet || !takeOver)) return 0;
    const int32_t started = preparation_->startPreparation(candidate, takeOver, request.quiet);
    // What the window showed of an earlier download no longer tells the user.
    if (started == 1) progressFailureShown_ = false;
    if (started == 1 && progress_ && progress_->isConnected()) {
        const auto path = packagePathForUrl(candidate.url, options_.preparation.directory);
        progress_->send("downloading\n");
        // Repeats the latest progress line, so a window that joins a running download need not
        // wait for the next one.
        progress_->send(QByteArray::fromStdString(preparation_->lastDownloadLine()));
        progress_->send(packageInfoLine(candidate, QString::fromStdString(path.string())));
    }
    return started;
}

void UpgradeCoordinator::onPreparationFinished(bool success) {
    // Set before the presenter hears of the result, because showUpgradeFailure reads it and may be
    // called in response. It becomes true only if the download failed, a progress link exists and
    // send() succeeded.
    progressFailureShown_ = !success && progress_ && progress_->send("failed-download\n");
    if (const auto& package = preparation_->currentPackage()) presenter_->onPreparationFinished(*package, success);
}

bool UpgradeCoordinator::startInstallation(const UpgradeCheckInfo& candidate, const UpgradeExecutionRequest& request) {
    currentRequest_ = request;
    // What the user started by hand hands over to the installer: the main
    // window goes away and, once the service has the request, the program
    // leaves the start-up (the installer restarts it).
    const bool handOver =
        !request.quiet &&
        (request.source == UpgradeRequestSource::Manual ||
         (request.source == UpgradeRequestSource::Automatic && request.clickSource == "manual_start_ready_version"));
    if (handOver && mainWindow_) mainWindow_->hide();
    // The service is asked only once the window question is settled: a wanted window that cannot
    // be had counts as a refusal and brings the main window back.
    const bool accepted =
        bringUpProgressWindow(candidate.version, request.quiet) && requestInstallation(candidate, request);
    if (!accepted && handOver && mainWindow_) {
        mainWindow_->show();
        mainWindow_->raise();
        mainWindow_->activateWindow();
    }
    // Posted so that the presenter first gets the return value of this call and handles the event
    // afterwards.
    if (accepted && handOver) QTimer::singleShot(0, this, [this] { presenter_->onExecutionEvent(1, false); });
    return accepted;
}

bool UpgradeCoordinator::requestInstallation(const UpgradeCheckInfo& candidate,
                                             const UpgradeExecutionRequest& request) {
    // Taken before the request goes out, so the record names the controller connected at that
    // moment.
    const LastControllerRecord controller = connectedController();
    const bool windowed = !request.quiet && progress_ && progress_->isConnected();
    // The window's id becomes the task id, which lets the window find the result of this task.
    // Without a window the id passed is empty.
    const std::string taskId = windowed ? progress_->progressId().toStdString() : std::string();
    const bool accepted =
        installation_->startInstallation(candidate, installSource(request.source), request.quiet, controller, taskId);
    if (accepted) {
        LastControllerRecord pending = controller;
        // Read back from the installation because the id passed in may have been empty. With no
        // controller the record stays wholly empty, task id included.
        if (!pending.deviceId.empty()) pending.taskId = installation_->taskId();
        reports_->setPendingController(pending);
    }
    if (progress_ && progress_->isConnected()) {
        if (accepted) {
            const auto path = packagePathForUrl(candidate.url, options_.preparation.directory);
            progress_->send(packageInfoLine(candidate, QString::fromStdString(path.string())));
            progress_->finishWithOk();
        } else {
            progress_->send("ERROR\n");
        }
    }
    return accepted;
}

bool UpgradeCoordinator::isAutomaticInstallAllowed(const std::string& version) {
    return installation_->isAutomaticInstallAllowed(version);
}

void UpgradeCoordinator::announceReadyVersion(const std::string& version) {
    // The argument may be readyVersion_ itself, as in setMainWindow; assigning a string to itself
    // leaves it unchanged.
    readyVersion_ = version;
    if (readyVersion_.empty()) {
        Q_EMIT upgradeHidden();
    } else {
        Q_EMIT upgradeReady(QString::fromStdString(readyVersion_));
    }
}

bool UpgradeCoordinator::confirmInstall(const std::string& version) {
    return dialogs_->confirmInstall(mainWindow_.data(), version);
}

void UpgradeCoordinator::showStartupUpgradePrompt(const UpgradePromptViewData& data) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QSplashScreen*>(widget)) widget->hide();
    }
    // The answer may come long after this call, so the callback checks that the coordinator still
    // exists.
    QPointer<UpgradeCoordinator> self(this);
    dialogs_->showStartupPrompt(data, [self](bool accepted) {
        if (self) self->presenter_->onStartupPromptAnswered(accepted);
    });
}

void UpgradeCoordinator::finishStartup(bool proceed) { Q_EMIT startupFinished(proceed); }

void UpgradeCoordinator::showUpgradeFailure(bool atStartup) {
    // The open window already tells of the failure, so no dialog is added. At start-up, the
    // window's retry or its closing then decides how things go on.
    if (progressFailureShown_ && progress_ && progress_->isConnected()) return;
    if (!atStartup) {
        // A pending local task reports through the local result instead.
        if (reports_->hasPendingLocalResult()) return;
        const auto& package = preparation_->currentPackage();
        if (shouldPromptUpgrade(false, package ? package->updatePromptType : std::string())) {
            dialogs_->showResultCard(false, {}, {});
        }
        return;
    }
    if (dialogs_->askRetryAfterStartupFailure()) {
        // Lets the call that reported the failure unwind before a new install request begins.
        QTimer::singleShot(0, this, [this] { presenter_->requestInstall(true, {}); });
    } else {
        Q_EMIT startupFinished(false);
    }
}

IdleConditions UpgradeCoordinator::idleConditions() {
    IdleConditions conditions;
    conditions.controlled = isControlled();
    conditions.backgroundOk = true;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Qt still reports a minimised window as visible, so both tests are needed. One window on
        // show is enough to make the background busy.
        if (widget->isVisible() && !widget->isMinimized()) {
            conditions.backgroundOk = false;
            break;
        }
    }
    conditions.inputIdleSeconds = inputIdleSeconds();
    conditions.lowBattery = isBatteryLow(options_.powerSupplyRoot);
    return conditions;
}

int64_t UpgradeCoordinator::inputIdleSeconds() { return readInputIdleSeconds(options_.gdbusProgram); }

// Nothing is checked here: a callback is told true before this returns, and an empty one is
// ignored.
void UpgradeCoordinator::runPreflight(const std::string&, std::function<void(bool)> done) {
    if (done) done(true);
}

bool UpgradeCoordinator::isControlled() const {
    model::ModelContext* models = modelContext();
    if (const auto incoming = models ? models->homeControlledSessionModel() : nullptr) return incoming->isConnected();
    // An unknown state counts as controlled. Until the first answer, installReadyVersion for an
    // unprepared version therefore takes the quiet remote path.
    return controlled_.value_or(true);
}

LastControllerRecord UpgradeCoordinator::connectedController() {
    model::ModelContext* models = modelContext();
    const auto incoming = models ? models->homeControlledSessionModel() : nullptr;
    if (!incoming || !incoming->session()) return {};
    // The task id is left empty; requestInstallation fills it in once the service has accepted.
    return {incoming->session()->deviceId, incoming->session()->platform, {}};
}

void UpgradeCoordinator::onReleaseUpdate(const push::ReleaseUpdateEvent& event) {
    presenter_->onReleaseTrigger(event.extra);
}

void UpgradeCoordinator::onRoomCreated() { reports_->onRoomCreated(); }

void UpgradeCoordinator::onConnectionClosed() { reports_->onConnectionClosed(); }

void UpgradeCoordinator::onControlledState(const bool& controlled) {
    ORVO_LOG_INFO(kTag) << "upgrade_startup_controlled_state controlled=" << controlled;
    // Stored before the presenter is told, so that idleConditions, if asked during that call, can
    // already fall back on the new answer.
    controlled_ = controlled;
    presenter_->onControlledStateResponse(controlled);
}

}  // namespace client_core::upgrade
