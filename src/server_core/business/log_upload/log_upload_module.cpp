#include "server_core/business/log_upload/log_upload_module.h"

#include <array>
#include <utility>

#include "server_core/business/log_upload/log_upload_push.h"
#include "server_core/foundation/messaging/envelope_routing.h"
#include "utils/log/log.h"

namespace host::business::log_upload {
namespace {

constexpr char kTag[] = "Server.LogUp";

const std::array<int32_t, 2>& pushCodes() {
    static const std::array<int32_t, 2> codes{
        static_cast<int32_t>(foundation::pushTypeCode("trigger_upload_log")),
        static_cast<int32_t>(foundation::pushTypeCode("performer_log_end")),
    };
    return codes;
}

void uploadThroughSharedLogUpload(const shared::log_upload::Request& request, std::function<void()> completion) {
    shared::log_upload::uploadLocalLogs(request, std::move(completion), {});
}

}  // namespace

LogUploadModule::LogUploadModule(std::shared_ptr<UploadGate> gate)
    : LogUploadModule(std::move(gate), uploadThroughSharedLogUpload) {}

LogUploadModule::LogUploadModule(std::shared_ptr<UploadGate> gate, Uploader uploader)
    : gate_(gate ? std::move(gate) : std::make_shared<UploadGate>()),
      uploader_(std::make_shared<const Uploader>(std::move(uploader))) {}

LogUploadModule::~LogUploadModule() = default;

void LogUploadModule::initialize(foundation::BusinessContext&) {
    ORVO_LOG_INFO(kTag) << "log_upload_module_initialize result=success";
}

void LogUploadModule::deinitialize() { ORVO_LOG_INFO(kTag) << "log_upload_module_deinitialize"; }

std::span<const int32_t> LogUploadModule::pushMessageTypes() const { return pushCodes(); }

bool LogUploadModule::onPushMessage(foundation::PushMessage& push) {
    LogUploadPush parsed;
    if (!parseLogUploadPush(push.text.size(), push.text.data(), parsed)) {
        ORVO_LOG_WARN(kTag) << "log_upload_push result=ignored reason=invalid_payload payload_bytes="
                            << push.text.size();
        return false;
    }
    push.forwardToGui = false;
    ORVO_LOG_INFO(kTag) << "log_upload_push result=accepted collect_id_present=" << !parsed.collectId.empty()
                        << " user_device_id_present=" << !parsed.userDeviceId.empty()
                        << " device_id_present=" << !parsed.deviceId.empty();
    const shared::log_upload::Request request{parsed.collectId, parsed.userDeviceId, parsed.deviceId};
    if (gate_->tryBegin(request)) {
        startUpload(gate_, uploader_, request);
    } else {
        ORVO_LOG_INFO(kTag) << "log_upload_serialize result=deferred reason=upload_in_progress";
    }
    return true;
}

void LogUploadModule::startUpload(const std::shared_ptr<UploadGate>& gate,
                                  const std::shared_ptr<const Uploader>& uploader,
                                  const shared::log_upload::Request& request) {
    (*uploader)(request, [gate, uploader] {
        shared::log_upload::Request next;
        if (!gate->finish(next)) return;
        ORVO_LOG_INFO(kTag) << "log_upload_serialize result=continue_pending";
        startUpload(gate, uploader, next);
    });
}

}  // namespace host::business::log_upload
