#include "shared/business/port_mapping/data_frame_envelope.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstring>

#include "shared/protocols/qz_pb/main.pb.h"

namespace shared::port_mapping {
namespace {

using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;

constexpr int kFrameField = qz_pb::Message::kPortMappingFrameFieldNumber;
constexpr int kPayloadField = qz_pb::PortMappingFrame::kPayloadFieldNumber;

constexpr std::uint32_t tagOf(int field, WireFormatLite::WireType type) {
    return static_cast<std::uint32_t>(field) << 3 | static_cast<std::uint32_t>(type);
}

// Protobuf's own parse takes a tag or a length in at most five bytes, a
// length below 2^31; CodedInputStream's 32-bit reads take up to ten bytes
// and drop the high bits. Read as the parse does, so that this reader never
// finds a frame in bytes the parse refuses.
constexpr int kMostTagOrLengthBytes = 5;

bool readTag(CodedInputStream& in, std::uint32_t& tag) {
    const int before = in.CurrentPosition();
    tag = in.ReadTag();
    return in.CurrentPosition() - before <= kMostTagOrLengthBytes;
}

bool readLength(CodedInputStream& in, std::uint32_t& length) {
    const int before = in.CurrentPosition();
    std::uint64_t value = 0;
    if (!in.ReadVarint64(&value) || in.CurrentPosition() - before > kMostTagOrLengthBytes || value > INT32_MAX) {
        return false;
    }
    length = static_cast<std::uint32_t>(value);
    return true;
}

// The frame's fields up to its payload, whose bytes follow; false for a
// field other than the frame's own.
bool readFrameFields(CodedInputStream& in, DataFrameView& view, std::uint64_t& type) {
    bool payloadSeen = false;
    std::uint32_t tag = 0;
    while (true) {
        if (!readTag(in, tag)) return false;
        if (tag == 0) break;
        std::uint64_t value = 0;
        switch (tag) {
            case tagOf(qz_pb::PortMappingFrame::kSessionIdFieldNumber, WireFormatLite::WIRETYPE_VARINT):
                if (!in.ReadVarint64(&value)) return false;
                break;
            case tagOf(qz_pb::PortMappingFrame::kRuleIdFieldNumber, WireFormatLite::WIRETYPE_VARINT):
                if (!in.ReadVarint64(&view.ruleId)) return false;
                break;
            case tagOf(qz_pb::PortMappingFrame::kStreamIdFieldNumber, WireFormatLite::WIRETYPE_VARINT):
                if (!in.ReadVarint64(&view.streamId)) return false;
                break;
            case tagOf(qz_pb::PortMappingFrame::kTypeFieldNumber, WireFormatLite::WIRETYPE_VARINT):
                if (!in.ReadVarint64(&type)) return false;
                break;
            case tagOf(kPayloadField, WireFormatLite::WIRETYPE_LENGTH_DELIMITED): {
                std::uint32_t length = 0;
                const void* data = nullptr;
                int available = 0;
                if (!readLength(in, length) || !in.GetDirectBufferPointer(&data, &available) ||
                    static_cast<std::uint32_t>(available) < length) {
                    return false;
                }
                view.payload = {static_cast<const char*>(data), length};
                payloadSeen = true;
                in.Skip(static_cast<int>(length));
                break;
            }
            default:
                return false;
        }
    }
    // An empty payload is left out of the bytes altogether.
    if (!payloadSeen) view.payload = {};
    return in.ConsumedEntireMessage();
}

}  // namespace

std::size_t writeDataFrameHeader(std::uint64_t ruleId, std::uint64_t streamId, std::size_t payloadBytes,
                                 char* payload) {
    qz_pb::PortMappingFrame fields;
    fields.set_session_id(1);
    fields.set_rule_id(ruleId);
    fields.set_stream_id(streamId);
    fields.set_type(qz_pb::PortMappingFrame::DATA);
    const std::size_t fieldBytes = fields.ByteSizeLong();
    std::size_t frameBytes = fieldBytes;
    if (payloadBytes > 0) {
        frameBytes += CodedOutputStream::VarintSize32(tagOf(kPayloadField, WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) +
                      CodedOutputStream::VarintSize64(payloadBytes) + payloadBytes;
    }

    std::uint8_t header[kDataFrameHeadroom];
    std::uint8_t* at =
        CodedOutputStream::WriteTagToArray(tagOf(kFrameField, WireFormatLite::WIRETYPE_LENGTH_DELIMITED), header);
    at = CodedOutputStream::WriteVarint64ToArray(frameBytes, at);
    at = fields.SerializeWithCachedSizesToArray(at);
    if (payloadBytes > 0) {
        at = CodedOutputStream::WriteTagToArray(tagOf(kPayloadField, WireFormatLite::WIRETYPE_LENGTH_DELIMITED), at);
        at = CodedOutputStream::WriteVarint64ToArray(payloadBytes, at);
    }
    const auto length = static_cast<std::size_t>(at - header);
    std::memcpy(payload - length, header, length);
    return length;
}

std::optional<DataFrameView> readDataFrame(std::string_view envelope) {
    if (envelope.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    CodedInputStream in(reinterpret_cast<const std::uint8_t*>(envelope.data()), static_cast<int>(envelope.size()));
    // A second frame field would be merged into the first; that rare shape
    // is left to the full parse, as is every other field.
    std::uint32_t tag = 0;
    if (!readTag(in, tag) || tag != tagOf(kFrameField, WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) return std::nullopt;
    std::uint32_t frameBytes = 0;
    if (!readLength(in, frameBytes)) return std::nullopt;
    const int start = in.CurrentPosition();
    if (envelope.size() - static_cast<std::size_t>(start) != frameBytes) return std::nullopt;
    DataFrameView view;
    std::uint64_t type = 0;
    if (!readFrameFields(in, view, type) || type != qz_pb::PortMappingFrame::DATA) return std::nullopt;
    return view;
}

}  // namespace shared::port_mapping
