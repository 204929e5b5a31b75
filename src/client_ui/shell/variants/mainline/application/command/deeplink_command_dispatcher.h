#pragma once

// Decides what becomes of a deep-link text: whether it is a link of this
// client, whether its origin may use it (internal links only from inside
// the application), and whether its command runs at once or waits until
// the home window can take it. At most one command waits.
//
// Threading: GUI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "client_core/deeplink/deeplink_command.h"

namespace client_ui::mainline {

class DeeplinkCommandHandler;

enum class DeeplinkOrigin { ColdStart = 0, LocalSocket = 1, InApp = 2 };
const char* deeplinkOriginName(DeeplinkOrigin origin);

enum class DeeplinkDispatchResult { NotDeeplink = 0, Consumed = 1, Accepted = 2, CloseRequested = 3 };

class DeeplinkCommandDispatcher {
public:
    explicit DeeplinkCommandDispatcher(DeeplinkCommandHandler* handler) : handler_(handler) {}

    DeeplinkDispatchResult dispatch(const char* text, size_t length, DeeplinkOrigin origin);
    // 0 nothing pending, 1 consumed (dropped or rejected), 2 handled,
    // deferred or still waiting.
    int executePending();
    void onSessionEnded();

    bool hasPending() const { return pending_.has_value(); }

private:
    struct PendingCommand {
        client_core::deeplink::DeeplinkCommand command;
        DeeplinkOrigin origin;
    };

    DeeplinkCommandHandler* handler_;
    std::optional<PendingCommand> pending_;
    uint64_t sessionGeneration_ = 0;
};

}  // namespace client_ui::mainline
