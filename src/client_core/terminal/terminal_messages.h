#pragma once

// Classifiers of the protocol envelopes that share the terminal stream with
// "TERM" frames. Pure functions; any thread.

#include "shared/protocols/qz_pb/main.pb.h"

namespace shared::protocols {

// An rpc_request with a request id above 0 whose case is the terminal
// environment check or the session rename.
bool isTerminalRpcRequest(const qz_pb::Message& message);

// terminal_session_changed, or an rpc_response with a request id above 0
// whose case answers one of the two requests above.
bool isTerminalServerMessage(const qz_pb::Message& message);

}  // namespace shared::protocols
