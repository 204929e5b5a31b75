#include "client_core/remote_boot/presenter/remote_boot_setup_presenter.h"

#include "client_core/homepage/my_device/model/my_device_model.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/string/string_utils.h"

namespace client_core::remote_boot {
namespace {

using shared::reporting::ReportFields;

ReportFields nicPage() { return ReportFields().add("page_name", "nic"); }

const char* answerState(const RemoteBootWolSettingSnapshot& a) {
    if (a.wolSupported) {
        return a.allowS5WakeOnLan && a.allowWakeOnMagicPacket && a.allowWakeUpThisDevice ? "support_configured"
                                                                                         : "support_notconfigured";
    }
    return a.cableConnected ? "notsupport" : "notdetected";
}

void reportAnswer(const RemoteBootWolSettingSnapshot& a) {
    shared::reporting::reportFields("click_nic_result",
                                    nicPage()
                                        .add("state_string", answerState(a))
                                        .add("type_string", a.routerSupportWol ? "support" : "notsupport")
                                        .add("content_string", a.routerType)
                                        .add("content2_string", a.routerModel)
                                        .add("content3_string", a.routerName)
                                        .add("content4_string", a.boardManufacturer)
                                        .add("content5_string", a.boardName),
                                    false);
}

}  // namespace

RemoteBootCheckResult makeCheckResult(int32_t type, const RemoteBootWolSettingSnapshot& a) {
    RemoteBootCheckResult result;
    result.type = type;
    if (!a.wolSupported || !a.cableConnected) {
        result.notSupported = true;
        result.retestVisible = result.retestEnabled = true;
        return result;
    }
    const bool settings[] = {a.allowS5WakeOnLan, a.allowWakeOnMagicPacket, a.allowWakeUpThisDevice};
    for (bool on : settings) result.unconfiguredCount += on ? 0 : 1;
    const bool any = result.unconfiguredCount > 0;
    result.retestVisible = result.retestEnabled = any;
    result.nextEnabled = !any;
    const int32_t titleKind = !any ? 2 : (type == 1 ? 3 : 4);
    result.items.push_back({0, 0, titleKind, false, !any, type == 1 && any});
    const int32_t tutorials[] = {3, 1, 2};
    for (int32_t row = 1; row <= 3; ++row) {
        const bool on = settings[row - 1];
        result.items.push_back({row, tutorials[row - 1], 4 + row, false, on, type == 2 && !on});
    }
    return result;
}

RemoteBootSetupPresenter::RemoteBootSetupPresenter(std::unique_ptr<RemoteBootSetupModel> model,
                                                   std::shared_ptr<my_device::MyDeviceModel> myDeviceModel,
                                                   std::function<std::string()> displayNameProvider)
    : model_(std::move(model)),
      myDeviceModel_(std::move(myDeviceModel)),
      displayNameProvider_(std::move(displayNameProvider)) {
    if (!model_) return;
    using P = RemoteBootSetupPresenter;
    model_->wolCheckFinished.connect(
        utils::makeSignalSlot<const RemoteBootWolCheckFinishedEvent>(this, &P::onWolCheckFinished));
    model_->wolEnableFinished.connect(
        utils::makeSignalSlot<const RemoteBootWolEnableFinishedEvent>(this, &P::onWolEnableFinished));
    model_->qrCodeLinkFinished.connect(
        utils::makeSignalSlot<const RemoteBootQrCodeLinkFinishedEvent>(this, &P::onQrCodeLinkFinished));
}

RemoteBootSetupPresenter::~RemoteBootSetupPresenter() {
    if (!model_) return;
    using P = RemoteBootSetupPresenter;
    model_->wolCheckFinished.disconnect(
        utils::makeSignalSlot<const RemoteBootWolCheckFinishedEvent>(this, &P::onWolCheckFinished));
    model_->wolEnableFinished.disconnect(
        utils::makeSignalSlot<const RemoteBootWolEnableFinishedEvent>(this, &P::onWolEnableFinished));
    model_->qrCodeLinkFinished.disconnect(
        utils::makeSignalSlot<const RemoteBootQrCodeLinkFinishedEvent>(this, &P::onQrCodeLinkFinished));
}

void RemoteBootSetupPresenter::resetAndCheck() {
    tutorialIndex_ = 0;
    allConfigured_ = notSupported_ = false;
    if (view_) view_->showChecking(false);
    if (model_) model_->checkWolSetting();
}

void RemoteBootSetupPresenter::start() {
    stage_ = 0;
    resetAndCheck();
}

void RemoteBootSetupPresenter::retest() {
    shared::reporting::reportFields("click_nic_retest", nicPage(), false);
    start();
}

void RemoteBootSetupPresenter::autoEnable() {
    shared::reporting::reportFields("click_nic_auto_enable", nicPage(), false);
    RemoteBootCheckResult enabling;
    enabling.type = 2;
    enabling.retestVisible = true;
    enabling.items = {{0, 0, 1, true, true, false},
                      {1, 3, 5, true, true, false},
                      {2, 1, 6, true, true, false},
                      {3, 2, 7, true, true, false}};
    if (view_) view_->showCheckResult(enabling);
    if (model_) model_->enableWolSetting();
}

void RemoteBootSetupPresenter::referTutorial(int32_t tutorialIndex) {
    shared::reporting::reportFields("click_nic_help", nicPage().add("type_string", tutorialIndex), false);
    stage_ = 1;
    tutorialIndex_ = tutorialIndex;
    if (view_) view_->showTutorial(tutorialIndex);
}

void RemoteBootSetupPresenter::userGuideShowFinished() {
    if (view_) view_->setBackButtonVisible(true);
}

void RemoteBootSetupPresenter::userGuideCloseFinished() {
    stage_ = 0;
    if (view_) {
        view_->setBackButtonVisible(false);
        view_->showCheckPage();
    }
    resetAndCheck();
}

void RemoteBootSetupPresenter::systemSettingsRequested() {
    shared::reporting::reportFields("click_nic_system", nicPage().add("type_string", tutorialIndex_), false);
}

void RemoteBootSetupPresenter::onWolCheckFinished(const RemoteBootWolCheckFinishedEvent& event) {
    applyWolResult(1, event);
}

void RemoteBootSetupPresenter::onWolEnableFinished(const RemoteBootWolEnableFinishedEvent& event) {
    applyWolResult(2, event);
}

void RemoteBootSetupPresenter::applyWolResult(int32_t type, const RemoteBootWolSettingSnapshot& answer) {
    snapshot_ = answer;
    allConfigured_ = answer.allowS5WakeOnLan && answer.allowWakeOnMagicPacket && answer.allowWakeUpThisDevice;
    const RemoteBootCheckResult result = makeCheckResult(type, answer);
    notSupported_ = result.notSupported;
    if (view_) view_->showCheckResult(result);
    reportAnswer(answer);
}

void RemoteBootSetupPresenter::nextStep() {
    if (!allConfigured_) return;
    shared::reporting::reportFields("click_nic_next", false);
    stage_ = 2;
    if (view_) view_->showResultPage(displayNameProvider_ ? displayNameProvider_() : std::string());
    shared::reporting::reportPageView("assist_guide", false);
}

std::string RemoteBootSetupPresenter::localDeviceName() const {
    if (!myDeviceModel_) return {};
    const auto device = myDeviceModel_->findDevice(myDeviceModel_->localDeviceId());
    std::string name;
    if (!device || !utils::string::wideToUtf8(device->alias, name)) return {};
    return name;
}

void RemoteBootSetupPresenter::requestQrCode() {
    if (!allConfigured_) return;
    if (view_) view_->showQrCodeLoading();
    if (!model_) return;
    model_->requestQrCodeLink({snapshot_.boardManufacturer, snapshot_.routerSupportWol, snapshot_.routerModel,
                               snapshot_.routerName, snapshot_.routerType, snapshot_.routerSn, localDeviceName()});
}

void RemoteBootSetupPresenter::onQrCodeLinkFinished(const RemoteBootQrCodeLinkFinishedEvent& event) {
    if (!view_) return;
    if (event.success && !event.link.empty()) {
        view_->showQrCode(event.link);
    } else {
        view_->showQrCodeUnavailable(0);
    }
}

void RemoteBootSetupPresenter::qrCodeExpired() {
    if (view_) view_->showQrCodeUnavailable(1);
}

void RemoteBootSetupPresenter::finishWolSetting() {
    shared::reporting::reportFields("click_assist_guide_sure", ReportFields().add("page_name", "assist_guide"), false);
    if (view_) view_->finishWizard();
}

std::pair<bool, bool> RemoteBootSetupPresenter::quitConfirmationState() const {
    const bool needsConfirmation = stage_ != 0 || !notSupported_;
    return {needsConfirmation, model_ && RemoteBootSetupModel::isRemoteBootEnabled()};
}

void RemoteBootSetupPresenter::exitAssist() {
    shared::reporting::reportFields(
        "click_setting_boot_exit_assist",
        ReportFields().add("page_name", "assist_guide").add("type_string", stage_ != 0 ? 2 : 1), false);
}

}  // namespace client_core::remote_boot
