// The tool order of the user's devices: queried from and saved to the
// backend, applied from pushes, cached in memory and stored in the user's
// device preferences.

#include "client_core/config/config_store.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "utils/log/log.h"

namespace client_core::my_device {
namespace {

constexpr const char* kTag = "Client.Device";
constexpr int32_t kCodeDeviceBusy = 2141;

template <typename Reply>
std::function<void(const Reply&)> toolOrderReply(std::function<void(MyDeviceToolOrderResult)> done) {
    return [done](const Reply& reply) {
        if (!done) return;
        MyDeviceToolOrderResult result;
        result.code = shared::business_api::resultCode(reply);
        result.success = result.code == 0 && reply.http_code == 200 && reply.sequence.has_value();
        result.sequence = reply.sequence;
        done(std::move(result));
    };
}

config::ConfigStore* configStore() {
    auto* core = ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

}  // namespace

MyDeviceToolOrderRequestEnvironment makeToolOrderRequestEnvironment() {
    MyDeviceToolOrderRequestEnvironment environment;
    environment.query = [](const std::string& deviceId, std::function<void(MyDeviceToolOrderResult)> done) {
        shared::business_api::queryDevicePreferences(
            deviceId, toolOrderReply<shared::business_api::QueryDevicePreferencesResponse>(std::move(done)));
    };
    environment.update = [](const std::string& deviceId, const std::vector<std::string>& tools,
                            std::function<void(MyDeviceToolOrderResult)> done) {
        shared::business_api::updateDeviceToolOrder(
            deviceId, tools, toolOrderReply<shared::business_api::UpdateDeviceToolOrderResponse>(std::move(done)));
    };
    return environment;
}

void MyDeviceModel::queryDeviceToolOrder(const std::string& deviceId) {
    if (!started_) return;
    if (deviceId.empty()) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_query result=rejected reason=missing_device";
        return;
    }
    if (!toolOrderRequests_.query) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_query result=rejected reason=requester_unavailable";
        return;
    }
    const uint64_t generation = generation_;
    const uint64_t revision = toolOrderRevision(deviceId);
    ORVO_LOG_INFO(kTag) << "device_tool_order_query result=requested generation=" << generation;
    toolOrderRequests_.query(
        deviceId, [weak = weak_from_this(), deviceId, generation, revision](MyDeviceToolOrderResult result) {
            auto model = weak.lock();
            if (!model) return;
            model->postLatest([deviceId, generation, revision, result = std::move(result)](MyDeviceModel& self) {
                self.applyToolOrderQuery(deviceId, generation, revision, result);
            });
        });
}

uint64_t MyDeviceModel::toolOrderRevision(const std::string& deviceId) const {
    auto found = toolOrderRevisions_.find(deviceId);
    return found == toolOrderRevisions_.end() ? 0 : found->second;
}

void MyDeviceModel::applyToolOrderQuery(const std::string& deviceId, uint64_t generation, uint64_t revision,
                                        const MyDeviceToolOrderResult& result) {
    if (generation != generation_) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_query result=ignored reason=stale_generation request_generation="
                            << generation << " current_generation=" << generation_;
        return;
    }
    if (revision != toolOrderRevision(deviceId)) {
        ORVO_LOG_INFO(kTag) << "device_tool_order_query result=ignored reason=superseded generation=" << generation;
        return;
    }
    if (result.success && result.sequence) {
        ORVO_LOG_INFO(kTag) << "device_tool_order_query result=success tool_count=" << result.sequence->size()
                            << " generation=" << generation;
        applyToolOrder(deviceId, *result.sequence);
        return;
    }
    ORVO_LOG_WARN(kTag) << "device_tool_order_query result=failed reason=request_failed_or_invalid code="
                        << result.code << " sequence_present=" << result.sequence.has_value()
                        << " generation=" << generation;
}

