/*
 * Tells what kind of message a controller's bytes hold and passes them to the business modules.
 * deliverControllerMessage gets the number from parseEnvelopeType and drops bytes that yield none.
 * isDirectDispatchMessage takes such a number with the same bytes and opens the envelope again
 * only for RPCs, where the number alone does not decide. Nothing is kept between calls.
 */
#include "server_core/foundation/messaging/envelope_routing.h"

#include "server_core/foundation/business_modules.h"
#include "shared/business/port_mapping/data_frame_envelope.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"

namespace foundation {
namespace {

constexpr int32_t kSendToRom = qz_pb::Message::kSendToRom;
constexpr int32_t kInputEvent = qz_pb::Message::kInputEvent;
constexpr int32_t kRpcRequest = qz_pb::Message::kRpcRequest;
constexpr int32_t kRpcResponse = qz_pb::Message::kRpcResponse;
constexpr int32_t kPortMappingFrame = qz_pb::Message::kPortMappingFrame;

bool parse(std::string_view bytes, qz_pb::Message& message) {
    return message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

std::optional<int32_t> parseEnvelopeType(std::string_view bytes) {
    // A port-mapping DATA frame, most of the bytes that arrive, is told by
    // reading it in place: the full parse would copy its payload only to
    // learn its type. Whatever that reader takes, the full parse takes too.
    if (shared::port_mapping::readDataFrame(bytes)) return kPortMappingFrame;
    qz_pb::Message message;
    // Empty input parses as a valid protobuf message, so success alone is not enough: the unset
    // case turns zero bytes into nullopt.
    if (!parse(bytes, message) || message.which_case() == qz_pb::Message::WHICH_NOT_SET) return std::nullopt;
    return static_cast<int32_t>(message.which_case());
}

bool isDirectDispatchMessage(int32_t type, std::string_view bytes, bool fromFileStream) {
    switch (type) {
        case kSendToRom:
        case kInputEvent:
            return true;
        case kPortMappingFrame:
            return fromFileStream;
        case kRpcRequest: {
            // RPC requests share one outer number, so only the inner case tells a clipboard
            // request from the others; bytes that do not parse are not direct.
            qz_pb::Message message;
            return parse(bytes, message) && message.rpc_request().which_case() == qz_pb::RpcRequest::kClipRequest;
        }
        case kRpcResponse: {
            qz_pb::Message message;
            return parse(bytes, message) && message.rpc_response().which_case() == qz_pb::RpcResponse::kClipResponse;
        }
        default:
            return false;
    }
}

bool deliverControllerMessage(BusinessModules& modules, int32_t handle, std::string_view bytes) {
    const std::optional<int32_t> type = parseEnvelopeType(bytes);
    if (!type) return false;
    return modules.dispatchControllerMessage(
        ControllerMessage{*type, handle, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data())});
}

uint32_t pushTypeCode(std::string_view type) {
    uint32_t hash = 2166136261u;
    for (const char c : type) {
        // The cast keeps bytes from 0x80 up between 0 and 255; a sign-extended char would alter
        // the upper hash bits. Empty text returns the start value 2166136261.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace foundation
