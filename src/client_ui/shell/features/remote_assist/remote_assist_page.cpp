#include "client_ui/shell/features/remote_assist/remote_assist_page.h"

#include <QDateTime>
#include <QVBoxLayout>

#include "client_core/homepage/remote_assist/presenter/remote_assist_presenter.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/all_device/main_window_delegate.h"
#include "client_ui/shell/features/remote_assist/custom_verify_code_msg_box.h"
#include "client_ui/shell/features/remote_assist/device_id_format.h"
#include "client_ui/shell/features/remote_assist/home_window_boxes.h"
#include "client_ui/shell/features/remote_assist/login_required_box.h"
#include "client_ui/shell/features/remote_assist/password_input_widget.h"
#include "client_ui/shell/features/remote_assist/remote_assist_content.h"
#include "client_ui/shell/features/remote_assist/remote_assist_waiting_widget.h"
#include "client_ui/uikit/controls/scroll_widgets.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "shared/business/environment/environment.h"
#include "utils/log/log_line.h"

namespace client_ui::remote_assist {
namespace {

namespace core = client_core::remote_assist;

constexpr const char* kTag = "Client.Assist";
constexpr int kToastSuccess = 1;
constexpr int kToastFailure = 3;

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

bool guideAllowed() {
    if (shared::environment::getSoftwareVersionType() == 1) {
        ORVO_LOG_INFO(kTag) << "Ops product, disable show guide.";
        return false;
    }
    return !shared::environment::isOpsChannel(shared::environment::getLastInstallChannel());
}

void toast(const QString& message, int kind) {
    if (home::IMainWindowDelegate* home = home::mainWindowDelegate()) home->showToast(message, kind);
}

}  // namespace

RemoteAssistPage::RemoteAssistPage(QWidget* parent, core::IRemoteAssistWindowHost* windowHost)
    : RemoteAssistPage(parent,
                       std::make_unique<core::RemoteAssistPresenter>(core::RemoteAssistPresenterOptions{true, true})) {
    if (presenter_) presenter_->setWindowHost(windowHost);
}

RemoteAssistPage::RemoteAssistPage(QWidget* parent, std::unique_ptr<core::RemoteAssistPresenter> presenter)
    : home::ContentBaseView(home::kRemoteAssistContent, parent), presenter_(std::move(presenter)) {
    setObjectName(QStringLiteral("RemoteAssistPage"));
    if (presenter_) presenter_->setView(this);
    buildLayout();
    if (presenter_) presenter_->onPageShown({guideAllowed(), false, false});
    connectContent();
    ORVO_LOG_INFO(kTag) << "refreshHistory";
    if (presenter_) presenter_->refreshHistory();
}

RemoteAssistPage::~RemoteAssistPage() {
    if (presenter_) presenter_->shutdown();
    if (content_ != nullptr) content_->clearCurrentPartner();
    presenter_.reset();
}

void RemoteAssistPage::buildLayout() {
    setFixedSize(680, 632);
    auto* header = new QWidget(this);
    header->setFixedSize(680, 56);
    header->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* title = new ui_kit::ThemedLabel(header);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setGeometry(40, 20, 600, 36);
    title->setTextColor(client::theme::kTextBlackAlpha230);
    title->setTextPixelSize(24);
    title->setFontWeight(700);
    title->setText(ui_text::kRemoteAssistance);
    auto* scroll = new ui_kit::VerticalScrollArea(false, this);
    scroll->setFixedSize(680, 560);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    content_ = new RemoteAssistContent(scroll);
    scroll->setWidget(content_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addSpacing(16);
    layout->addWidget(scroll);
}

void RemoteAssistPage::connectContent() {
    connect(content_, &RemoteAssistContent::sigInputSubmitRequested, this, &RemoteAssistPage::onInputSubmitRequested);
    connect(content_, &RemoteAssistContent::sigEnableRemoteAssistRequested, this,
            &RemoteAssistPage::onEnableRemoteAssistRequested);
    connect(content_, &RemoteAssistContent::sigRefreshCodeFrequencyRequested, this,
            &RemoteAssistPage::onRefreshCodeFrequencyRequested);
    connect(content_, &RemoteAssistContent::sigVerifyCodeTypeRequested, this,
            &RemoteAssistPage::onVerifyCodeTypeRequested);
    connect(content_, &RemoteAssistContent::sigShareRequested, this, &RemoteAssistPage::onShareRequested);
    connect(content_, &RemoteAssistContent::sigRemoteAssistIdInputChanged, this,
            &RemoteAssistPage::onRemoteAssistIdInputChanged);
    connect(content_, &RemoteAssistContent::sigHistoryStartRemoteAssistRequested, this,
            &RemoteAssistPage::onHistoryStartRemoteAssistRequested);
    connect(content_, &RemoteAssistContent::sigSmartClipboardInspectionRequested, this,
            &RemoteAssistPage::onSmartClipboardInspectionRequested);
    connect(content_, &RemoteAssistContent::sigSmartPasteReplaceRequested, this,
            &RemoteAssistPage::onSmartPasteReplaceRequested);
    connect(content_, &RemoteAssistContent::sigSmartPasteDisableRequested, this,
            &RemoteAssistPage::onSmartPasteDisableRequested);
    connect(content_, &RemoteAssistContent::sigClearHistoryRequested, this, &RemoteAssistPage::onClearHistoryRequested);
    connect(content_, &RemoteAssistContent::sigDeleteHistoryItemRequested, this,
            &RemoteAssistPage::onDeleteHistoryItemRequested);
    connect(content_, &RemoteAssistContent::sigFavoriteHistoryItemRequested, this,
            &RemoteAssistPage::onFavoriteHistoryItemRequested);
    connect(content_, &RemoteAssistContent::sigUnfavoriteHistoryItemRequested, this,
            &RemoteAssistPage::onUnfavoriteHistoryItemRequested);
    connect(content_, &RemoteAssistContent::sigRemoteAssistGuideShown, this,
            &RemoteAssistPage::onRemoteAssistGuideShown);
    connect(content_, &RemoteAssistContent::sigRemoteAssistGuideStepChanged, this,
            &RemoteAssistPage::onRemoteAssistGuideStepChanged);
}

PasswordInputWidget* RemoteAssistPage::passwordPrompt() const { return passwordPrompt_.data(); }

bool RemoteAssistPage::applyStartRequest(const QString& id, const QString& code, bool controlledLogin) {
    if (!presenter_) return false;
    return presenter_->applyStartRequest(
        {true, content_->isConnectLoading(), id.toStdString(), code.toStdString(), controlledLogin});
}

void RemoteAssistPage::closeContent() {
    if (presenter_) presenter_->onPageClosed();
    home::ContentBaseView::closeContent();
}

// --- content requests -------------------------------------------------------

void RemoteAssistPage::onInputSubmitRequested(const QString& id, const QString& code, bool web_assist) {
    if (presenter_) presenter_->onInputSubmitRequested({id.toStdString(), code.toStdString(), web_assist ? 1 : 0});
}

void RemoteAssistPage::onEnableRemoteAssistRequested(bool enable) {
    if (presenter_) presenter_->onEnableRemoteAssistRequested(enable);
}

void RemoteAssistPage::onRefreshCodeFrequencyRequested(core::RemoteAssistRefreshType refresh_type) {
    if (presenter_) presenter_->onRefreshCodeFrequencyRequested(refresh_type);
}

void RemoteAssistPage::onVerifyCodeTypeRequested(core::RemoteAssistVerifyCodeType verify_type,
                                                 bool modify_custom_code) {
    if (presenter_) presenter_->onVerifyCodeTypeRequested({verify_type, modify_custom_code});
}

void RemoteAssistPage::onShareRequested() {
    if (presenter_) presenter_->onShareRequested();
}

void RemoteAssistPage::onRemoteAssistIdInputChanged(const QString& id) {
    if (presenter_) presenter_->onRemoteAssistIdInputChanged(id.toStdString());
}

void RemoteAssistPage::onHistoryStartRemoteAssistRequested(const QString& id, const QString& code,
                                                           const QString& publisher_device_id) {
    if (presenter_) {
        presenter_->onHistoryStartRemoteAssistRequested(
            {id.toStdString(), code.toStdString(), publisher_device_id.toStdString()});
    }
}

void RemoteAssistPage::onSmartClipboardInspectionRequested() {
    if (presenter_) presenter_->onSmartClipboardInspectionRequested();
}

void RemoteAssistPage::onSmartPasteReplaceRequested() {
    if (presenter_) presenter_->onSmartPasteReplaceRequested();
}

void RemoteAssistPage::onSmartPasteDisableRequested() {
    if (presenter_) presenter_->onSmartPasteDisableRequested();
}

void RemoteAssistPage::onClearHistoryRequested() {
    if (presenter_) presenter_->onClearHistoryRequested();
}

void RemoteAssistPage::onDeleteHistoryItemRequested(const QString& publisher_device_id) {
    if (presenter_) presenter_->onDeleteHistoryItemRequested(publisher_device_id.toStdString());
}

void RemoteAssistPage::onFavoriteHistoryItemRequested(const QString& id, const QString& publisher_device_id,
                                                      const QString& name) {
    if (presenter_) {
        presenter_->onFavoriteHistoryItemRequested(
            {id.toStdString(), publisher_device_id.toStdString(), std::string(), name.toStdString(), false});
    }
}

void RemoteAssistPage::onUnfavoriteHistoryItemRequested(const QString& id, const QString& publisher_device_id) {
    if (presenter_) {
        presenter_->onUnfavoriteHistoryItemRequested(
            {id.toStdString(), publisher_device_id.toStdString(), std::string(), std::string(), false});
    }
}

void RemoteAssistPage::onRemoteAssistGuideShown() {
    if (presenter_) presenter_->onRemoteAssistGuideShown();
}

void RemoteAssistPage::onRemoteAssistGuideStepChanged(int step) {
    if (presenter_) presenter_->onRemoteAssistGuideStepChanged(step);
}

void RemoteAssistPage::onStartRemoteAssistRequested(const QString& id, const QString& code, bool web_assist) {
    const core::RemoteAssistStartRequest request{id.toStdString(), code.toStdString(), web_assist ? 1 : 0, 0,
                                                 QDateTime::currentSecsSinceEpoch()};
    if (!presenter_) return;
    const core::RemoteAssistStartOutcome outcome = presenter_->onStartRemoteAssistRequested(request);
    if (outcome.expired) {
        ORVO_LOG_WARN(kTag) << "remote_assist_authorize result=skipped reason=request_timeout";
    } else if (outcome.missingId) {
        ORVO_LOG_WARN(kTag) << "remote_assist_connect result=blocked reason=invalid_credentials has_id="
                            << (id.isEmpty() ? 0 : 1) << " has_code=" << (code.isEmpty() ? 0 : 1);
    }
}

// --- prompts ----------------------------------------------------------------

void RemoteAssistPage::showPasswordPrompt(const core::RemoteAssistPasswordPromptData& data) {
    if (passwordPrompt_) {
        ORVO_LOG_WARN(kTag) << "remote_assist_password_prompt result=replaced reason=already_open";
        passwordPrompt_->closeWindow();
    }
    auto* prompt = new PasswordInputWidget(this);
    passwordPrompt_ = prompt;
    connect(prompt, &PasswordInputWidget::sigInputedText, this, &RemoteAssistPage::onRecvInputedText,
            Qt::QueuedConnection);
    connect(prompt, &PasswordInputWidget::sigCancelClicked, this, &RemoteAssistPage::onCancelInputPassword,
            Qt::QueuedConnection);
    prompt->init(text(data.deviceId), text(data.text));
    if (data.showError) prompt->showPasswordError();
    ui_kit::GlobalMessageFrame* frame = showInHomeWindow(prompt, 80);
    if (frame == nullptr) return;
    ORVO_LOG_INFO(kTag) << "remote_assist_password_prompt result=shown error=" << (data.showError ? 1 : 0);
    frame->setKeyCloseBlocked(true);
    connect(prompt, &PasswordInputWidget::sigCloseWindow, frame, &QWidget::close);
}

void RemoteAssistPage::onRecvInputedText(const QString& controlled_id, const QString& code) {
    ORVO_LOG_INFO(kTag) << "remote_assist_password result=submitted";
    if (presenter_) presenter_->onRecvInputedText({controlled_id.toStdString(), code.toStdString()});
}

void RemoteAssistPage::onCancelInputPassword() {
    ORVO_LOG_INFO(kTag) << "remote_assist_password result=cancelled";
    if (presenter_) presenter_->onCancelInputPassword();
}

void RemoteAssistPage::showPasswordError() {
    ORVO_LOG_INFO(kTag) << "remote_assist_password_error result=" << (passwordPrompt_ ? "shown" : "no_prompt");
    if (passwordPrompt_) passwordPrompt_->showPasswordError();
}

void RemoteAssistPage::closePasswordPrompt() {
    if (passwordPrompt_) passwordPrompt_->closeWindow();
}

void RemoteAssistPage::showWaitingPrompt(const std::string& partnerId) {
    if (waitingBox_) {
        ORVO_LOG_WARN(kTag) << "remote_assist_waiting_prompt result=replaced reason=already_open";
        Q_EMIT waitingBox_->sigCloseWindow();
    }
    auto* box = new RemoteAssistWaitingWidget(text(partnerId), this);
    waitingBox_ = box;
    connect(box, &RemoteAssistWaitingWidget::sigCancelRemoteControl, this, &RemoteAssistPage::onCancelRemoteControl,
            Qt::QueuedConnection);
    ui_kit::GlobalMessageFrame* frame = showInHomeWindow(box, 80);
    if (frame == nullptr) return;
    frame->setKeyCloseBlocked(true);
    connect(box, &RemoteAssistWaitingWidget::sigCloseWindow, frame, &QWidget::close);
    ORVO_LOG_INFO(kTag) << "remote_assist_waiting_prompt result=shown";
}

void RemoteAssistPage::onCancelRemoteControl(const QString& controlled_id) {
    ORVO_LOG_INFO(kTag) << "remote_assist_waiting result=cancelled";
    if (waitingBox_) Q_EMIT waitingBox_->sigCloseWindow();
    if (presenter_) presenter_->onCancelRemoteControl(controlled_id.toStdString());
}

void RemoteAssistPage::closePrompts() {
    closePasswordPrompt();
    if (waitingBox_) Q_EMIT waitingBox_->sigCloseWindow();
}

RemoteAssistWaitingWidget* RemoteAssistPage::waitingBox() const { return waitingBox_.data(); }

void RemoteAssistPage::showConnectError(const core::RemoteAssistConnectErrorData& error) {
    QString title;
    QString content;
    if (error.kind == 1) {
        title = ui_text::kRemoteFailed;
        content = ui_text::kDeviceIDIsIncorrectOrDoesNot;
    } else if (error.kind == 2) {
        title = ui_text::kUnableToInitiateRemoteAssistance2;
        content = ui_text::kHost1DeclinedTheRemoteControlRequest.arg(insertGroupSpaces(text(error.deviceId), 3));
    } else {
        const QString message = QString::fromStdWString(error.message);
        title = message.isEmpty() ? ui_text::kUnableToInitiateRemoteAssistance : QString();
        content = message.isEmpty() ? ui_text::kPleaseCheckTheNetworkStatusOrTry : message;
    }
    closePrompts();
    ORVO_LOG_INFO(kTag) << "remote_assist_connect_error result=shown kind=" << error.kind;
    ui_kit::GlobalMessageFrame* frame = showErrorInHomeWindow(title, content);
    if (frame == nullptr) {
        remoteControlFinish();
        return;
    }
    connect(frame, &ui_kit::GlobalMessageFrame::sigWindowDestroyed, this, &RemoteAssistPage::onErrorFrameClose);
}

void RemoteAssistPage::onErrorFrameClose() { remoteControlFinish(); }

void RemoteAssistPage::remoteControlFinish() {
    ORVO_LOG_INFO(kTag) << "remoteControlFinish";
    if (presenter_) presenter_->onRemoteControlFinished();
    if (content_ != nullptr) content_->setConnectLoading(false);
}

void RemoteAssistPage::showRemoteAssistStartLoginRequired(const core::RemoteAssistStartRequest& request) {
    QPointer<RemoteAssistPage> self(this);
    LoginRequiredOptions options{ui_text::kSignInToUseRemoteAssistance, ui_text::kSignInToControlOtherDevicesUsing,
                                 ui_text::kLogIn, QStringLiteral("assistance"), [self, request] {
                                     if (self) self->continueStartAfterSignIn(request);
                                 }};
    showLoginRequiredBox(options, this);
}

void RemoteAssistPage::continueStartAfterSignIn(const core::RemoteAssistStartRequest& request) {
    if (!presenter_) return;
    core::RemoteAssistStartRequest again = request;
    again.elapsedSeconds = QDateTime::currentSecsSinceEpoch() - request.requestedAt;
    const core::RemoteAssistStartOutcome outcome = presenter_->continueStartRequest(again);
    if (outcome.expired) {
        ORVO_LOG_WARN(kTag) << "remote_assist_authorize result=skipped reason=request_timeout";
    } else if (outcome.missingId) {
        ORVO_LOG_WARN(kTag) << "remote_assist_authorization result=blocked reason=credentials_unavailable";
    }
}

void RemoteAssistPage::showCustomVerifyCodeDialog(const core::RemoteAssistCustomCodeDialogData& data) {
    ORVO_LOG_INFO(kTag) << "remote_assist_custom_code_dialog result=shown mode=" << data.mode;
    const QString title = data.mode == 1 ? ui_text::kChangeCustomCode : ui_text::kSetCustomCode;
    auto* box = new CustomVerifyCodeMsgBox(title, data.verifyType, this);
    connect(box, &CustomVerifyCodeMsgBox::sigSetCustomVerifyCode, this, &RemoteAssistPage::onCustomVerifyCodeRequested,
            Qt::QueuedConnection);
    if (data.restoreOnCancel && content_ != nullptr) {
        connect(box, &CustomVerifyCodeMsgBox::sigCancel, content_, &RemoteAssistContent::refreshVerifyTypeButtonText,
                Qt::QueuedConnection);
    }
    ui_kit::GlobalMessageFrame* frame = showInHomeWindow(box, 80);
    if (frame != nullptr) connect(box, &CustomVerifyCodeMsgBox::sigCloseWindow, frame, &QWidget::close);
}

void RemoteAssistPage::onCustomVerifyCodeRequested(int type, const QString& code) {
    if (type < 0 || type > 2) type = 0;
    if (presenter_) presenter_->onCustomVerifyCodeRequested({type, code.toStdString()});
}

void RemoteAssistPage::showUserGuide(bool notifyShown, int32_t startStep) {
    if (content_ != nullptr) content_->showUserGuide(notifyShown, startStep);
}

// --- forwarded to the content -------------------------------------------------

void RemoteAssistPage::showRemoteAssistSettings(const core::RemoteAssistSettingsViewData& data) {
    if (content_ != nullptr) content_->renderRemoteAssistSettings(data);
}

void RemoteAssistPage::showHistoryList(const std::vector<core::RemoteAssistHistoryItemData>& items) {
    if (content_ != nullptr) content_->renderHistory(items);
}

void RemoteAssistPage::setHistoryLoading(bool loading) {
    if (content_ != nullptr) content_->setHistoryLoading(loading);
}

void RemoteAssistPage::updateHistoryItem(const core::RemoteAssistHistoryItemState& state) {
    if (content_ != nullptr) content_->updateHistoryItem(text(state.id), text(state.publisherDeviceId), state.favorite);
}

void RemoteAssistPage::showFavoriteResult(const core::RemoteAssistFavoriteResult& result) {
    if (result.succeeded) {
        toast(ui_text::kFavoritedSuccessfully, kToastSuccess);
    } else {
        toast(result.ownDevice ? ui_text::kCannotFavoriteThisDevice : ui_text::kFavoriteFailed, kToastFailure);
    }
}

void RemoteAssistPage::showNetworkErrorToast() { toast(ui_text::kNetworkErrorPleaseCheckYourNetworkOr, kToastFailure); }

void RemoteAssistPage::setRemoteAssistSwitch(bool on) {
    if (content_ != nullptr) content_->setRemoteAssistSwitch(on);
}

void RemoteAssistPage::setSettingsEnabled(bool enabled) {
    if (content_ != nullptr) content_->setSettingsEnabled(enabled);
}

void RemoteAssistPage::showServerUnreachable() {
    showErrorInHomeWindow(ui_text::kOperationFailed, ui_text::kCannotConnectToTheServerPleaseCheck);
}

void RemoteAssistPage::showCopiedTip() {
    if (content_ != nullptr) content_->showCopiedTip();
}

void RemoteAssistPage::hideCopiedTip() {
    if (content_ != nullptr) content_->hideCopiedTip();
}

void RemoteAssistPage::copyShareText(const core::RemoteAssistShareTextData& data) {
    if (content_ != nullptr) content_->copyShareText(data);
}

void RemoteAssistPage::showOperationFailed() { showDefaultErrorInHomeWindow(); }

void RemoteAssistPage::setPageAvailability(const core::RemoteAssistPageAvailability& availability) {
    if (content_ != nullptr) content_->setPageAvailability(availability);
}

void RemoteAssistPage::showPartnerDevice(const core::RemoteAssistPartnerData& partner) {
    if (content_ != nullptr) content_->showPartnerDevice(partner);
}

void RemoteAssistPage::showAlreadyConnecting(const std::string&) {
    ORVO_LOG_INFO(kTag) << "remote_assist_connect result=ignored reason=already_connecting";
}

void RemoteAssistPage::startRemoteAssist(const core::RemoteAssistConnectData& data) {
    onStartRemoteAssistRequested(text(data.id), text(data.verifyCode), data.source != 0);
}

void RemoteAssistPage::setConnectLoading(const core::RemoteAssistConnectData&) {
    if (content_ != nullptr) content_->setConnectLoading(true);
}

void RemoteAssistPage::startRemoteAssistFromHistory(const core::RemoteAssistPartnerData& partner) {
    if (content_ != nullptr) content_->setPartnerId(text(partner.id));
    onStartRemoteAssistRequested(text(partner.id), text(partner.verifyCode), false);
}

void RemoteAssistPage::setConnectEnabled(bool enabled) {
    if (content_ != nullptr) content_->setConnectEnabled(enabled);
}

void RemoteAssistPage::setPartnerIdText(const std::string& partnerId, bool highlight) {
    if (content_ != nullptr) content_->setPartnerIdText(text(partnerId), highlight);
}

void RemoteAssistPage::showSmartPasteCard(const core::RemoteAssistSmartPasteCardData& data) {
    if (content_ != nullptr) content_->showSmartPasteCard(data);
}

void RemoteAssistPage::setCurrentPartner(const core::RemoteAssistPartnerData& partner) {
    if (content_ != nullptr) content_->setCurrentPartner(partner);
}

}  // namespace client_ui::remote_assist
