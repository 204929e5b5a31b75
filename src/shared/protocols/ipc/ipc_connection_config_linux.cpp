/*
 * Asks the system service for the current IPC target and turns its answer into an endpoint for one
 * side of the connection. The checks run in a fixed order: time-out, exchange, parsing, presence
 * of a target, then the server's own uid. The first that fails leaves its code in `error` and ends
 * the query, so a caller that wants another try must call again.
 */
#include "shared/protocols/ipc/ipc_connection_config_linux.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/local_service.h"
#include "shared/business/business_state/server_ipc_answer.h"
#include "utils/log/log.h"

namespace shared::ipc {
namespace {

constexpr const char* kTag = "IPC.Linux";
constexpr std::int64_t kMaxExchangeMs = 1000;
constexpr std::size_t kMaxReplyBytes = 4096;

}  // namespace

std::optional<utils::ExplicitEndpoint> queryIpcTarget(bool serverSide, std::int64_t timeoutMs,
                                                      std::error_code& error,
                                                      const std::string& controlSocketPath) {
    error = std::error_code(0, std::system_category());
    const int side = serverSide ? 1 : 0;
    if (timeoutMs < 1) {
        error = std::error_code(ETIMEDOUT, std::generic_category());
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_target_query result=failed reason=invalid_timeout server_side=" << side;
        return std::nullopt;
    }
    std::string reply;
    // The minimum is taken in 64 bits before narrowing, so a huge time-out cannot overflow int:
    // 5000 becomes 1000, while 250 stays 250.
    const int exchangeMs = static_cast<int>(std::min(timeoutMs, kMaxExchangeMs));
    if (!platform::exchangeLocalService(controlSocketPath, "SERVER_IPC\n", kMaxReplyBytes, exchangeMs, reply,
                                        error)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_target_query result=failed reason=service_exchange_failed server_side=" << side
            << " code_domain=" << error.category().name() << " code=" << error.value();
        return std::nullopt;
    }
    std::optional<service_control::ServerIpcTarget> target;
    if (!service_control::parseServerIpcAnswer(reply, target, error)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_target_query result=failed reason=response_invalid server_side=" << side
            << " code_domain=" << error.category().name() << " code=" << error.value();
        return std::nullopt;
    }
    // A well-formed answer may still carry no target, as with status not_ready; EAGAIN keeps that
    // apart from a malformed one.
    if (!target) {
        error = std::error_code(EAGAIN, std::generic_category());
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_target_query result=failed reason=target_unavailable server_side=" << side;
        return std::nullopt;
    }
    if (serverSide && target->serverUid != ::geteuid()) {
        error = std::error_code(EACCES, std::generic_category());
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_target_query result=rejected reason=server_uid_mismatch expected_uid=" << target->serverUid
            << " execution_uid=" << ::geteuid();
        return std::nullopt;
    }
    error = std::error_code(0, std::system_category());
    // The last field is the uid expected of the peer. With desktop uid 1000 and server uid 0, the
    // client gets 0 there and the server gets 1000; the owner is 1000 for both.
    return utils::ExplicitEndpoint{target->endpointPath, target->desktopUid,
                                   serverSide ? target->desktopUid : target->serverUid};
}

}  // namespace shared::ipc
