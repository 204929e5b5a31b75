#include "server_core/business/port_mapping/port_mapping_service.h"

#include "server_core/business/port_mapping/server_rule_state.h"
#include "shared/protocols/qz_pb/port_mapping.pb.h"
#include "utils/log/log.h"

namespace port_mapping {
namespace {

constexpr char kTag[] = "Server.PortMap";

}  // namespace

PortMappingService::~PortMappingService() { disableAll(); }

void PortMappingService::setFrameSender(shared::port_mapping::SendFunction sender,
                                        shared::port_mapping::DataSendFunction dataSender) {
    std::lock_guard lock(rulesMutex_);
    sender_ = std::move(sender);
    dataSender_ = std::move(dataSender);
}

void PortMappingService::handleFrame(qz_pb::PortMappingFrame& frame) {
    std::lock_guard lock(frameMutex_);
    ServerRuleState* rule = nullptr;
    const char* refusal = nullptr;
    shared::port_mapping::SendFunction refusalSender;
    {
        std::lock_guard rulesLock(rulesMutex_);
        auto it = rules_.find(frame.rule_id());
        const bool syn = frame.type() == qz_pb::PortMappingFrame::SYN;
        if (it == rules_.end() && !syn) {
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "[PM] frame for unknown rule_id=" << frame.rule_id();
            return;
        }
        if (syn) refusal = synRefusal(it == rules_.end());
        if (refusal) {
            refusalSender = sender_;
        } else if (it != rules_.end()) {
            rule = it->second.get();
        } else {
            auto created = std::make_unique<ServerRuleState>(frame.rule_id(), sender_, dataSender_);
            created->start();
            rule = rules_.emplace(frame.rule_id(), std::move(created)).first->second.get();
        }
    }
    if (rule) {
        rule->onFrame(frame);
        return;
    }
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
        << "port_mapping_connect result=rejected reason="
        << (refusal == kRuleLimitError ? "rule_limit" : "stream_limit") << " rule=" << frame.rule_id()
        << " stream=" << frame.stream_id() << " rules=" << kMaxRuleStates << " streams=" << kMaxStreams;
    if (refusalSender) {
        refusalSender(frame.rule_id(), frame.stream_id(), shared::port_mapping::kFrameSynAck,
                      synAckPayload(false, 1, refusal));
    }
}

const char* PortMappingService::synRefusal(bool newRule) {
    if (newRule && rules_.size() >= kMaxRuleStates) return kRuleLimitError;
    // Streams are added only by a SYN, under the frame mutex, so no other
    // can come in between this count and the SYN's connect.
    std::size_t held = 0;
    for (const auto& [id, rule] : rules_) held += rule->heldStreams();
    return held >= kMaxStreams ? kStreamLimitError : nullptr;
}

void PortMappingService::handleData(std::uint64_t ruleId, std::uint64_t streamId, std::string_view payload) {
    std::lock_guard lock(frameMutex_);
    ServerRuleState* rule = nullptr;
    {
        std::lock_guard rulesLock(rulesMutex_);
        auto it = rules_.find(ruleId);
        if (it == rules_.end()) {
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "[PM] frame for unknown rule_id=" << ruleId;
            return;
        }
        rule = it->second.get();
    }
    rule->onData(streamId, payload);
}

void PortMappingService::disableAll() {
    {
        std::lock_guard lock(rulesMutex_);
        for (auto& [id, rule] : rules_) rule->abandonQueueWaits();
    }
    std::map<std::uint64_t, std::unique_ptr<ServerRuleState>> taken;
    {
        std::scoped_lock lock(frameMutex_, rulesMutex_);
        taken.swap(rules_);
    }
    for (auto& [id, rule] : taken) rule->stop();
    ORVO_LOG_INFO(kTag) << "port_mapping_disable_all result=success rule_count=" << taken.size();
}

std::size_t PortMappingService::ruleCount() {
    std::lock_guard lock(rulesMutex_);
    return rules_.size();
}

}  // namespace port_mapping
