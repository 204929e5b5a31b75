#pragma once

// Runs the deep-link commands the dispatcher lets through. The mainline
// handler owns the deep-link presenter, which knows what each route does,
// and is its view: it tells whether the home window exists, opens web
// addresses in the desktop's browser and opens the feedback page.
//
// Threading: GUI thread only.

#include <memory>

#include "client_core/deeplink/deeplink_command.h"

namespace client_ui::mainline {

class MarrowApplication;

struct DeeplinkHandlerState {
    bool ready = false;
    bool hiddenByBossKey = false;
    bool clientLocked = false;
};

enum class DeeplinkExecuteResult { Handled = 0, Deferred = 1, Rejected = 2 };

class DeeplinkCommandHandler {
public:
    virtual ~DeeplinkCommandHandler() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual DeeplinkHandlerState state() = 0;
    // Brings the client's front window up (or shows it once it exists).
    virtual void prepare() = 0;
    virtual DeeplinkExecuteResult execute(const client_core::deeplink::DeeplinkCommand& command) = 0;
    virtual void onSessionEnded() = 0;
};

std::unique_ptr<DeeplinkCommandHandler> createMainlineDeeplinkCommandHandler(MarrowApplication* application);

// The feedback page's address: the page and the query values the page
// reads, each value percent-encoded.
struct FeedbackPageAddress {
    std::string pageUrl;
    std::string token;
    std::string systemVersion;
    std::string controllerVersion;
    std::string screenSize;
    std::string extraInfo;
};
std::string buildFeedbackPageUrl(const FeedbackPageAddress& address);

}  // namespace client_ui::mainline
