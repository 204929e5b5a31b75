#include "client_core/terminal/terminal_messages.h"

namespace shared::protocols {

bool isTerminalRpcRequest(const qz_pb::Message& message) {
    if (message.which_case() != qz_pb::Message::kRpcRequest) return false;
    const qz_pb::RpcRequest& request = message.rpc_request();
    if (!request.has_request_header() || request.request_header().request_id() <= 0) return false;
    return request.which_case() == qz_pb::RpcRequest::kTerminalCheckEnvReq ||
           request.which_case() == qz_pb::RpcRequest::kTerminalRenameSessionReq;
}

bool isTerminalServerMessage(const qz_pb::Message& message) {
    if (message.which_case() == qz_pb::Message::kTerminalSessionChanged) return true;
    if (message.which_case() != qz_pb::Message::kRpcResponse) return false;
    const qz_pb::RpcResponse& response = message.rpc_response();
    if (!response.has_response_header() || response.response_header().request_id() <= 0) return false;
    return response.which_case() == qz_pb::RpcResponse::kTerminalCheckEnvResp ||
           response.which_case() == qz_pb::RpcResponse::kTerminalRenameSessionResp;
}

}  // namespace shared::protocols
