#pragma once

// The signed-in user's message center: the unread count that the business
// backend reports for the current message session, refreshed when the
// message-center window opens, the home window is restored or a
// message-center push arrives; and what the message-center window needs to
// open (the page address of the active environment, the pattern of trusted
// page hosts, cached in the global preferences and fetched again at most
// once an hour, and the position saved when the window last closed).
//
// Threading: every operation, both slots and the signal on the GUI thread.
// Backend replies arrive on the transport's thread as weak callbacks; they
// are parsed there and applied in a task posted to the GUI thread, which
// drops replies of an earlier session (the generation rises at every stop).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client_core/config/preference_facades.h"
#include "client_core/config/video_window_placement.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

class ILoginIdentityModel;
enum class LoginIdentityState : int32_t;

namespace client_core::push {
class PushModel;
struct MessageCenterUserPushEvent;
}  // namespace client_core::push

namespace client_core::message_center {

struct MessageSummaryResult {
    bool success = false;  // HTTP status 200
    std::string payload;   // the raw reply body
};

struct TrustedWebAppDomainResult {
    std::string domain;  // empty when the query failed
};

struct MessageCenterWindowPosition {
    int32_t x = 0;
    int32_t y = 0;
    int32_t screenLeft = 0;
    int32_t screenTop = 0;
    int32_t screenRight = 0;
    int32_t screenBottom = 0;
    bool valid = false;

    bool operator==(const MessageCenterWindowPosition&) const = default;
};

struct MessageCenterWindowConfig {
    std::string url;
    std::string trustedHostPattern;  // a regular expression over the host; empty trusts nothing
    MessageCenterWindowPosition position;
};

// The deployment's addresses of the message-center page and its trusted
// domain.
struct MessageCenterAddresses {
    std::string production = "https://msg.orvo.app/message-center";
    std::string test = "https://msg-test.orvo.app/message-center";
    std::string trustedHostPattern = R"(^([A-Za-z0-9-]+\.)+orvo\.app$)";
};

// What an unread-summary reply body says.
struct MessageSummaryParse {
    bool parsed = false;            // the body is a JSON object
    int32_t code = 0;               // "code" as read, else 0
    std::optional<int32_t> unread;  // "data"."no_read_num" of a valid reply
    std::string error;              // the JSON accessors' error text
};
MessageSummaryParse parseMessageSummary(const std::string& payload);

int64_t defaultNowSeconds();

class MessageCenterModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    struct Dependencies {
        std::function<void(std::function<void(const MessageSummaryResult&)>)> requestSummary;
        std::function<void(std::function<void(const TrustedWebAppDomainResult&)>)> requestTrustedWebAppDomain;
        std::function<int64_t()> nowSeconds;
        std::function<bool()> isTestEnvironment;
        std::function<config::GlobalPreferences()> globalPreferences;
        std::function<config::UserSettingsFile()> userSettings;
    };

    MessageCenterModel();
    explicit MessageCenterModel(Dependencies dependencies, MessageCenterAddresses addresses = {});
    ~MessageCenterModel();
    MessageCenterModel(const MessageCenterModel&) = delete;
    MessageCenterModel& operator=(const MessageCenterModel&) = delete;

    utils::Signal<const int> unreadCountChanged{utils::SignalDisconnectMode::WaitForCalls};

    void attachPush(const std::weak_ptr<push::PushModel>& pushModel);
    void attachLogin(ILoginIdentityModel* loginModel);

    void switchSession(const std::string& userId);
    void stopSession();
    void refreshSummary();
    int32_t unreadCount() const { return unreadCount_; }
    bool sessionStarted() const { return sessionStarted_; }
    bool requestInFlight() const { return requestInFlight_; }

    MessageCenterWindowConfig prepareWindow();
    void saveWindowPosition(const MessageCenterWindowPosition& position);
    void refreshTrustedWebAppDomainIfNeeded();

    void onUserPush(const void* sender, const push::MessageCenterUserPushEvent& event);
    void onLoginIdentityChanged(const void* sender, const LoginIdentityState& state);

private:
    void detachPush();
    void detachLogin();
    void applySummary(uint64_t generation, std::optional<int32_t> unread);
    void applyTrustedWebAppDomain(const std::string& domain);
    MessageCenterWindowPosition readWindowPosition() const;

    Dependencies dependencies_;
    MessageCenterAddresses addresses_;
    std::weak_ptr<push::PushModel> pushModel_;
    ILoginIdentityModel* loginModel_ = nullptr;
    std::string userId_;
    uint64_t generation_ = 0;
    int32_t unreadCount_ = 0;
    bool sessionStarted_ = false;
    bool requestInFlight_ = false;
    bool refreshPending_ = false;
};

MessageCenterModel::Dependencies makeDefaultDependencies();

}  // namespace client_core::message_center
