#include "client_ui/shell/variants/mainline/application/command/deeplink_command_dispatcher.h"

#include <charconv>
#include <string>
#include <string_view>

#include "client_ui/shell/variants/mainline/application/command/deeplink_command_handler.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {
namespace {

constexpr const char* kTag = "Client.Deeplink";
using namespace client_core::deeplink;

const char* executeResultName(DeeplinkExecuteResult result) {
    switch (result) {
        case DeeplinkExecuteResult::Handled:
            return "handled";
        case DeeplinkExecuteResult::Deferred:
            return "deferred";
        case DeeplinkExecuteResult::Rejected:
            return "rejected";
    }
    return "rejected";
}

// "/assistance": a home command on the assist tab with its target.
std::optional<DeeplinkCommand> assistanceCommand(const ParsedUrl& url) {
    RemoteAssistRouteArgs target;
    for (const UrlQueryParameter& item : url.query) {
        if (item.key == "controlledLogin") {
            long value = 0;
            const char* end = item.value.data() + item.value.size();
            const auto parsed = std::from_chars(item.value.data(), end, value);
            target.flag = parsed.ec == std::errc() && parsed.ptr == end && value == 1;
        } else if (item.key == "deviceId") {
            target.deviceCode = item.value;
        } else if (item.key == "code") {
            target.verificationCode = item.value;
        }
    }
    if (target.deviceCode.empty()) return std::nullopt;
    return DeeplinkCommand{DeeplinkHostKind::External, HomeRoute{HomeTab::Assist, target}};
}

}  // namespace

const char* deeplinkOriginName(DeeplinkOrigin origin) {
    switch (origin) {
        case DeeplinkOrigin::ColdStart:
            return "cold_start";
        case DeeplinkOrigin::LocalSocket:
            return "local_socket";
        case DeeplinkOrigin::InApp:
            return "in_app";
    }
    return "unknown";
}

DeeplinkDispatchResult DeeplinkCommandDispatcher::dispatch(const char* text, size_t length, DeeplinkOrigin origin) {
    const ParsedUrl url = parseUrl(std::string_view(text, length));
    const DeeplinkHostKind kind = classifyDeeplink(url);
    if (kind == DeeplinkHostKind::Internal && origin != DeeplinkOrigin::InApp) {
        ORVO_LOG_WARN(kTag) << "deeplink_command_dispatch result=rejected reason=origin_not_allowed origin="
                            << deeplinkOriginName(origin);
        return DeeplinkDispatchResult::Consumed;
    }
    if (kind == DeeplinkHostKind::None) return DeeplinkDispatchResult::NotDeeplink;
    if (url.status != UrlParseStatus::Ok) {
        ORVO_LOG_WARN(kTag) << "deeplink_command_parse result=rejected code=" << static_cast<int>(url.status)
                            << " origin=" << deeplinkOriginName(origin);
        return DeeplinkDispatchResult::Consumed;
    }
    std::optional<DeeplinkCommand> command;
    int decodeError = 0;
    if (kind == DeeplinkHostKind::External && url.path == "/assistance") {
        command = assistanceCommand(url);
        if (!command) return DeeplinkDispatchResult::Consumed;
    } else {
        DeeplinkDecodeResult decoded = decodeDeeplinkCommand(url);
        if (auto* found = std::get_if<DeeplinkCommand>(&decoded)) {
            command = std::move(*found);
        } else {
            decodeError = static_cast<int>(std::get<DeeplinkDecodeError>(decoded).code);
        }
    }
    if (!command) {
        if (decodeError == 1) return DeeplinkDispatchResult::NotDeeplink;
        ORVO_LOG_WARN(kTag) << "deeplink_command_decode result=rejected code=" << decodeError
                            << " origin=" << deeplinkOriginName(origin);
        return DeeplinkDispatchResult::Consumed;
    }
    const char* route = routeName(command->route);
    ORVO_LOG_INFO(kTag) << "deeplink_command_received origin=" << deeplinkOriginName(origin) << " route=" << route;
    if (std::holds_alternative<CloseRoute>(command->route)) {
        const DeeplinkHandlerState state = handler_ ? handler_->state() : DeeplinkHandlerState{};
        if (state.hiddenByBossKey || state.clientLocked) {
            ORVO_LOG_INFO(kTag) << "deeplink_command_dispatch result=rejected route=close reason=window_access_blocked";
            return DeeplinkDispatchResult::Consumed;
        }
        ORVO_LOG_INFO(kTag) << "deeplink_command_dispatch result=close_requested origin=" << deeplinkOriginName(origin);
        return DeeplinkDispatchResult::CloseRequested;
    }
    if (origin == DeeplinkOrigin::ColdStart) {
        if (const auto* home = std::get_if<HomeRoute>(&command->route);
            home && (home->tab == HomeTab::Unchanged || home->tab == HomeTab::Device)) {
            ORVO_LOG_INFO(kTag) << "deeplink_command_dispatch result=handled_by_initial_selection route=home tab="
                                << (home->tab == HomeTab::Device ? "device" : "unchanged") << " origin=cold_start";
            return DeeplinkDispatchResult::Accepted;
        }
    }
    if (pending_) {
        ORVO_LOG_INFO(kTag) << "deeplink_command_pending result=replaced old_route="
                            << routeName(pending_->command.route) << " new_route=" << route;
    }
    pending_ = PendingCommand{std::move(*command), origin};
    if (origin == DeeplinkOrigin::ColdStart) return DeeplinkDispatchResult::Accepted;
    return executePending() == 1 ? DeeplinkDispatchResult::Consumed : DeeplinkDispatchResult::Accepted;
}

int DeeplinkCommandDispatcher::executePending() {
    if (!pending_) return 0;
    const DeeplinkHandlerState state = handler_ ? handler_->state() : DeeplinkHandlerState{};
    if (!state.ready) return 2;
    if (state.hiddenByBossKey) {
        ORVO_LOG_INFO(kTag) << "deeplink_command_dispatch result=dropped reason=boss_key_hidden route="
                            << routeName(pending_->command.route);
        pending_.reset();
        return 1;
    }
    handler_->prepare();
    if (!pending_) return 1;
    if (state.clientLocked) {
        ORVO_LOG_INFO(kTag) << "deeplink_command_dispatch result=dropped reason=safe_lock route="
                            << routeName(pending_->command.route);
        pending_.reset();
        return 1;
    }
    PendingCommand taken = std::move(*pending_);
    pending_.reset();
    const uint64_t generation = sessionGeneration_;
    const DeeplinkExecuteResult result = handler_->execute(taken.command);
    ORVO_LOG_INFO(kTag) << "deeplink_command_dispatch result=" << executeResultName(result)
                        << " route=" << routeName(taken.command.route)
                        << " origin=" << deeplinkOriginName(taken.origin);
    if (result == DeeplinkExecuteResult::Deferred && !pending_ && generation == sessionGeneration_) {
        pending_ = std::move(taken);
    }
    return result == DeeplinkExecuteResult::Rejected ? 1 : 2;
}

void DeeplinkCommandDispatcher::onSessionEnded() {
    ++sessionGeneration_;
    if (pending_) {
        ORVO_LOG_INFO(kTag) << "deeplink_command_pending result=cancelled reason=session_ended route="
                            << routeName(pending_->command.route);
        pending_.reset();
    }
    if (handler_) handler_->onSessionEnded();
}

}  // namespace client_ui::mainline
