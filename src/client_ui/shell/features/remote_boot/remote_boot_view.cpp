/*
 * Passes calls both ways between the wizard's pages and its presenter: page signals become
 * presenter calls, and the presenter's view calls become page updates or signals to the modal
 * frame. The check page is made once and lives as long as the view. The result page is made anew
 * each time it is shown, so QR code calls that come while there is none are dropped.
 */
#include "client_ui/shell/features/remote_boot/remote_boot_view.h"

#include <QProcess>
#include <QTimer>
#include <tuple>

#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/remote_boot/check_page_widget.h"
#include "client_ui/shell/features/remote_boot/check_result_page.h"
#include "client_ui/uikit/boxes/message_boxes.h"
#include "utils/log/log_line.h"
#include "utils/string/string_utils.h"

namespace client_ui::remote_boot {
namespace {

using client_core::remote_boot::RemoteBootSetupModel;
using client_core::remote_boot::RemoteBootSetupPresenter;

constexpr const char* kTag = "Client.Settings";
constexpr int kQrRequestDelayMs = 100;

// Null without a client core; the callers then fall back to an empty name or a null device model.
client_core::model::ModelContext* modelContext() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core ? core->modelContext() : nullptr;
}

// The account text of the result page: the signed-in user's display name.
std::function<std::string()> createAction() {
    // The models are looked up at each call, not when the wizard opens. A missing login model or a
    // failed conversion gives an empty name.
    return [] {
        client_core::model::ModelContext* models = modelContext();
        std::shared_ptr<LoginModel> login = models ? models->loginModel() : nullptr;
        std::string name;
        if (!login || !utils::string::wideToUtf8(login->displayName(), name)) return std::string();
        return name;
    };
}

}  // namespace

RemoteBootView::RemoteBootView(QWidget* parent) : ui_kit::ModalContentBase(parent) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setFixedSize(640, 392);
    networkSettingsPrograms_ = {{QStringLiteral("/usr/bin/nm-connection-editor")},
                                {QStringLiteral("/usr/bin/gnome-control-center"), QStringLiteral("network")}};
    initPresenter();
    checkPage_ = new CheckPageWidget(this);
    checkPage_->move(0, 0);
    // Queued, so the page's emit has returned before the wizard acts: Next closes the very page
    // that sent the signal.
    connect(checkPage_, &CheckPageWidget::sigReferTutorial, this, &RemoteBootView::onReferTutorial,
            Qt::QueuedConnection);
    connect(checkPage_, &CheckPageWidget::sigNextBtnClicked, this, &RemoteBootView::onNextBtnClicked,
            Qt::QueuedConnection);
    connect(checkPage_, &CheckPageWidget::sigReTestBtnClicked, this, [this] {
        if (presenter_) presenter_->retest();
    });
    connect(checkPage_, &CheckPageWidget::sigOneClickAutoActivate, this, [this] {
        if (presenter_) presenter_->autoEnable();
    });
    // Started last: showChecking and showCheckResult use checkPage_ without a null test, so the
    // page must exist before the presenter calls back.
    if (presenter_) presenter_->start();
}

RemoteBootView::~RemoteBootView() {
    // The presenter got this view as a raw pointer, so it is detached and destroyed while the view
    // is still whole and its pages, deleted later by the base class, still exist.
    if (presenter_) presenter_->clearView();
    presenter_.reset();
}

CheckResultPage* RemoteBootView::resultPage() const { return resultPage_.data(); }

void RemoteBootView::initPresenter() {
    client_core::model::ModelContext* models = modelContext();
    presenter_ = std::make_unique<RemoteBootSetupPresenter>(std::make_unique<RemoteBootSetupModel>(),
                                                            models ? models->myDeviceModel() : nullptr, createAction());
    presenter_->setView(this);
}

void RemoteBootView::showChecking(bool pageLoadingVisible) { checkPage_->showChecking(pageLoadingVisible); }

void RemoteBootView::showCheckResult(const client_core::remote_boot::RemoteBootCheckResult& result) {
    checkPage_->showCheckResult(result);
}

void RemoteBootView::showTutorial(int32_t) { openSystemNetworkSettings(); }

