#include "shared/protocols/qz_pb/envelope_parts.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <vector>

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

// A field of the schema and the wire types the parser keeps in it; with any
// other wire type its value becomes an unknown field.
struct KnownField {
    const FieldDescriptor* descriptor = nullptr;
    uint8_t keptWireTypes = 0;

    static KnownField of(const FieldDescriptor* field) {
        if (!field) return {};
        uint8_t kept = 1u << WireFormat::WireTypeForField(field);
        // A repeated number may come packed or not.
        if (field->is_packable()) {
            kept |= 1u << WireFormat::WireTypeForFieldType(field->type());
            kept |= 1u << WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
        }
        return {field, kept};
    }

    bool keeps(uint32_t tag) const { return (keptWireTypes >> WireFormatLite::GetTagWireType(tag)) & 1u; }
};

// The fields of a message by number. The schema's own lookup costs several
// times what reading a small field does, so a peer's list of numbers would
// be counted at the speed of the lookups.
class FieldsByNumber {
public:
    explicit FieldsByNumber(const Descriptor& message) : message_(message) {
        int largest = 0;
        for (int i = 0; i < message.field_count(); ++i) largest = std::max(largest, message.field(i)->number());
        if (largest > kMaxTableNumber) return;
        fields_.resize(static_cast<std::size_t>(largest) + 1);
        for (int i = 0; i < message.field_count(); ++i) {
            fields_[static_cast<std::size_t>(message.field(i)->number())] = KnownField::of(message.field(i));
        }
    }

    KnownField find(uint32_t number) const {
        if (number < fields_.size()) return fields_[number];
        return fields_.empty() ? KnownField::of(message_.FindFieldByNumber(static_cast<int>(number))) : KnownField{};
    }

private:
    static constexpr int kMaxTableNumber = 4096;
    const Descriptor& message_;
    std::vector<KnownField> fields_;
};

// The tables of every message an envelope may hold, built on first use.
const FieldsByNumber& fieldsOf(const Descriptor* message) {
    static const auto* const tables = [] {
        auto* built = new std::unordered_map<const Descriptor*, FieldsByNumber>();
        std::vector<const Descriptor*> pending{Message::descriptor()};
        while (!pending.empty()) {
            const Descriptor* next = pending.back();
            pending.pop_back();
            if (!built->try_emplace(next, *next).second) continue;
            for (int i = 0; i < next->field_count(); ++i) {
                if (const Descriptor* inside = next->field(i)->message_type()) pending.push_back(inside);
            }
        }
        return built;
    }();
    return tables->at(message);
}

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
std::size_t partsOfScalar(const KnownField& field, uint32_t tag) { return field.keeps(tag) ? 0 : 1; }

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

// Skips the value of a number or fixed-size field as the parser reads it.
bool skipScalar(CodedInputStream& input, uint32_t tag) {
    switch (WireFormatLite::GetTagWireType(tag)) {
        case WireFormatLite::WIRETYPE_VARINT: {
            uint64_t value = 0;
            return input.ReadVarint64(&value);
        }
        case WireFormatLite::WIRETYPE_FIXED64:
            return input.Skip(8);
        case WireFormatLite::WIRETYPE_FIXED32:
            return input.Skip(4);
        default:
            return WireFormatLite::SkipField(&input, tag);
    }
}

bool countParts(CodedInputStream& input, const Descriptor* message, PartCount& count, int depth) {
    if (depth > kMaxDepth) return false;
    const FieldsByNumber& fields = fieldsOf(message);
    while (input.BytesUntilLimit() > 0 && !count.full()) {
        const uint32_t tag = input.ReadTag();
        if (tag == 0) return false;
        const KnownField field = fields.find(WireFormatLite::GetTagFieldNumber(tag));
        if (WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_START_GROUP) {
            ++count.parts;
            if (!countGroup(input, tag, count, depth + 1)) return false;
            continue;
        }
        if (WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
            count.parts += partsOfScalar(field, tag);
            if (!skipScalar(input, tag)) return false;
            continue;
        }
        uint32_t length = 0;
        if (!input.ReadVarint32(&length) || length > static_cast<uint32_t>(input.BytesUntilLimit())) return false;
        const Descriptor* inside = nullptr;
        count.parts += partsOfDelimited(field.descriptor, length, inside);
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
