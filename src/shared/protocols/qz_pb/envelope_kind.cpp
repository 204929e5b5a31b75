#include "shared/protocols/qz_pb/envelope_kind.h"

#include <climits>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/wire_format.h>
#include <google/protobuf/wire_format_lite.h>

#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/notification.pb.h"
#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"

namespace qz_pb {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::io::CodedInputStream;
using google::protobuf::internal::WireFormat;
using google::protobuf::internal::WireFormatLite;

// The member of a oneof of `message` that `tag` sets, as the schema has it;
// null for any other field, also for a number the schema does not know and
// for a member written with another wire type: the parser keeps those as
// unknown fields and leaves the case as it was.
const FieldDescriptor* caseOf(const Descriptor* message, uint32_t tag) {
    const FieldDescriptor* member = message->FindFieldByNumber(static_cast<int>(WireFormatLite::GetTagFieldNumber(tag)));
    if (!member || !member->real_containing_oneof()) return nullptr;
    return WireFormat::WireTypeForField(member) == WireFormatLite::GetTagWireType(tag) ? member : nullptr;
}

// The message whose case is looked up below case `field` of `message`: the
// RPC carriers in the envelope, the system state change, and the clipboard
// and file-transfer carriers in the RPC carriers.
const Descriptor* lookedInto(const Descriptor* message, int field) {
    if (message == Message::descriptor()) {
        if (field == Message::kRpcRequestFieldNumber) return RpcRequest::descriptor();
        if (field == Message::kRpcResponseFieldNumber) return RpcResponse::descriptor();
        if (field == Message::kSystemStateChangeFieldNumber) return SystemStateChange::descriptor();
    } else if (message == RpcRequest::descriptor()) {
        if (field == RpcRequest::kClipRequestFieldNumber) return ClipboardRequest::descriptor();
        if (field == RpcRequest::kFileTransferFtpRequestFieldNumber) return FileTransferFtpRequest::descriptor();
    } else if (message == RpcResponse::descriptor()) {
        if (field == RpcResponse::kClipResponseFieldNumber) return ClipboardResponse::descriptor();
        if (field == RpcResponse::kFileTransferFtpResponseFieldNumber) return FileTransferFtpResponse::descriptor();
    }
    return nullptr;
}

constexpr int kLevels = 3;

// Reads the fields up to the stream's limit and leaves in cases[depth...]
// the cases the parser would keep. The last case field wins (setting a case
// clears the other); a repeated case merges into the one before, so what it
// held below stays unless the repeat names another case there.
bool scan(CodedInputStream& input, const Descriptor* message, int* cases, int depth) {
    while (true) {
        if (input.BytesUntilLimit() == 0) return true;
        const uint32_t tag = input.ReadTag();
        if (tag == 0) return false;
        const FieldDescriptor* member = caseOf(message, tag);
        if (!member) {
            if (!WireFormatLite::SkipField(&input, tag)) return false;
            continue;
        }
        const int field = member->number();
        if (cases[depth] != field) {
            for (int below = depth + 1; below < kLevels; ++below) cases[below] = 0;
            cases[depth] = field;
        }
        if (WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            if (!WireFormatLite::SkipField(&input, tag)) return false;
            continue;
        }
        uint32_t length = 0;
        if (!input.ReadVarint32(&length) || length > static_cast<uint32_t>(input.BytesUntilLimit())) return false;
        const Descriptor* inside = lookedInto(message, field);
        if (!inside) {
            if (!input.Skip(static_cast<int>(length))) return false;
            continue;
        }
        const CodedInputStream::Limit outer = input.PushLimit(static_cast<int>(length));
        if (!scan(input, inside, cases, depth + 1)) return false;
        input.PopLimit(outer);
    }
}

}  // namespace

std::optional<EnvelopeKind> peekEnvelopeKind(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    input.PushLimit(static_cast<int>(bytes.size()));
    int cases[kLevels] = {0, 0, 0};
    if (!scan(input, Message::descriptor(), cases, 0)) return std::nullopt;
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
