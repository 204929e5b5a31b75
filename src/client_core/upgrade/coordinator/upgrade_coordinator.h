#pragma once

// The GUI side of the self-upgrade. Owns the online check model and the
// upgrade presenter and is the presenter's flow host: runs the "Upgrade"
// program to prepare packages, hands prepared packages to the root service,
// follows the installation's result files, reports the results to the user
// and to the controller that was connected, shows the flow's dialogs and
// measures whether the machine is idle. Follows the release-update pushes
// and the server connection's controlled-state, room-created and closed
// events. The application creates one at start-up, after the client core's
// models, and calls startStartupFlow once.
//
// Threading: GUI thread only (Qt event loop, client core main thread, where
// the push model and the IPC proxy publish).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "client_core/upgrade/coordinator/progress_window_link.h"
#include "client_core/upgrade/coordinator/upgrade_dialogs.h"
#include "client_core/upgrade/model/installation_request.h"
#include "client_core/upgrade/model/package_preparation.h"
#include "client_core/upgrade/model/upgrade_check_model.h"
#include "client_core/upgrade/model/upgrade_flow_host.h"
#include "client_core/upgrade/model/upgrade_result_reports.h"
#include "client_core/upgrade/presenter/upgrade_presenter.h"

class QWidget;

namespace client_core::push {
class PushModel;
struct ReleaseUpdateEvent;
}  // namespace client_core::push

namespace client_core::upgrade {

class UpgradeCoordinator : public QObject, public IUpgradeFlowHost {
    Q_OBJECT

public:
    struct Options {
        std::string runningVersion;
        bool onlineChecks = true;
        PackagePreparation::Options preparation;
        InstallationRequest::Options installation;
        std::string gdbusProgram = "/usr/bin/gdbus";
        // Starts the progress window's unit; empty: no progress window.
        std::string systemctlProgram = "/bin/systemctl";
        std::filesystem::path powerSupplyRoot = "/sys/class/power_supply";
        // The user interface's dialogs; without them every question is
        // declined and nothing is shown (logged once per question).
        std::unique_ptr<IUpgradeDialogs> dialogs;
        bool idleUpgrade = true;
    };
    static Options defaultOptions();

    explicit UpgradeCoordinator(Options options = defaultOptions());
    ~UpgradeCoordinator() override;

    void setMainWindow(QWidget* window);
    void requestUpdateCheck(UpgradeCheckModel::Callback callback);
    void installReadyVersion(const std::string& version, bool quiet);
    void installNow();
    void startStartupFlow(bool autoRun);
    bool isStartupCompleted() const { return presenter_->isStartupCompleted(); }
    bool isMainWindowDeferred() const { return presenter_->isMainWindowDeferred(); }
    UpgradePresenter& presenter() { return *presenter_; }
    // The result file of the last installation request.
    const std::filesystem::path& taskResultPath() const { return installation_->taskResultPath(); }
    UpgradeResultReports& resultReports() { return *reports_; }

    // IUpgradeFlowHost
    std::optional<UpgradeCheckInfo> findPreparedPackage(const std::string& version) override;
    std::optional<UpgradeCheckInfo> findNewestPreparedPackage() override;
    bool isExecutionRunning() override;
    int32_t startPreparation(const UpgradeCheckInfo& candidate, const UpgradeExecutionRequest& request,
                             bool takeOver) override;
    bool startInstallation(const UpgradeCheckInfo& candidate, const UpgradeExecutionRequest& request) override;
    bool isAutomaticInstallAllowed(const std::string& version) override;
    bool isRemoteInstallReady() override { return true; }
    bool endsStartupOnHandover() override { return true; }
    int32_t readyNoticeDelayMs() override { return 0; }
    void announceReadyVersion(const std::string& version) override;
    bool confirmInstall(const std::string& version) override;
    void showStartupUpgradePrompt(const UpgradePromptViewData& data) override;
    void finishStartup(bool proceed) override;
    void showUpgradeFailure(bool atStartup) override;
    IdleConditions idleConditions() override;
    int64_t inputIdleSeconds() override;
    void runPreflight(const std::string& version, std::function<void(bool)> done) override;
    void cancelPreflight() override {}

Q_SIGNALS:
    void startupFinished(bool allowed);
    void upgradeReady(QString version);
    void upgradeHidden();

private:
    void subscribe();
    void unsubscribe();
    void onControlledState(const bool& controlled);
    void onReleaseUpdate(const push::ReleaseUpdateEvent& event);
    void onRoomCreated();
    void onConnectionClosed();
    // The request to the service, its records and the progress window's part.
    bool requestInstallation(const UpgradeCheckInfo& candidate, const UpgradeExecutionRequest& request);
    // Whether a remote controller is connected: the incoming-session model
    // when there is one, else the server's last answer (controlled until one
    // arrives).
    bool isControlled() const;
    // The controller connected to this machine now (empty record when none).
    static LastControllerRecord connectedController();
    void onPreparationFinished(bool success);
    // False when a window was wanted (not quiet) and none could be had.
    bool bringUpProgressWindow(const std::string& version, bool quiet);

    Options options_;
    QPointer<QWidget> mainWindow_;
    std::unique_ptr<IUpgradeDialogs> dialogs_;
    std::unique_ptr<UpgradeCheckModel> checkModel_;
    std::unique_ptr<UpgradePresenter> presenter_;
    std::unique_ptr<PackagePreparation> preparation_;
    std::unique_ptr<InstallationRequest> installation_;
    std::unique_ptr<ProgressWindowLink> progress_;
    std::unique_ptr<UpgradeResultReports> reports_;
    std::weak_ptr<push::PushModel> pushModel_;
    // The window, not the coordinator, tells the user of this failure.
    bool progressFailureShown_ = false;
    UpgradeExecutionRequest currentRequest_;
    std::string readyVersion_;
    std::optional<bool> controlled_;  // the server's last answer
    QTimer checkTimer_;
};

}  // namespace client_core::upgrade
