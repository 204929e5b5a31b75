/*
 * Keeps the unread count for one message session and gathers what the message window needs to
 * open. A refresh starts on the GUI thread, has its reply parsed where it arrives, and ends in a
 * posted task that updates the count and emits the signal. Nothing is requested until
 * switchSession names a user; a push only repeats the refresh, and a login change can only end the
 * session. The window part reads cached settings at once and renews the trusted domain in the
 * background. Outside services are reached through replaceable functions, several of which may be
 * left unset.
 */
#include "client_core/homepage/message_center/model/message_center_model.h"

#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>

#include "client_core/config/config_store.h"
#include "client_core/login/model/login_types.h"
#include "client_core/main/client_core.h"
#include "client_core/push/push_model.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "shared/business/environment/environment.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/system/settings_store.h"

namespace client_core::message_center {
namespace {

constexpr const char* kTag = "Client.Message";
// Shared by readWindowPosition and saveWindowPosition; changing it makes positions that were
// already saved unreachable.
constexpr const char* kPositionGroup = "webviewpos";
constexpr int64_t kTrustedDomainMaxAgeSeconds = 3600;
constexpr uint32_t kFailureLogInterval = 20;

// Uses the steady clock so that a wall-clock change during a request cannot distort the logged
// duration. Only differences between two readings mean anything.
int64_t monotonicMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The stored fetch time comes from a file: an age that does not fit in 64
// bits is clamped instead of wrapping to the opposite sign.
int64_t ageSeconds(int64_t now, int64_t then) {
    int64_t age = 0;
    if (__builtin_sub_overflow(now, then, &age)) {
        // The subtraction overflows only when exactly one operand is negative, so the sign of then
        // gives the direction. With now = 1700000000 and then = INT64_MIN the result is the
        // maximum, which the caller treats as stale.
        return then < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return age;
}

// The task is dropped when there is no client core to run it.
void postToMainThread(std::function<void()> task) {
    if (auto* core = ClientCore::instance()) core->postMainThreadTask(std::move(task));
}

}  // namespace

// Each failed step returns early with unread still empty, and the fields filled so far tell the
// caller how far it got. {"code":0,"data":{"no_read_num":5}} gives parsed, code 0 and unread 5;
// {"code":7} gives parsed, code 7 and no unread.
MessageSummaryParse parseMessageSummary(const std::string& payload) {
    namespace json = utils::json;
    MessageSummaryParse result;
    nlohmann::json root;
    if (!json::parseObject(payload, root, result.error)) return result;
    result.parsed = true;
    const nlohmann::json* code = json::requireMember(root, "code", result.error);
    if (!code) return result;
    if (!json::readInteger(*code, result.code, result.error, json::ReadMode::Strict)) {
        // readInteger is handed only the value, so the field name has to be added to its error
        // text here.
        json::qualifyFieldError("code", result.error);
        return result;
    }
    if (result.code != 0) return result;
    const nlohmann::json* data = nullptr;
    if (!json::requireObjectMember(root, "data", data, result.error)) return result;
    const nlohmann::json* count = json::requireMember(*data, "no_read_num", result.error);
    if (!count) return result;
    // Read into a local first, so that result.unread stays empty until the range check below has
    // passed.
    int32_t unread = 0;
    if (!json::readInteger(*count, unread, result.error, json::ReadMode::Strict)) {
        json::qualifyFieldError("no_read_num", result.error);
        return result;
    }
    // Zero passes and is returned as a present value. That differs from an empty one: zero resets
    // the count, empty leaves it as it was.
    if (unread < 0) {
        result.error = json::makeFieldError("no_read_num", "is negative");
        return result;
    }
    result.unread = unread;
    return result;
}

// Wall-clock seconds, because the value is stored in the preferences and compared again in later
// runs, where a steady-clock reading would have no meaning.
int64_t defaultNowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The client core is looked up inside the functions at each call, not captured here, so a model
// can be built before the core or its config store exists.
MessageCenterModel::Dependencies makeDefaultDependencies() {
    MessageCenterModel::Dependencies dependencies;
    dependencies.requestSummary = [](std::function<void(const MessageSummaryResult&)> done) {
        shared::business_api::ZrbBusinessEntry::instance().getMethodRequest(
            "/api/v1/message/summary",
            [done](const shared::business_api::CommonResponse& response) {
                // This request leaves the body unparsed: the reply's HTTP
                // status is in http_code (code stays -1), the body in msg.
                done(MessageSummaryResult{response.http_code == 200, response.msg});
            },
            true);
    };
    dependencies.requestTrustedWebAppDomain = [](std::function<void(const TrustedWebAppDomainResult&)> done) {
        shared::business_api::queryConfigure(
            "trusted_web_app_domain",
            [done](const shared::business_api::QueryConfigureResponse& r) { done(TrustedWebAppDomainResult{r.data}); });
    };
    dependencies.nowSeconds = &defaultNowSeconds;
    dependencies.isTestEnvironment = &shared::environment::isTestEnvironment;
    dependencies.globalPreferences = [] {
        auto* core = ClientCore::instance();
        return core && core->configStore() ? core->configStore()->globalPreferences() : config::GlobalPreferences(nullptr);
    };
    // The file is fetched anew on each call and may be null, which is why the position methods
    // test isOpen() before they use the store.
    dependencies.userSettings = [] {
        auto* core = ClientCore::instance();
        return config::UserSettingsFile(core && core->configStore() ? core->configStore()->userSettingsFile() : nullptr);
    };
    return dependencies;
}

MessageCenterModel::MessageCenterModel() : MessageCenterModel(makeDefaultDependencies()) {}

// Construction sends no request and connects no signal; the attach methods and switchSession do
// that.
MessageCenterModel::MessageCenterModel(Dependencies dependencies, MessageCenterAddresses addresses)
    : dependencies_(std::move(dependencies)), addresses_(std::move(addresses)) {
    ORVO_LOG_INFO(kTag) << "message_center_model result=created";
}

MessageCenterModel::~MessageCenterModel() {
    ORVO_LOG_INFO(kTag) << "message_center_model result=destroyed session_started=" << (sessionStarted_ ? 1 : 0)
                        << " unread_count=" << unreadCount_ << " generation=" << generation_;
    detachLogin();
    detachPush();
    // Done here and not left to the base class, whose destructor runs after this class's members
    // are gone. Late replies and tasks already posted must find their callbacks invalid before
    // then.
    invalidateWeakCallbacks();
}

// Replaces any earlier connection. The push model is held weakly, so this object does not prolong
// its life; an expired pointer simply leaves the model detached.
void MessageCenterModel::attachPush(const std::weak_ptr<push::PushModel>& pushModel) {
    detachPush();
    pushModel_ = pushModel;
    auto push = pushModel_.lock();
    if (push) {
        push->messageCenterUserPush.connect(
            utils::makeSignalSlot<const push::MessageCenterUserPushEvent>(this, &MessageCenterModel::onUserPush));
    }
    ORVO_LOG_INFO(kTag) << "message_center_attach source=push result=updated available=" << (push ? 1 : 0);
}

void MessageCenterModel::detachPush() {
    if (auto push = pushModel_.lock()) {
        // The slot is built again from the same object and method as in attachPush, so the two
        // places must be changed together.
        push->messageCenterUserPush.disconnect(
            utils::makeSignalSlot<const push::MessageCenterUserPushEvent>(this, &MessageCenterModel::onUserPush));
    }
    pushModel_.reset();
}

// The pointer is not owned. It must stay valid until another call replaces it or this object is
// destroyed, because detachLogin dereferences it. Passing null only detaches.
void MessageCenterModel::attachLogin(ILoginIdentityModel* loginModel) {
    detachLogin();
    loginModel_ = loginModel;
    if (loginModel_) {
        loginModel_->loginIdentityStateChanged.connect(
            utils::makeSignalSlot<const LoginIdentityState>(this, &MessageCenterModel::onLoginIdentityChanged));
    }
    ORVO_LOG_INFO(kTag) << "message_center_attach source=login result=updated available=" << (loginModel_ ? 1 : 0);
}

void MessageCenterModel::detachLogin() {
    if (loginModel_) {
        loginModel_->loginIdentityStateChanged.disconnect(
            utils::makeSignalSlot<const LoginIdentityState>(this, &MessageCenterModel::onLoginIdentityChanged));
    }
    loginModel_ = nullptr;
}

void MessageCenterModel::switchSession(const std::string& userId) {
    if (userId.empty()) {
        ORVO_LOG_WARN(kTag) << "message_session result=ignored reason=empty_user";
        return;
    }
    if (sessionStarted_) {
        // Repeating the current user neither restarts the session nor sends a request; a caller
        // that wants a new count uses refreshSummary.
        if (userId == userId_) return;
        ORVO_LOG_INFO(kTag) << "message_session stage=switch previous_unread_count=" << unreadCount_
                            << " generation=" << generation_;
        // Must come before userId_ is assigned, since stopSession clears it. It also resets the
        // count, so the previous user's number is not carried into the new session.
        stopSession();
    }
    userId_ = userId;
    sessionStarted_ = true;
    requestInFlight_ = false;
    refreshPending_ = false;
    ORVO_LOG_INFO(kTag) << "message_session result=started identity=user generation=" << generation_;
    refreshSummary();
}

void MessageCenterModel::stopSession() {
    const bool wasStarted = sessionStarted_;
    const bool wasRequesting = requestInFlight_;
    const int32_t previousCount = unreadCount_;
    // Makes outstanding replies stale: one requested at generation 4 no longer matches once this
    // becomes 5, and applySummary drops it.
    ++generation_;
    // A dropped reply never reaches the line that clears this flag. Left set, it would make the
    // next session's refresh wait for an answer that is ignored.
    requestInFlight_ = false;
    refreshPending_ = false;
    userId_.clear();
    sessionStarted_ = false;
    if (unreadCount_ != 0) {
        unreadCount_ = 0;
        // Emitted after the state is reset, so a listener that queries the model already sees a
        // stopped session and a zero count.
        unreadCountChanged.emit(this, 0);
    }
    if (wasStarted || wasRequesting || previousCount != 0) {
        ORVO_LOG_INFO(kTag) << "message_session result=stopped previous_unread_count=" << previousCount
                            << " request_in_flight=" << (wasRequesting ? 1 : 0) << " generation=" << generation_;
    }
}

// Allows one request at a time per session. Calls made meanwhile collapse into one follow-up:
// three calls during a running request lead to a single further request.
void MessageCenterModel::refreshSummary() {
    if (!sessionStarted_ || userId_.empty()) return;
    if (requestInFlight_) {
        refreshPending_ = true;
        return;
    }
    requestInFlight_ = true;
    const uint64_t generation = generation_;
    const int64_t startedMs = monotonicMilliseconds();
    if (!dependencies_.requestSummary) {
        // No reply will come to clear the flag, so it is undone here; otherwise later refreshes
        // would only be marked pending.
        requestInFlight_ = false;
        ORVO_LOG_ERROR(kTag) << "message_summary result=failed reason=dependency_unavailable";
        return;
    }
    dependencies_.requestSummary(weakCallback([this, generation, startedMs](const MessageSummaryResult& reply) {
        const int64_t durationMs = monotonicMilliseconds() - startedMs;
        if (!reply.success) {
            ORVO_LOG_EVERY(utils::kLogError, kTag, kFailureLogInterval)
                << "message_summary result=failed reason=request_failed generation=" << generation
                << " duration_ms=" << durationMs << " payload_bytes=" << reply.payload.size();
            // A failure is posted too, with no value: applySummary still has to clear the
            // in-flight flag and start a pending refresh, while the last known count stays. The
            // task gets its own weak callback because the model may be destroyed before it runs.
            postToMainThread(weakCallback([this, generation] { applySummary(generation, std::nullopt); }));
            return;
        }
        const MessageSummaryParse parse = parseMessageSummary(reply.payload);
        if (!parse.parsed) {
            ORVO_LOG_ERROR(kTag) << "message_summary result=failed reason=parse_failed payload_bytes="
                                 << reply.payload.size() << " error_bytes=" << parse.error.size();
        } else if (!parse.unread) {
            ORVO_LOG_ERROR(kTag) << "message_summary result=failed reason=invalid_payload code=" << parse.code
                                 << " payload_bytes=" << reply.payload.size() << " error_bytes=" << parse.error.size();
        }
        // Also written after a failed parse, with unread_count=-1. That cannot be confused with a
        // real count, as negative ones are rejected.
        ORVO_LOG_INFO(kTag) << "message_summary result=" << (parse.unread ? "success" : "invalid_payload")
                            << " generation=" << generation << " duration_ms=" << durationMs
                            << " payload_bytes=" << reply.payload.size()
                            << " unread_count=" << parse.unread.value_or(-1);
        postToMainThread(weakCallback([this, generation, unread = parse.unread] { applySummary(generation, unread); }));
    }));
}

void MessageCenterModel::applySummary(uint64_t generation, std::optional<int32_t> unread) {
    // A stale reply must leave requestInFlight_ alone, because the flag may now belong to a newer
    // session's request.
    if (generation != generation_ || !sessionStarted_) return;
    requestInFlight_ = false;
    // An empty value keeps the current count, and an unchanged one emits no signal.
    if (unread && *unread != unreadCount_) {
        unreadCount_ = *unread;
        unreadCountChanged.emit(this, unreadCount_);
    }
    // The in-flight flag is already cleared above, so this call can send a request instead of
    // marking itself pending again.
    if (refreshPending_) {
        refreshPending_ = false;
        refreshSummary();
    }
}

// The event's content is ignored; it is only a trigger, and the number comes from the backend.
// Without a session, refreshSummary returns at once.
void MessageCenterModel::onUserPush(const void*, const push::MessageCenterUserPushEvent&) {
    ORVO_LOG_INFO(kTag) << "message_summary stage=refresh source=user_push session_started=" << (sessionStarted_ ? 1 : 0)
                        << " request_in_flight=" << (requestInFlight_ ? 1 : 0);
    refreshSummary();
}

// kUser does not start a session, since the state carries no user id; that is left to
// switchSession. Every other state stops it.
void MessageCenterModel::onLoginIdentityChanged(const void*, const LoginIdentityState& state) {
    const bool user = state == LoginIdentityState::kUser;
    ORVO_LOG_INFO(kTag) << "message_identity result=changed state=" << static_cast<int32_t>(state)
                        << " action=" << (user ? "retain_session" : "stop_session");
    if (!user) stopSession();
}

MessageCenterWindowConfig MessageCenterModel::prepareWindow() {
    // The answer is applied in a posted task, so this window normally opens with the pattern
    // already stored and a new domain serves later ones.
    refreshTrustedWebAppDomainIfNeeded();
    MessageCenterWindowConfig config;
    // With no environment function set, the production address is used.
    const bool test = dependencies_.isTestEnvironment && dependencies_.isTestEnvironment();
    config.url = test ? addresses_.test : addresses_.production;
    ORVO_LOG_INFO(kTag) << "message_center_window result=prepared environment=" << (test ? "test" : "production");
    config.trustedHostPattern = dependencies_.globalPreferences
                                    ? dependencies_.globalPreferences().trustedWebAppDomain(addresses_.trustedHostPattern)
                                    : addresses_.trustedHostPattern;
    if (dependencies_.userSettings) config.position = readWindowPosition();
    return config;
}

void MessageCenterModel::refreshTrustedWebAppDomainIfNeeded() {
    // All three are needed: applyTrustedWebAppDomain later calls the preferences and the clock
    // without checking them.
    if (!dependencies_.globalPreferences || !dependencies_.nowSeconds || !dependencies_.requestTrustedWebAppDomain) {
        return;
    }
    const int64_t lastFetch = dependencies_.globalPreferences().trustedWebAppDomainLastFetch();
    // Zero means no fetch has been recorded. For a fetch at 1000, a call at 4599 gives age 3599
    // and returns, while one at 4600 sends a request.
    if (lastFetch != 0 && ageSeconds(dependencies_.nowSeconds(), lastFetch) < kTrustedDomainMaxAgeSeconds) return;
    dependencies_.requestTrustedWebAppDomain(weakCallback([this](const TrustedWebAppDomainResult& result) {
        postToMainThread(weakCallback([this, domain = result.domain] { applyTrustedWebAppDomain(domain); }));
    }));
}

void MessageCenterModel::applyTrustedWebAppDomain(const std::string& domain) {
    config::GlobalPreferences preferences = dependencies_.globalPreferences();
    if (!domain.empty()) preferences.setTrustedWebAppDomain(domain);
    // Written even for an empty domain, so a failed query keeps the old domain and is not repeated
    // until the age limit has passed.
    preferences.setTrustedWebAppDomainLastFetch(dependencies_.nowSeconds());
}

// Goes through the keys that exist, so a missing one leaves its field at 0, while a value that is
// unreadable or rejected by the parser becomes -1.
MessageCenterWindowPosition MessageCenterModel::readWindowPosition() const {
    MessageCenterWindowPosition position;
    const config::UserSettingsFile file = dependencies_.userSettings();
    if (!file.isOpen()) return position;
    const std::vector<std::string> keys = file.store()->childKeys(kPositionGroup);
    const std::pair<const char*, int32_t*> fields[] = {
        {"x", &position.x},           {"y", &position.y},           {"sl", &position.screenLeft},
        {"st", &position.screenTop},  {"sr", &position.screenRight}, {"sb", &position.screenBottom},
    };
    for (const std::string& key : keys) {
        for (const auto& [name, field] : fields) {
            if (key != name) continue;
            const std::optional<std::string> text = file.store()->getString(kPositionGroup, key);
            *field = (text ? config::parsePlacementValue(*text) : std::nullopt).value_or(-1);
        }
    }
    // Tells only that the group holds some key, not that the coordinates are complete or usable.
    position.valid = !keys.empty();
    return position;
}

// The valid flag is not stored; the keys written here make the next read report a valid position.
// Without an open file or a transaction, nothing is saved.
void MessageCenterModel::saveWindowPosition(const MessageCenterWindowPosition& position) {
    if (!dependencies_.userSettings) return;
    const config::UserSettingsFile file = dependencies_.userSettings();
    if (!file.isOpen()) return;
    auto transaction = file.store()->beginTransaction();
    if (!transaction) return;
    // These names must match the table in readWindowPosition, which skips keys it does not know.
    const std::pair<const char*, int32_t> values[] = {
        {"x", position.x},           {"y", position.y},          {"sb", position.screenBottom},
        {"sr", position.screenRight}, {"sl", position.screenLeft}, {"st", position.screenTop},
    };
    // Stored as decimal text because the reader fetches strings and parses them. One transaction
    // covers all six values, so they are committed together.
    for (const auto& [key, value] : values) transaction->setString(kPositionGroup, key, std::to_string(value));
    transaction->commit();
}

}  // namespace client_core::message_center