void RemoteBootView::openSystemNetworkSettings() {
    bool started = false;
    for (const QStringList& program : networkSettingsPrograms_) {
        if (program.isEmpty()) continue;
        // The first string is the program and the rest its arguments: the second default entry
        // runs gnome-control-center with "network". The first program that starts ends the search.
        if (QProcess::startDetached(program.first(), program.mid(1))) {
            started = true;
            break;
        }
    }
    if (!started) {
        ORVO_LOG_WARN(kTag) << "remote_boot_network_settings result=failed reason=no_program_started";
        auto* box = new ui_kit::ErrorMessageBox();
        connect(box, &ui_kit::ErrorMessageBox::sigCloseWindow, this, [this] { ui_kit::closeBoxInModalFrame(this); });
        ui_kit::showBoxInModalFrame(this, box, false, 0);
    }
    // The settings may have been changed there: check again.
    if (presenter_) presenter_->userGuideCloseFinished();
}

void RemoteBootView::showCheckPage() {
    // Neither page paints a background: the result page must not show through.
    if (resultPage_) resultPage_->hide();
    checkPage_->show();
    checkPage_->raise();
}

void RemoteBootView::showResultPage(const std::string& displayName) {
    // Deleted at once rather than hidden, so the old page's expiry timer goes with it and one
    // result page remains. On the first call the pointer is null and the delete does nothing.
    delete resultPage_.data();
    resultPage_ = new CheckResultPage(this);
    connect(resultPage_, &CheckResultPage::sigRetryRequested, this, &RemoteBootView::onQrRetryRequested);
    connect(resultPage_, &CheckResultPage::sigQrCodeExpired, this, &RemoteBootView::onQrExpired);
    checkPage_->close();
    resultPage_->setContent(QString::fromStdString(displayName));
    resultPage_->slideIn();
    // With the view as context object, the call is dropped if the wizard is destroyed within the
    // delay.
    QTimer::singleShot(kQrRequestDelayMs, this, [this] {
        if (presenter_) presenter_->requestQrCode();
    });
}

void RemoteBootView::showQrCodeLoading() {
    if (resultPage_) resultPage_->showQrCodeLoading();
}

void RemoteBootView::showQrCode(const std::string& link) {
    if (resultPage_) resultPage_->showQrCode(QString::fromStdString(link));
}

void RemoteBootView::showQrCodeUnavailable(int32_t reason) {
    // Reason 1 shows the code as expired, any other value as failed to load.
    if (resultPage_) resultPage_->showQrCodeError(reason == 1);
}

void RemoteBootView::setBackButtonVisible(bool visible) { Q_EMIT sigBackBtnVisible(visible); }

void RemoteBootView::closeWizard() { Q_EMIT sigCloseWindow(); }

void RemoteBootView::finishWizard() { Q_EMIT sigCloseWindow(); }

bool RemoteBootView::needsCloseConfirmation() const {
    if (!presenter_) return needsConfirmation_;
    // Both answers are stored because closeConfirmationTexts reads remoteBootAllowed_ afterwards:
    // this must be called first, or the text follows an older answer.
    std::tie(needsConfirmation_, remoteBootAllowed_) = presenter_->quitConfirmationState();
    return needsConfirmation_;
}

void RemoteBootView::onBackRequested() { Q_EMIT sigBackBtnVisible(false); }

void RemoteBootView::onCloseConfirmed() {
    if (presenter_) presenter_->exitAssist();
}

void RemoteBootView::closeConfirmationTexts(QString& title, QString& content, QString& confirmText) {
    title = ui_text::kQuitSetting;
    content = remoteBootAllowed_ ? QString() : ui_text::kExitingWillKeepAllowRemoteBootOff;
    confirmText = ui_text::kConfirm5;
}

void RemoteBootView::onReferTutorial(int index) {
    if (presenter_) presenter_->referTutorial(index);
}

void RemoteBootView::onNextBtnClicked() {
    if (presenter_) presenter_->nextStep();
}

void RemoteBootView::onQrRetryRequested() {
    if (presenter_) presenter_->requestQrCode();
}

void RemoteBootView::onQrExpired() {
    if (presenter_) presenter_->qrCodeExpired();
}

}  // namespace client_ui::remote_boot
