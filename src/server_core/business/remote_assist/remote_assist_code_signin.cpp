// Sign-in and sign-out of the code holder and the entropy that seals the
// user's section: the backend's current entropy version and candidate
// lists, the candidate recorded in the section, the fallback.

#include "server_core/business/remote_assist/remote_assist_code.h"
#include "server_core/foundation/i_runtime_context.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "utils/log/log.h"
#include "utils/system/ini_settings_file.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Utils";

// Sign-ins of this process; from the second on, the code is renewed after
// loading. Touched on the main loop only.
int& signInCounter() {
    static int counter = 1;
    return counter;
}

}  // namespace

void RemoteAssistCode::setKey(const std::string& userId) {
    utils::thread_runtime::ILoopRunner* loop = context_.runtime ? context_.runtime->mainLoop() : nullptr;
    if (loop && !loop->runsTasksOnCurrentThread()) {
        postToMainLoop([this, userId] { setKey(userId); });
        return;
    }
    if (!userId.empty() && userId == user_id_) return;
    if (userId.empty()) {
        setCode({});
        user_id_.clear();
        ini_.reset();
        remote_device_id_.clear();
        return;
    }
    user_changed_ = signInCounter()++ >= 2;
    user_id_ = userId;
    if (!openConfig()) {
        ORVO_LOG_ERROR(kTag) << "Failed to open file for key";
        return;
    }
    entropy_id_ = ini_->getValue(section_, "id").value_or("");
    version_ = ini_->getValue(section_, "version").value_or("");
    ORVO_LOG_INFO(kTag) << "remote_assist_code_refresh version=" << version_;
    entropy_.clear();
    candidates_.clear();
    current_version_.clear();
    // The reply arrives on an HTTP thread: it only posts, and only while
    // this object lives.
    auto relay = weakCallback([this](int32_t code, const std::string& data) {
        postToMainLoop([this, code, data] {
            if (code != 0) {
                ORVO_LOG_ERROR(kTag) << "remote_assist_code_refresh result=failed code=" << code;
                loadConfig();
                return;
            }
            getVersionConfig(data);
        });
    });
    shared::business_api::ZrbBusinessEntry::instance().queryConfigure(
        kEntropyVersionConfig, [relay](const shared::business_api::QueryConfigureResponse& reply) {
            relay(shared::business_api::resultCode(reply), reply.data);
        });
}

void RemoteAssistCode::getVersionConfig(const std::string& json) {
    std::optional<std::string> version = parseVersionConfig(json);
    if (!version) {
        loadConfig();
        return;
    }
    current_version_ = *version;
    std::vector<std::string> names{kEntropyListPrefix + current_version_};
    if (!version_.empty() && version_ != current_version_) names.push_back(kEntropyListPrefix + version_);
    auto relay = weakCallback([this](int32_t code, const std::map<std::string, std::string>& configures) {
        postToMainLoop([this, code, configures] {
            if (code != 0) {
                ORVO_LOG_ERROR(kTag) << "remote_assist_code_query result=failed code=" << code;
                loadConfig();
                return;
            }
            applyEntropyConfig(configures);
        });
    });
    shared::business_api::ZrbBusinessEntry::instance().queryConfigures(
        names, [relay](const shared::business_api::QueryMultiConfigureResponse& reply) {
            relay(shared::business_api::resultCode(reply), reply.configures);
        });
}

void RemoteAssistCode::applyEntropyConfig(const std::map<std::string, std::string>& configures) {
    ORVO_LOG_INFO(kTag) << "remote_assist_entropy_config version_present=" << !current_version_.empty();
    if (const auto current = configures.find(kEntropyListPrefix + current_version_); current != configures.end()) {
        parseEntropies(current->second, candidates_);
    }
    ORVO_LOG_INFO(kTag) << "candidates size: " << candidates_.size();
    EntropyCandidates recorded;
    const EntropyCandidates* lookIn = &candidates_;
    if (!version_.empty() && version_ != current_version_) {
        if (const auto stored = configures.find(kEntropyListPrefix + version_); stored != configures.end()) {
            parseEntropies(stored->second, recorded);
            ORVO_LOG_INFO(kTag) << "record's candidates size: " << recorded.size();
            lookIn = &recorded;
        }
    }
    entropy_ = findEntropy(entropy_id_, *lookIn);
    ORVO_LOG_INFO(kTag) << "entropy loaded for remote assist.";
    loadConfig();
}

std::string RemoteAssistCode::findEntropy(const std::string& id, const EntropyCandidates& list) {
    for (const auto& [candidateId, entropy] : list) {
        if (candidateId == id) return entropy;
    }
    return selectEntropyCandidate();
}

std::string RemoteAssistCode::selectEntropyCandidate() {
    if (candidates_.empty()) {
        ORVO_LOG_INFO(kTag) << "Using default";
        return fallbackEntropy();
    }
    const auto& [id, entropy] = candidates_[randomIndex(candidates_.size() - 1)];
    entropy_id_ = id;
    version_ = current_version_;
    ORVO_LOG_INFO(kTag) << "remote_assist_candidate result=selected version=" << version_;
    return entropy;
}

}  // namespace host
