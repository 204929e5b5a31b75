// Event building of the analytics client: the event JSON, name and key
// rules, reserved events, user, session and global parameters.

#include <limits>
#include <regex>

#include "shared/reporting/analytics_client/ztally_event_text.h"
#include "shared/reporting/analytics_client/ztally_sdk.h"
#include "shared/reporting/analytics_client/ztally_util.h"

namespace ztally {
namespace {

// One letter and up to 99 more characters, so 1 to 100 in all: "a1" matches, "1a" and "_a" do not.
// Compiled once, on first use.
const std::regex& nameRule() {
    static const std::regex rule("^[a-zA-Z][a-zA-Z0-9_]{0,99}$");
    return rule;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The event text for the log: without its "secret" member.
std::string withoutSecret(const std::string& eventText) {
    std::string shown;
    return EventWithoutSecret(eventText, shown) ? shown : eventText;
}

}  // namespace

// The upper-case prefix marks the reserved events sent below and skips the rule. The comparison is
// case-sensitive: "brantol_x" fits the pattern but is refused by the later check.
bool Sdk::CheckEventName(const std::string& name) {
    if (startsWith(name, "BRANTOL_")) return true;
    if (!std::regex_match(name, nameRule())) {
        logger_.Log(kLogWarning, "Event name '" + name + "' should match re '^[a-zA-Z][a-zA-Z0-9_]{0,99}$'");
        return false;
    }
    if (startsWith(name, "brantol_")) {
        logger_.Log(kLogWarning, "Event name '" + name + "' should not starts with 'brantol_'");
        return false;
    }
    return true;
}

// Keys with two leading underscores skip the rule; "_x" has only one and fails, as the pattern
// wants a letter first.
bool Sdk::CheckParamKey(const std::string& key) {
    if (key.size() > 1 && startsWith(key, "__")) return true;
    if (!std::regex_match(key, nameRule())) {
        logger_.Log(kLogWarning, "Parameter key '" + key + "' should match re '^[a-zA-Z][a-zA-Z0-9_]{0,99}$'");
        return false;
    }
    return true;
}

// Fills the common fields, then either nests the parameters under "__properties" (`property` true)
// or adds system, session and global fields and merges the parameters on top. On failure
// `eventText` is left untouched, though `uniqueId` may already be set.
bool Sdk::BuildEventJson(const std::string& name, const std::string& params, bool property, bool withProject,
                         std::string& eventText, std::string& uniqueId) {
    nlohmann::json event;
    if (withProject) {
        // One copy serves both fields, so a refresh in between cannot pair an old name with a new
        // secret.
        const ProjectConfig config = CurrentConfig();
        event["project"] = config.name;
        event["secret"] = config.secret;
    }
    event["source"] = "app";
    event["timestamp"] = NowMs();
    event["event"] = name;
    uniqueId = GenerateUuid();
    event["unique_id"] = uniqueId;
    {
        std::lock_guard lock(identity_mutex_);
        event["__device_id"] = device_id_;
        if (!user_id_.empty()) event["uid"] = user_id_;
    }
    auto parseParams = [this](const std::string& text, nlohmann::json& out) {
        try {
            out = ParseEventText(text);
        } catch (const std::exception& e) {
            logger_.Log(kLogError, "Sdk::BuildEventJson()", "json parse error:", e.what());
            return false;
        }
        if (out.is_object()) {
            // The result of the check is not used: a bad key leaves a warning and stays in the
            // event.
            for (const auto& item : out.items()) CheckParamKey(item.key());
        }
        return true;
    };
    if (property) {
        if (params.empty()) {
            logger_.Log(kLogError, "Sdk::BuildEventJson()", name, "params is empty");
            return false;
        }
        nlohmann::json parsed;
        if (!parseParams(params, parsed)) return false;
        event["__properties"] = std::move(parsed);
    } else {
        event["__system_type"] = system_type_;
        event["__system_version"] = system_version_;
        event["__app_version_code"] = app_version_code_;
        // Zero means not set, and the field is then left out.
        if (app_version_ != 0) event["__app_version"] = app_version_;
        if (init_timestamp_ != 0) event["__init_timestamp"] = init_timestamp_;
        {
            std::lock_guard lock(identity_mutex_);
            // Without a session the key is still present, with a JSON null.
            event["session_id"] = session_id_.empty() ? nlohmann::json(nullptr) : nlohmann::json(session_id_);
        }
        {
            std::lock_guard lock(global_params_mutex_);
            // The null test matters: global_params_ starts as null, and a merge patch that is null
            // itself would replace the whole event with null.
            if (!global_params_.is_null() && !(global_params_.is_structured() && global_params_.empty())) {
                event.merge_patch(global_params_);
            }
        }
        if (!params.empty()) {
            nlohmann::json parsed;
            if (!parseParams(params, parsed)) return false;
            // Merged last, so event parameters win over global ones and over the fields set above.
            // A null member removes its key: global {"a":1,"b":2} with params {"a":3,"b":null}
            // leaves a as 3 and no b.
            event.merge_patch(parsed);
        }
    }
    try {
        eventText = DumpJson(event);
    } catch (const std::exception& e) {
        logger_.Log(kLogError, "Sdk::BuildEventJson()", "json dump error:", e.what());
        return false;
    } catch (...) {
        logger_.Log(kLogError, "Sdk::BuildEventJson()", "json dump error: unknown");
        return false;
    }
    return true;
}

// True means that the event was built and handed to the queues, not that it was uploaded; the
// enqueue call returns nothing.
bool Sdk::LogEvent(const std::string& name, const std::string& params, std::int16_t send_now) {
    try {
        if (app_key_.empty()) {
            logger_.Log(kLogWarning, "LogEvent called before Init(), dropped:", name);
            return false;
        }
        {
            std::lock_guard lock(identity_mutex_);
            // Only ends an expired session and opens no new one, so events carry a null session id
            // until EnsureSession(true) runs.
            if (suspend_deadline_ != 0 && NowMs() > suspend_deadline_) {
                session_id_.clear();
                suspend_deadline_ = 0;
            }
        }
        // Only warns: an event with a bad name is still built and queued.
        CheckEventName(name);
        // Read once and used for both building and queueing. With a second read, the state could
        // turn ready in between and an event without project and secret would be treated as
        // complete.
        const bool ready = config_state_.load() == kReady;
        std::string text;
        std::string uniqueId;
        const bool built = BuildEventJson(name, params, false, ready, text, uniqueId);
        if (built) {
            logger_.Log(kLogDebug, "Sdk::LogEvent()", "event_name:", name, ready ? ", ready" : ", pending",
                        ", data:", withoutSecret(text));
            // 0 means use the default; a result of 0 or more asks for a flush. With send_now 0 and
            // the default -1 the event waits for a later flush, with send_now 1 it does not.
            const std::int16_t policy = send_now == 0 ? default_send_now_ : send_now;
            EnqueueEventOrPending(text, policy >= 0, ready);
        }
        return built;
    } catch (const std::exception& e) {
        logger_.Log(kLogError, "Sdk::LogEvent() exception:", name, e.what());
    } catch (...) {
        logger_.Log(kLogError, "Sdk::LogEvent() exception:", name, "unknown");
    }
    return false;
}

bool Sdk::LogEvent(const std::string& name, const EventParams& params, std::int16_t send_now) {
    return LogEvent(name, params.Dump(), send_now);
}

// Common path of the user profile and item events; `texts` supplies the log wording of each.
// Unlike LogEvent it neither checks the name nor expires the session, as property events carry no
// session id.
bool Sdk::LogPropertyEvent(const PropertyEventTexts& texts, const std::string& name, const std::string& params,
                           std::int16_t send_now) {
    try {
        if (app_key_.empty()) {
            logger_.Log(kLogWarning, texts.beforeInit, name);
            return false;
        }
        const bool ready = config_state_.load() == kReady;
        std::string text;
        std::string uniqueId;
        const bool built = BuildEventJson(name, params, true, ready, text, uniqueId);
        if (built) {
            logger_.Log(kLogDebug, texts.debug, "event_name:", name, ready ? ", ready" : ", pending",
                        ", data:", withoutSecret(text));
            const std::int16_t policy = send_now == 0 ? default_send_now_ : send_now;
            EnqueueEventOrPending(text, policy >= 0, ready);
        }
        return built;
    } catch (const std::exception& e) {
        logger_.Log(kLogError, texts.exception, name, e.what());
    } catch (...) {
        logger_.Log(kLogError, texts.exception, name, "unknown");
    }
    return false;
}

bool Sdk::LogUserProfileEvent(const std::string& name, const std::string& params, std::int16_t send_now) {
    static constexpr PropertyEventTexts kTexts{"LogUserProfileEvent called before Init(), dropped:",
                                               "Sdk::LogUserProfileEvent()", "Sdk::LogUserProfileEvent() exception:"};
    return LogPropertyEvent(kTexts, name, params, send_now);
}

bool Sdk::LogItemEvent(const std::string& name, const std::string& params, std::int16_t send_now) {
    static constexpr PropertyEventTexts kTexts{"LogItemEvent called before Init(), dropped:", "Sdk::LogItemEvent()",
                                               "Sdk::LogItemEvent() exception:"};
    return LogPropertyEvent(kTexts, name, params, send_now);
}

// Checks the properties before building anything, then nests them as JSON, not as a quoted string,
// next to the item's type and id. Whether Init has run is checked later, in LogPropertyEvent.
bool Sdk::SetItem(const std::string& itemType, const std::string& itemId, const std::string& properties,
                  std::int16_t send_now) {
    if (itemType.empty() || itemId.empty()) {
        logger_.Log(kLogWarning, "Sdk::SetItem() dropped: item_type/item_id must not be empty");
        return false;
    }
    nlohmann::json parsed;
    try {
        parsed = ParseEventText(properties);
    } catch (const std::exception& e) {
        logger_.Log(kLogWarning, "Sdk::SetItem() dropped: properties parse error:", e.what());
        return false;
    }
    // Refuses "{}" as well as valid JSON that is no object, such as "[1]" or "5".
    if (!parsed.is_object() || parsed.empty()) {
        logger_.Log(kLogWarning, "Sdk::SetItem() dropped: properties must be a non-empty json object");
        return false;
    }
    // Becomes a JSON object because each inner list is a pair that begins with a string.
    nlohmann::json params{{"item_type", itemType}, {"item_id", itemId}, {"properties", parsed}};
    return LogItemEvent("BRANTOL_set_item", DumpJson(params), send_now);
}

bool Sdk::DeleteItem(const std::string& itemType, const std::string& itemId, std::int16_t send_now) {
    if (itemType.empty() || itemId.empty()) {
        logger_.Log(kLogWarning, "Sdk::DeleteItem() dropped: item_type/item_id must not be empty");
        return false;
    }
    nlohmann::json params{{"item_type", itemType}, {"item_id", itemId}};
    return LogItemEvent("BRANTOL_delete_item", DumpJson(params), send_now);
}

bool Sdk::LogPageViewEvent(const std::string& pageName) {
    try {
        EventParams params;
        params.Set("page_name", pageName);
        return LogEvent("BRANTOL_page_view", params, 0);
    } catch (const std::exception& e) {
        logger_.Log(kLogError, "Sdk::LogPageViewEvent() exception:", e.what());
    } catch (...) {
        logger_.Log(kLogError, "Sdk::LogPageViewEvent() exception: unknown");
    }
    return false;
}

bool Sdk::LogLaunchAppEvent() {
    try {
        // The explicit empty string selects the text overload; a bare {} would fit the EventParams
        // one as well.
        return LogEvent("BRANTOL_launch_app", std::string(), 0);
    } catch (const std::exception& e) {
        logger_.Log(kLogError, "Sdk::LogLaunchAppEvent() exception:", e.what());
    } catch (...) {
        logger_.Log(kLogError, "Sdk::LogLaunchAppEvent() exception: unknown");
    }
    return false;
}

// Setting the current id again succeeds without an event. The result speaks of the id alone:
// before Init the new id is kept although LogEvent drops the event.
bool Sdk::ChangeUser(const std::string& userId) {
    {
        std::lock_guard lock(identity_mutex_);
        if (userId == user_id_) return true;
        user_id_ = userId;
    }
    // Runs after the lock is released, because logging and LogEvent may take identity_mutex_
    // themselves. The event is built after the change and so carries the new uid.
    logger_.Log(kLogDebug, "login user:", userId);
    LogEvent("BRANTOL_change_user", std::string(), 0);
    return true;
}

bool Sdk::ClearUser() {
    {
        std::lock_guard lock(identity_mutex_);
        if (user_id_.empty()) return true;
        user_id_.clear();
    }
    // The id is already empty here, so this event has no "uid" unless the global parameters add
    // one.
    LogEvent("BRANTOL_change_user", std::string(), 0);
    return true;
}

// Replaces the whole set instead of merging into it. Events already built keep their old values,
// and property events do not use these parameters.
void Sdk::SetGlobalParams(const nlohmann::json& params) {
    std::lock_guard lock(global_params_mutex_);
    global_params_ = params;
}

// Expiry comes before creation, so an expired id is replaced in the same call. With `create` false
// the call only expires.
void Sdk::EnsureSession(bool create) {
    std::lock_guard lock(identity_mutex_);
    if (suspend_deadline_ != 0 && NowMs() > suspend_deadline_) {
        session_id_.clear();
        suspend_deadline_ = 0;
    }
    if (create && session_id_.empty()) session_id_ = GenerateUuid();
}

// Keeps the session id and only sets a deadline. Suspended at 1000 with an interval of 30000, the
// session survives a return at 31000 and is expired at 31001.
void Sdk::SuspendSession() {
    logger_.Log(kLogDebug, "Sdk::SuspendSession()");
    const std::int64_t now = NowMs();
    const std::int64_t interval = session_continue_ms_.load();
    // The interval comes from the backend and may be near the int64 range;
    // the deadline stops at its end instead of wrapping into the past.
    constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
    // The test for a positive interval comes first because kLatest minus a negative value would
    // itself overflow. With now at 1000 and the interval at kLatest, the difference is 0, so the
    // deadline becomes kLatest.
    const std::int64_t deadline = interval > 0 && now > kLatest - interval ? kLatest : now + interval;
    std::lock_guard lock(identity_mutex_);
    suspend_deadline_ = deadline;
}

void Sdk::ResumeSession() {
    logger_.Log(kLogDebug, "Sdk::ResumeSession()");
    // Must judge the old deadline before it is cleared below; the other way round, a session that
    // ran out during the pause would continue. It takes the identity lock itself, so the lock here
    // follows the call.
    EnsureSession(true);
    std::lock_guard lock(identity_mutex_);
    suspend_deadline_ = 0;
}

}  // namespace ztally
