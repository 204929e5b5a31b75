// The backend's remote-assistance requests on behalf of a controller:
// this machine's connect id, the control mode, the user's confirmation and
// its withdrawal, and the salted signs of the codes. Upload replies are
// only logged, on the HTTP thread; the connect id is applied on the main
// loop.

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "server_core/business/remote_assist/remote_assist_code.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_device.h"
#include "utils/log/log.h"
#include "utils/string/digest.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Utils";
constexpr int32_t kIpcNotifyControlRequest = 28;
constexpr int32_t kIpcNotifyControlCancel = 29;
// Requests shown at once beyond this are not waited for: the oldest is
// forgotten (its box stays until the user answers it).
constexpr std::size_t kMaxShownRequests = 16;

// Logs an upload reply: "<event> result=failed[ reason=..] code=.." or
// "<event> result=success[ reason=..]".
std::function<void(const shared::business_api::CommonResponse&)> logUploadReply(std::string event, std::string reason) {
    return [event = std::move(event), reason = std::move(reason)](const shared::business_api::CommonResponse& reply) {
        const std::string suffix = reason.empty() ? "" : " reason=" + reason;
        if (const int32_t code = shared::business_api::resultCode(reply); code != 0) {
            ORVO_LOG_ERROR(kTag) << event << " result=failed" << suffix << " code=" << code;
        } else {
            ORVO_LOG_INFO(kTag) << event << " result=success" << suffix;
        }
    };
}

std::string signOf(const std::string& salt, const std::string& code) { return utils::string::sha256Hex(salt + code); }

}  // namespace

