#include "shared/protocols/qz_pb/envelope_parts.h"

#include <climits>
#include <cstdint>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format.h>
#include <google/protobuf/wire_format_lite.h>

#include "shared/protocols/qz_pb/envelope_kind.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "shared/protocols/qz_pb/transfer_limits.h"

namespace qz_pb {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::io::CodedInputStream;
using google::protobuf::internal::WireFormat;
using google::protobuf::internal::WireFormatLite;

// The parser's own nesting limit: deeper bytes do not parse.
constexpr int kMaxDepth = 100;
// A packed number takes at most 8 bytes once parsed, from 1 on the wire.
constexpr std::size_t kPackedBytesPerPart = 8;

struct PartCount {
    std::size_t parts = 0;
    std::size_t stopAfter = 0;
    bool full() const { return parts > stopAfter; }
};

bool isText(const FieldDescriptor& field) {
    return field.type() == FieldDescriptor::TYPE_STRING || field.type() == FieldDescriptor::TYPE_BYTES;
}

// The parts a length-delimited value of `field` makes; `inside` is set when
// the value is a message whose own fields count too.
std::size_t partsOfDelimited(const FieldDescriptor* field, uint32_t length, const Descriptor*& inside) {
    inside = nullptr;
    if (!field) return 1;
    if (field->type() == FieldDescriptor::TYPE_MESSAGE) {
        inside = field->message_type();
        return 1;
    }
    if (isText(*field)) return field->is_repeated() ? 1 : 0;
    if (field->is_packable()) return length / kPackedBytesPerPart;
    return 1;
}

// A number or fixed-size value: no part when the schema has the field with
// this wire type (a repeated number may come unpacked), one when the parser
// keeps it as an unknown field.
std::size_t partsOfScalar(const FieldDescriptor* field, uint32_t tag) {
    if (!field) return 1;
    const auto wireType = WireFormatLite::GetTagWireType(tag);
    if (field->is_packable() && WireFormat::WireTypeForFieldType(field->type()) == wireType) return 0;
    return WireFormat::WireTypeForField(field) == wireType ? 0 : 1;
}

// The fields of a group opened by `start`, up to its end tag. The schema
// has no groups, so the parser keeps the group and everything in it as
// unknown fields: a part each, at any depth.
bool countGroup(CodedInputStream& input, uint32_t start, PartCount& count, int depth) {
    if (depth > kMaxDepth) return false;
    const uint32_t end =
        WireFormatLite::MakeTag(WireFormatLite::GetTagFieldNumber(start), WireFormatLite::WIRETYPE_END_GROUP);
    while (!count.full()) {
        const uint32_t tag = input.ReadTag();
        if (tag == end) return true;
        if (tag == 0) return false;
        ++count.parts;
        if (WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_START_GROUP) {
            if (!countGroup(input, tag, count, depth + 1)) return false;
        } else if (!WireFormatLite::SkipField(&input, tag)) {
            return false;
        }
    }
    return true;
}

bool countParts(CodedInputStream& input, const Descriptor* message, PartCount& count, int depth) {
    if (depth > kMaxDepth) return false;
    while (input.BytesUntilLimit() > 0 && !count.full()) {
        const uint32_t tag = input.ReadTag();
        if (tag == 0) return false;
        const FieldDescriptor* field =
            message->FindFieldByNumber(static_cast<int>(WireFormatLite::GetTagFieldNumber(tag)));
        if (WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_START_GROUP) {
            ++count.parts;
            if (!countGroup(input, tag, count, depth + 1)) return false;
            continue;
        }
        if (WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            count.parts += partsOfScalar(field, tag);
            if (!WireFormatLite::SkipField(&input, tag)) return false;
            continue;
        }
        uint32_t length = 0;
        if (!input.ReadVarint32(&length) || length > static_cast<uint32_t>(input.BytesUntilLimit())) return false;
        const Descriptor* inside = nullptr;
        count.parts += partsOfDelimited(field, length, inside);
        if (!inside) {
            if (!input.Skip(static_cast<int>(length))) return false;
            continue;
        }
        const CodedInputStream::Limit outer = input.PushLimit(static_cast<int>(length));
        if (!countParts(input, inside, count, depth + 1)) return false;
        if (count.full()) return true;
        input.PopLimit(outer);
    }
    return true;
}

bool carriesFileList(const EnvelopeKind& kind) {
    using Fq = FileTransferFtpRequest;
    using Fs = FileTransferFtpResponse;
    if (kind.envelope == Message::kRpcRequestFieldNumber) {
        return kind.inner == RpcRequest::kFileTransferFtpRequestFieldNumber &&
               (kind.feature == Fq::kReceiveRequestFieldNumber || kind.feature == Fq::kSendRequestFieldNumber);
    }
    if (kind.envelope == Message::kRpcResponseFieldNumber) {
        return kind.inner == RpcResponse::kFileTransferFtpResponseFieldNumber &&
               (kind.feature == Fs::kReceiveResponseFieldNumber || kind.feature == Fs::kSendResponseFieldNumber ||
                kind.feature == Fs::kFileDirectoryFieldNumber);
    }
    return false;
}

}  // namespace

std::optional<std::size_t> countEnvelopeParts(std::string_view bytes, std::size_t stopAfter) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    input.PushLimit(static_cast<int>(bytes.size()));
    PartCount count{0, stopAfter};
    if (!countParts(input, Message::descriptor(), count, 0)) return std::nullopt;
    return count.full() ? stopAfter + 1 : count.parts;
}

std::size_t maxEnvelopeParts(const EnvelopeKind& kind) {
    return carriesFileList(kind) ? kFileTransferMaxListEntries + kEnvelopeMaxParts : kEnvelopeMaxParts;
}

}  // namespace qz_pb
