#include "shared/protocols/qz_pb/envelope_kind.h"

#include <climits>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/notification.pb.h"
#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"

namespace qz_pb {
namespace {

using google::protobuf::io::CodedInputStream;
using google::protobuf::internal::WireFormatLite;

// The messages whose oneof case is looked up: the envelope, the two RPC
// carriers, and the messages whose fields are all cases of their oneof
// (system state changes, the clipboard and file-transfer carriers).
enum class Level { Envelope, RpcRequest, RpcResponse, Carrier };

bool isCase(Level level, int field) {
    switch (level) {
        case Level::Envelope:
            return field > Message::kTimestampFieldNumber;
        case Level::RpcRequest:
            return field != RpcRequest::kRequestHeaderFieldNumber;
        case Level::RpcResponse:
            return field != RpcResponse::kResponseHeaderFieldNumber;
        case Level::Carrier:
            return true;
    }
    return false;
}

// The level of the message that case `field` holds, when it is looked into.
std::optional<Level> levelInside(Level level, int field) {
    switch (level) {
        case Level::Envelope:
            if (field == Message::kRpcRequestFieldNumber) return Level::RpcRequest;
            if (field == Message::kRpcResponseFieldNumber) return Level::RpcResponse;
            if (field == Message::kSystemStateChangeFieldNumber) return Level::Carrier;
            return std::nullopt;
        case Level::RpcRequest:
            if (field == RpcRequest::kClipRequestFieldNumber) return Level::Carrier;
            if (field == RpcRequest::kFileTransferFtpRequestFieldNumber) return Level::Carrier;
            return std::nullopt;
        case Level::RpcResponse:
            if (field == RpcResponse::kClipResponseFieldNumber) return Level::Carrier;
            if (field == RpcResponse::kFileTransferFtpResponseFieldNumber) return Level::Carrier;
            return std::nullopt;
        case Level::Carrier:
            return std::nullopt;
    }
    return std::nullopt;
}

constexpr int kLevels = 3;

// Reads the fields up to the stream's limit and leaves in cases[depth...]
// the cases the parser would keep. The last case field wins (setting a case
// clears the other); a repeated case merges into the one before, so what it
// held below stays unless the repeat names another case there. A case
// field of another wire type is an unknown field to the parser too.
bool scan(CodedInputStream& input, Level level, int* cases, int depth) {
    while (true) {
        if (input.BytesUntilLimit() == 0) return true;
        const uint32_t tag = input.ReadTag();
        if (tag == 0) return false;
        const int field = static_cast<int>(WireFormatLite::GetTagFieldNumber(tag));
        if (WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED || !isCase(level, field)) {
            if (!WireFormatLite::SkipField(&input, tag)) return false;
            continue;
        }
        uint32_t length = 0;
        if (!input.ReadVarint32(&length) || length > static_cast<uint32_t>(input.BytesUntilLimit())) return false;
        if (cases[depth] != field) {
            for (int below = depth + 1; below < kLevels; ++below) cases[below] = 0;
            cases[depth] = field;
        }
        const std::optional<Level> inside = levelInside(level, field);
        if (!inside) {
            if (!input.Skip(static_cast<int>(length))) return false;
            continue;
        }
        const CodedInputStream::Limit outer = input.PushLimit(static_cast<int>(length));
        if (!scan(input, *inside, cases, depth + 1)) return false;
        input.PopLimit(outer);
    }
}

}  // namespace

std::optional<EnvelopeKind> peekEnvelopeKind(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    input.PushLimit(static_cast<int>(bytes.size()));
    int cases[kLevels] = {0, 0, 0};
    if (!scan(input, Level::Envelope, cases, 0)) return std::nullopt;
    return EnvelopeKind{cases[0], cases[1], cases[2]};
}

EnvelopeKind envelopeKindOf(const Message& message) {
    EnvelopeKind kind{static_cast<int>(message.which_case()), 0, 0};
    if (message.has_rpc_request()) {
        const RpcRequest& rpc = message.rpc_request();
        kind.inner = rpc.which_case();
        if (rpc.has_clip_request()) kind.feature = rpc.clip_request().which_case();
        if (rpc.has_file_transfer_ftp_request()) kind.feature = rpc.file_transfer_ftp_request().which_case();
    } else if (message.has_rpc_response()) {
        const RpcResponse& rpc = message.rpc_response();
        kind.inner = rpc.which_case();
        if (rpc.has_clip_response()) kind.feature = rpc.clip_response().which_case();
        if (rpc.has_file_transfer_ftp_response()) kind.feature = rpc.file_transfer_ftp_response().which_case();
    } else if (message.has_system_state_change()) {
        kind.inner = message.system_state_change().which_case();
    }
    return kind;
}

}  // namespace qz_pb
