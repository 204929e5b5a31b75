/*
 * Translates socket results into the errors reported for clients, and binds both discovery
 * functions to one control socket path.
 */
#include "shared/protocols/ipc/ipc_transport.h"

#include "shared/protocols/ipc/ipc_peer_identity_linux.h"

namespace shared::ipc {

LocalSocketError localSocketErrorFromStatus(utils::LocalSocketStatus status) {
    using utils::LocalSocketStatus;
    switch (status) {
        case LocalSocketStatus::server_not_found: return LocalSocketError::ServerNotFound;
        case LocalSocketStatus::access_denied: return LocalSocketError::AccessDenied;
        case LocalSocketStatus::timeout: return LocalSocketError::Timeout;
        case LocalSocketStatus::disconnected: return LocalSocketError::Disconnected;
        case LocalSocketStatus::invalid_argument:
        case LocalSocketStatus::invalid_state: return LocalSocketError::InvalidOperation;
        // `ok` and values the enum does not name land here too: the function is meant for failures
        // and never returns NoError.
        default: return LocalSocketError::OtherError;
    }
}

IpcDiscovery serviceIpcDiscovery(std::string controlSocketPath) {
    IpcDiscovery discovery;
    // Each function keeps its own copy of the path, so the returned discovery stays usable after
    // this call has ended.
    discovery.queryTarget = [controlSocketPath](bool serverSide, std::int64_t timeoutMs, std::error_code& error) {
        return queryIpcTarget(serverSide, timeoutMs, error, controlSocketPath);
    };
    discovery.verifyPeerProgram = [controlSocketPath](utils::LocalSocket& socket, bool serverSide,
                                                      std::int64_t timeoutMs) {
        return verifyIpcPeerProgram(socket, serverSide, timeoutMs, controlSocketPath);
    };
    return discovery;
}

}  // namespace shared::ipc