bool MyDeviceModel::saveDeviceToolOrder(const std::string& deviceId, const std::vector<std::string>& tools) {
    const char* refusal = !started_                                 ? "model_stopped"
                          : deviceId.empty()                        ? "missing_device"
                          : !toolOrderRequests_.update              ? "requester_unavailable"
                          : toolOrderSavesInFlight_.count(deviceId) ? "request_pending"
                                                                    : nullptr;
    if (refusal) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_save result=rejected reason=" << refusal
                            << " requested_count=" << tools.size();
        return false;
    }
    const uint64_t generation = generation_;
    const uint64_t ticket = ++lastToolOrderSaveTicket_;
    toolOrderSavesInFlight_[deviceId] = ticket;
    const size_t count = tools.size();
    ORVO_LOG_INFO(kTag) << "device_tool_order_save result=requested requested_count=" << count
                        << " generation=" << generation;
    toolOrderRequests_.update(
        deviceId, tools,
        [weak = weak_from_this(), deviceId, generation, ticket, count](MyDeviceToolOrderResult result) {
            auto model = weak.lock();
            if (!model) return;
            model->postLatest([deviceId, generation, ticket, count, result = std::move(result)](MyDeviceModel& self) {
                self.applyToolOrderSave(deviceId, generation, ticket, count, result);
            });
        });
    return true;
}

void MyDeviceModel::applyToolOrderSave(const std::string& deviceId, uint64_t generation, uint64_t ticket, size_t count,
                                       const MyDeviceToolOrderResult& result) {
    if (generation != generation_) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_save result=ignored reason=stale_generation request_generation="
                            << generation << " current_generation=" << generation_ << " requested_count=" << count;
        return;
    }
    auto inFlight = toolOrderSavesInFlight_.find(deviceId);
    if (inFlight == toolOrderSavesInFlight_.end() || inFlight->second != ticket) {
        ORVO_LOG_INFO(kTag) << "device_tool_order_save result=ignored reason=device_removed requested_count=" << count
                            << " generation=" << generation;
        return;
    }
    toolOrderSavesInFlight_.erase(inFlight);
    const bool success = result.success && result.sequence.has_value();
    if (success) {
        ORVO_LOG_INFO(kTag) << "device_tool_order_save result=success requested_count=" << count
                            << " response_count=" << result.sequence->size() << " generation=" << generation;
        ++toolOrderRevisions_[deviceId];
        applyToolOrder(deviceId, *result.sequence);
    } else {
        ORVO_LOG_WARN(kTag) << "device_tool_order_save result=failed code=" << result.code
                            << " requested_count=" << count << " sequence_present=" << result.sequence.has_value()
                            << " generation=" << generation;
    }
    MyDeviceRequestFinishedEvent event;
    event.kind = MyDeviceRequestKind::SaveToolOrder;
    event.deviceId = deviceId;
    event.success = success;
    event.code = result.code;
    event.failureKind = success ? 0 : (result.code == kCodeDeviceBusy ? 1 : 2);
    requestFinishedSignal.emit(this, event);
}

void MyDeviceModel::applyToolOrder(const std::string& deviceId, const std::vector<std::string>& tools) {
    if (deviceId.empty()) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_cache result=rejected reason=missing_device tool_count="
                            << tools.size();
        return;
    }
    toolOrderCache_[deviceId] = tools;
    auto* store = configStore();
    if (store && store->userDevicePreferences().setDeviceToolOrder(deviceId, tools)) {
        ORVO_LOG_INFO(kTag) << "device_tool_order_cache result=updated local_write=success tool_count=" << tools.size();
    } else {
        ORVO_LOG_WARN(kTag) << "device_tool_order_cache result=updated local_write=failed tool_count=" << tools.size();
    }
    toolOrderChangedSignal.emit(this, MyDeviceToolOrderChangedEvent{deviceId, tools});
}

void MyDeviceModel::applyPushedToolOrder(const push::DevicePreferencesChangedEvent& event) {
    if (event.deviceId.empty()) {
        ORVO_LOG_WARN(kTag) << "device_tool_order_push result=ignored reason=missing_device tool_count="
                            << event.sequence.size();
        return;
    }
    ORVO_LOG_INFO(kTag) << "device_tool_order_push result=received tool_count=" << event.sequence.size();
    ++toolOrderRevisions_[event.deviceId];
    applyToolOrder(event.deviceId, event.sequence);
}

std::optional<std::vector<std::string>> MyDeviceModel::toolOrder(const std::string& deviceId) const {
    auto cached = toolOrderCache_.find(deviceId);
    if (cached != toolOrderCache_.end()) return cached->second;
    auto* store = configStore();
    return store ? store->userDevicePreferences().deviceToolOrder(deviceId) : std::nullopt;
}

}  // namespace client_core::my_device
