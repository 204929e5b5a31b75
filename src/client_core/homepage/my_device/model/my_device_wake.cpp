// Waking one of the user's offline devices: the request to the backend, its
// answer, and the default collaborators of the wake runtime.

#include <charconv>
#include <chrono>

#include "client_core/config/config_store.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/settings_store.h"

namespace client_core::my_device {
namespace {

constexpr const char* kTag = "Client.Device";
constexpr const char* kBootDurationsKey = "remote_boot_timeout";

utils::SettingsStore* userSettings() {
    auto* core = ClientCore::instance();
    if (!core || !core->configStore()) return nullptr;
    auto* store = core->configStore()->userSettingsFile();
    return store && store->isOpen() ? store : nullptr;
}

}  // namespace

std::vector<int32_t> parseBootDurations(const std::string& text) {
    std::vector<int32_t> durations;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        // from_chars takes an optional "-" and digits only, so any other
        // byte (a "+", a blank) leaves ptr short of the part's end.
        int32_t value = 0;
        auto [ptr, error] = std::from_chars(text.data() + start, text.data() + end, value);
        if (end > start && error == std::errc() && ptr == text.data() + end) durations.push_back(value);
        start = end + 1;
    }
    return durations;
}

std::string formatBootDurations(const std::vector<int32_t>& durations) {
    std::string text;
    for (size_t i = 0; i < durations.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(durations[i]);
    }
    return text;
}

WakeDeviceRequester makeWakeDeviceRequester() {
    return
        [](const std::string& deviceId, std::function<void(device_detail::DeviceDetailWakeDeviceFinishedEvent)> done) {
            shared::business_api::sendWakingDevice(
                deviceId, [deviceId, done](const shared::business_api::WakeDeviceResponse& reply) {
                    if (!done) return;
                    device_detail::DeviceDetailWakeDeviceFinishedEvent event;
                    event.deviceId = deviceId;
                    event.success = reply.http_code == 200 && reply.code == 0;
                    event.errorCode = reply.http_code == 200 || reply.code != 0 ? reply.code : reply.http_code;
                    event.message = utils::string::utf8ToWide(reply.msg);
                    event.currentDeviceInSameNetwork = reply.current_device_in_same_network;
                    event.assistCount = reply.assist_count;
                    event.routerWol = reply.router_wol;
                    event.routerType = reply.router_type;
                    event.routerModel = reply.router_model;
                    event.baseBoard = reply.base_board;
                    done(std::move(event));
                });
        };
}

WakeDeviceRuntimeEnvironment makeWakeDeviceRuntimeEnvironment() {
    WakeDeviceRuntimeEnvironment environment;
    environment.now = [] {
        using namespace std::chrono;
        return static_cast<int64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
    };
    environment.loadBootDurations = [](const std::string& deviceId) {
        auto* store = userSettings();
        if (!store) return std::vector<int32_t>{};
        return parseBootDurations(store->getString(deviceId, kBootDurationsKey).value_or(std::string()));
    };
    environment.saveBootDurations = [](const std::string& deviceId, const std::vector<int32_t>& durations) {
        if (auto* store = userSettings()) store->setString(deviceId, kBootDurationsKey, formatBootDurations(durations));
    };
    environment.reportBootSend = [](int32_t code, const device_detail::DeviceDetailWakeDeviceFinishedEvent& event) {
        shared::reporting::ReportFields fields;
        fields.add("state_string", code)
            .add("type_bool", event.currentDeviceInSameNetwork)
            .add("type_string", event.routerWol ? "router_wol" : "client_wol")
            .add("content_string", event.routerType)
            .add("content2_string", event.routerModel)
            .add("content3_string", event.baseBoard)
            .add("content_num", event.assistCount);
        shared::reporting::reportFields("click_device_boot_send", std::move(fields), false);
    };
    environment.reportOnlineTime = [](int32_t seconds, bool sameNetwork) {
        shared::reporting::ReportFields fields;
        fields.add("content_string", seconds).add("type_bool", sameNetwork);
        shared::reporting::reportFields("control_boot_online_time", std::move(fields), false);
    };
    environment.startPeriodicTimer = makeWakeDevicePeriodicTimerStarter();
    return environment;
}

bool MyDeviceModel::wakeDevice(const std::string& deviceId) {
    auto found = devices_.find(deviceId);
    if (deviceId.empty() || found == devices_.end() || !found->second.supportWol || !wakeDeviceRequester_ ||
        found->second.isOnline()) {
        return false;
    }
    if (!wakeRuntime_->begin(deviceId)) {
        ORVO_LOG_INFO(kTag) << "wake_device_request result=ignored reason=already_booting device_id=" << deviceId;
        return false;
    }
    ORVO_LOG_INFO(kTag) << "wake_device_request result=requested device_id=" << deviceId;
    const uint64_t generation = generation_;
    wakeDeviceRequester_(
        deviceId, [weak = weak_from_this(), generation](device_detail::DeviceDetailWakeDeviceFinishedEvent event) {
            auto model = weak.lock();
            if (!model) return;
            model->postForGeneration(generation,
                                     [event = std::move(event)](MyDeviceModel& self) { self.applyWakeResult(event); });
        });
    return true;
}

void MyDeviceModel::applyWakeResult(const device_detail::DeviceDetailWakeDeviceFinishedEvent& event) {
    wakeRuntime_->onWakeRequestFinished(event);
    if (event.success) {
        ORVO_LOG_INFO(kTag) << "wake_device_request result=success device_id=" << event.deviceId;
    } else {
        ORVO_LOG_WARN(kTag) << "wake_device_request result=failed device_id=" << event.deviceId
                            << " code=" << event.errorCode;
    }
    wakeDeviceFinishedSignal.emit(this, event);
}

void MyDeviceModel::onWakeWaitTimedOut(const std::string& deviceId) {
    ORVO_LOG_WARN(kTag) << "wake_device_wait result=timeout device_id=" << deviceId;
    wakeWaitTimedOutSignal.emit(this, deviceId);
}

}  // namespace client_core::my_device