void RemoteAssistCode::getRemoteDeiviceId(std::function<void()> completion) {
    if (!remote_device_id_.empty()) {
        ORVO_LOG_INFO(kTag) << "remote_assist_id_query result=skipped reason=cached_id";
        if (completion) completion();
        notifyRemoteAssistInfo();
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    ORVO_LOG_INFO(kTag) << "remote_assist_id_query result=started";
    // The connect id belongs to the sign-in that asked for it: a reply that
    // comes back after a sign-out or another sign-in is not this one's.
    const std::string askedBy = user_id_;
    auto relay = weakCallback([this, completion, started, askedBy](int32_t code, const std::string& connectId) {
        postToMainLoop([this, completion, started, askedBy, code, connectId] {
            if (askedBy != user_id_) {
                ORVO_LOG_INFO(kTag) << "remote_assist_id_query result=dropped reason=user_changed";
                if (completion) completion();
                notifyRemoteAssistInfo();
                return;
            }
            remote_device_id_ = connectId;
            const auto duration =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                    .count();
            if (code != 0) {
                ORVO_LOG_ERROR(kTag) << "remote_assist_id_query result=failed code=" << code
                                     << " id_present=" << !connectId.empty() << " duration_ms=" << duration;
            } else if (!connectId.empty()) {
                ORVO_LOG_INFO(kTag) << "remote_assist_id_query result=success id_present=1 duration_ms=" << duration;
            } else {
                ORVO_LOG_WARN(kTag) << "remote_assist_id_query result=failed code=0 reason=empty_connection_id "
                                       "id_present=0 duration_ms="
                                    << duration;
            }
            if (completion) completion();
            notifyRemoteAssistInfo();
        });
    });
    shared::business_api::ZrbBusinessEntry::instance().device().shareDevice(
        [relay](const shared::business_api::ShareDeviceResponse& reply) {
            relay(shared::business_api::resultCode(reply), reply.connect_id);
        });
}

std::string RemoteAssistCode::getRemoteAssistMode() const {
    std::string mode = controlModeText(connect_type_);
    ORVO_LOG_INFO(kTag) << "getRemoteAssistMode: " << mode;
    return mode;
}

void RemoteAssistCode::respRemoteGetControlMode(const std::string& controlId) {
    const std::string mode = getRemoteAssistMode();
    if (mode.empty()) {
        ORVO_LOG_INFO(kTag) << "controlMode is empty, cannot set control mode. connect_type: " << connect_type_;
        return;
    }
    ORVO_LOG_INFO(kTag) << "remote_assist_control mode=" << mode << " control_id_present=" << !controlId.empty();
    control_id_ = controlId;
    shared::business_api::ZrbBusinessEntry::instance().uploadControlMode(
        controlId, enable_remote_, mode, logUploadReply("remote_assist_control_mode_upload", ""));
}

void RemoteAssistCode::refuseConfirmation(const std::string& controlId, const char* reason) {
    shared::business_api::ZrbBusinessEntry::instance().uploadShareByConfirmation(
        controlId, false, false, logUploadReply("remote_assist_confirmation_upload", reason));
}

void RemoteAssistCode::respControlByConfirm(const std::string& controlId, const std::wstring& name) {
    ORVO_LOG_INFO(kTag) << "remote_assist_controller result=updated control_id_present=" << !controlId.empty()
                        << " name_present=" << !name.empty();
    control_id_ = controlId;
    if (!enable_remote_) {
        ORVO_LOG_INFO(kTag) << "remote assist is not enabled, resp not allowed.";
        refuseConfirmation(controlId, "feature_disabled");
        return;
    }
    if (!notifier_) {
        ORVO_LOG_WARN(kTag) << "remote_assist_response result=failed reason=ipc_unavailable";
        refuseConfirmation(controlId, "ipc_unavailable");
        return;
    }
    notifyControlRequest(controlId, name);
    forgetShownRequest(controlId);
    if (shown_requests_.size() == kMaxShownRequests) shown_requests_.erase(shown_requests_.begin());
    shown_requests_.push_back(controlId);
}

void RemoteAssistCode::forgetShownRequest(const std::string& controlId) {
    const auto found = std::find(shown_requests_.begin(), shown_requests_.end(), controlId);
    if (found != shown_requests_.end()) shown_requests_.erase(found);
}

void RemoteAssistCode::handleAllowRemoteControlResult(const RemoteAssistRequest& request) {
    ORVO_LOG_INFO(kTag) << "remote_control_authorization control_id_present=" << !request.control_id.empty()
                        << " allow=" << request.allow << " connect_type=" << connect_type_;
    forgetShownRequest(request.control_id);
    if (connect_type_ == 2 && request.control_id != control_id_) {
        ORVO_LOG_WARN(kTag) << "remote_assist_response result=rejected reason=control_id_mismatch control_id_present="
                            << !request.control_id.empty() << " expected_control_id_present=" << !control_id_.empty();
        refuseConfirmation(request.control_id, "control_mismatch");
        return;
    }
    shared::business_api::ZrbBusinessEntry::instance().uploadShareByConfirmation(
        request.control_id, request.allow, connect_type_ != 1, logUploadReply("remote_assist_confirmation_upload", ""));
}

void RemoteAssistCode::cancelControlRequest(const std::string& controlId) {
    ORVO_LOG_INFO(kTag) << "remote_assist_cancel result=received control_id_present=" << !controlId.empty();
    const bool shown = std::find(shown_requests_.begin(), shown_requests_.end(), controlId) != shown_requests_.end();
    if (controlId != control_id_ && !shown) {
        ORVO_LOG_WARN(kTag) << "remote_assist_request result=ignored reason=control_id_mismatch control_id_present="
                            << !controlId.empty() << " expected_control_id_present=" << !control_id_.empty();
        return;
    }
    if (!notifier_) {
        ORVO_LOG_WARN(kTag) << "remote_assist_ipc_send result=failed reason=sender_unavailable";
        return;
    }
    notifyControlCancel(controlId);
    forgetShownRequest(controlId);
    // A later request of another controller is still the one in progress.
    if (controlId == control_id_) control_id_.clear();
}

bool RemoteAssistCode::needConfirmation() const {
    ORVO_LOG_INFO(kTag) << "connect_type: " << connect_type_;
    return connect_type_ != 0;
}

void RemoteAssistCode::verify(std::string salt, const std::string& controlId) {
    ORVO_LOG_INFO(kTag) << "remote_assist_verify result=started control_id_present=" << !controlId.empty();
    bool canRemoteControl = enable_remote_;
    const std::string mode = getRemoteAssistMode();
    if (mode.empty()) {
        ORVO_LOG_INFO(kTag) << "controlMode is empty, cannot set control mode. connect_type: " << connect_type_;
        canRemoteControl = false;
    }
    const bool confirmation = needConfirmation();
    std::string sign;
    std::string backupSign;
    switch (verify_type_) {
        case 0:
        case 2:
            if (code_.empty()) {
                ORVO_LOG_ERROR(kTag) << "code_ is empty, cannot verify.";
                return;
            }
            sign = signOf(salt, code_);
            if (verify_type_ == 2 && !customize_code_.empty()) backupSign = signOf(salt, customize_code_);
            break;
        case 1:
            if (customize_code_.empty()) {
                ORVO_LOG_ERROR(kTag) << "code_ is empty, cannot verify.";
                return;
            }
            sign = signOf(salt, customize_code_);
            break;
        default:
            return;
    }
    shared::business_api::ZrbBusinessEntry::instance().device().uploadSign2(
        canRemoteControl, controlId, sign, backupSign, mode, confirmation,
        [](const shared::business_api::CommonResponse&) {});
}

void RemoteAssistCode::notifyControlRequest(const std::string& controlId, const std::wstring& name) {
    foundation::IpcMessage message;
    message.cmd = kIpcNotifyControlRequest;
    message.payload = utils::json::dump({{"control_id", controlId}, {"control_name", utils::string::wideToUtf8(name)}});
    notifier_(message);
}

void RemoteAssistCode::notifyControlCancel(const std::string& controlId) {
    foundation::IpcMessage message;
    message.cmd = kIpcNotifyControlCancel;
    message.payload = utils::json::dump({{"control_id", controlId}});
    notifier_(message);
}

}  // namespace host
