#include "client_core/auth/realname_auth_presenter.h"

#include "shared/reporting/reporting_runtime.h"

namespace client_core::auth {
namespace {

constexpr int32_t kMismatchCode = 1001;

void reportResult(const char* content) {
    shared::reporting::ReportFields fields;
    fields.add("content_string", content);
    fields.add("cloud_device_type", "0");
    shared::reporting::reportFields("cloud_device_detail_start_id_result", std::move(fields), false);
}

}  // namespace

RealnameAuthError realnameAuthError(int32_t code, const std::string& message) {
    if (code == kMismatchCode) return {1, ""};
    if (code == -1 || message.empty()) return {0, ""};
    return {2, message};
}

RealnameAuthPresenter::RealnameAuthPresenter(std::shared_ptr<RealnameAuthModel> model) : model_(std::move(model)) {
    if (model_) {
        model_->authFinished.connect(utils::makeSignalSlot<const RealnameAuthFinishedEvent>(
            this, &RealnameAuthPresenter::onRealnameAuthFinished));
    }
}

RealnameAuthPresenter::~RealnameAuthPresenter() {
    if (model_) {
        model_->authFinished.disconnect(utils::makeSignalSlot<const RealnameAuthFinishedEvent>(
            this, &RealnameAuthPresenter::onRealnameAuthFinished));
    }
}

void RealnameAuthPresenter::requestAuth(const std::string& realname, const std::string& idNumber) {
    if (model_) model_->requestAuth(RealnameAuthRequest{realname, idNumber, 1});
}

void RealnameAuthPresenter::reportClosed() {
    if (!verified_) reportResult("0");
}

void RealnameAuthPresenter::onRealnameAuthFinished(const RealnameAuthFinishedEvent& event) {
    if (event.success) {
        verified_ = true;
        if (view_) view_->showSuccess();
        reportResult("1");
        return;
    }
    if (view_) view_->showError(realnameAuthError(event.code, event.message));
    reportResult("2");
}

}  // namespace client_core::auth
