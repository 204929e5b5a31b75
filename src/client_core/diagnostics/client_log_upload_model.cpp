/*
 * Turns an upload request into up to two calls on injected functions: upload, which ships the
 * logs, and then notify, which tells the backend. The trigger selects which of them run. Each
 * request takes a guard from the model's callback source, and stop() kills all guards handed out
 * so far, which ends running uploads and suppresses a notice not yet sent. After stop() further
 * requests are dropped.
 */
#include "client_core/diagnostics/client_log_upload_model.h"

#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/log_upload/log_upload.h"
#include "utils/log/log.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::diagnostics {
namespace {
constexpr const char* kTag = "Client.Log";
}  // namespace

const char* triggerText(ClientLogUploadTrigger trigger) {
    switch (trigger) {
        case ClientLogUploadTrigger::Local: return "local";
        case ClientLogUploadTrigger::ServerPush: return "server_push";
        case ClientLogUploadTrigger::Feedback: return "feedback";
    }
    // Reached for a value cast from outside the enum, such as 7.
    return "unknown";
}

ClientLogUploadModelDependencies defaultClientLogUploadDependencies() {
    ClientLogUploadModelDependencies dependencies;
    dependencies.upload = [](ClientLogUploadRequest request, std::function<bool()> shouldContinue) {
        shared::log_upload::Request upload{std::move(request.collect_id), std::move(request.user_device_id),
                                           std::move(request.device_id)};
        shared::log_upload::uploadLocalLogs(upload, {}, std::move(shouldContinue));
    };
    dependencies.notify = [](const ClientLogUploadRequest& request) {
        // The reply handler captures nothing, so it may run after the model is gone.
        shared::business_api::queryNotifyUploadLog(
            request.collect_id, [](const shared::business_api::CommonResponse& reply) {
                // Both layers must succeed: HTTP 200 with code 1006 is a refusal and is logged
                // too.
                if (reply.http_code != 200 || reply.code != 0) {
                    ORVO_LOG_WARN(kTag) << "log_upload_notify result=failed http_code=" << reply.http_code
                                        << " code=" << reply.code;
                }
            });
    };
    return dependencies;
}

ClientLogUploadModel::ClientLogUploadModel() : ClientLogUploadModel(defaultClientLogUploadDependencies()) {}

ClientLogUploadModel::ClientLogUploadModel(ClientLogUploadModelDependencies dependencies)
    : dependencies_(std::make_shared<const ClientLogUploadModelDependencies>(std::move(dependencies))),
      callbackSource_(utils::thread_runtime::makeWeakCallbackSource()) {}

ClientLogUploadModel::~ClientLogUploadModel() {
    if (!stopped_) {
        stop();
    }
}

void ClientLogUploadModel::requestUpload(ClientLogUploadRequest request) {
    if (stopped_) {
        ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 1) << "log_upload result=dropped stage=request reason=stopped";
        return;
    }
    ORVO_LOG_INFO(kTag) << "log_upload result=started trigger=" << triggerText(request.trigger);
    // From here on only locals are used, so the upload function may stop or even destroy the model
    // without leaving this method on dead members.
    const utils::thread_runtime::CallbackGuardPtr guard = callbackSource_->makeGuard();
    const std::shared_ptr<const ClientLogUploadModelDependencies> dependencies = dependencies_;
    if (request.trigger != ClientLogUploadTrigger::Feedback) {
        // The request is copied because notify may still need it. An unknown trigger also lands
        // here, and it uploads without a notice.
        dependencies->upload(request, [guard] { return utils::thread_runtime::isGuardAlive(guard); });
    }
    // The guard is asked again because a stop may have happened during the upload.
    if (utils::thread_runtime::isGuardAlive(guard) &&
        (request.trigger == ClientLogUploadTrigger::Local || request.trigger == ClientLogUploadTrigger::Feedback)) {
        dependencies->notify(request);
    }
}

void ClientLogUploadModel::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    // Checks already handed to uploads share these guards and return false from now on.
    callbackSource_->invalidate();
}

}  // namespace client_core::diagnostics
