// Parses outside bytes as the envelope and as the session-start options, the
// two things a peer hands us unframed, and re-serialises what parses. The
// envelope's kind read from the bytes must be the one the parse holds, and
// its parts counted from the bytes no fewer than the parse made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/unknown_field_set.h>

#include "shared/protocols/qz_pb/connect.pb.h"
#include "shared/protocols/qz_pb/envelope_kind.h"
#include "shared/protocols/qz_pb/envelope_parts.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace {

std::string serializeDeterministic(const google::protobuf::Message& message) {
    std::string out;
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    message.SerializeToCodedStream(&coded);
    coded.Trim();
    return out;
}

// What parsed once must serialise to bytes that parse again to the same
// bytes; anything else means a message changed on its way through.
template <typename T>
void roundTrip(const uint8_t* data, size_t size) {
    T message;
    if (!message.ParseFromArray(data, static_cast<int>(size))) return;
    const std::string first = serializeDeterministic(message);
    T again;
    if (!again.ParseFromString(first)) __builtin_trap();
    if (serializeDeterministic(again) != first) __builtin_trap();
}

void kindAgrees(const uint8_t* data, size_t size) {
    qz_pb::Message message;
    if (!message.ParseFromArray(data, static_cast<int>(size))) return;
    const auto peeked = qz_pb::peekEnvelopeKind(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!peeked || !(*peeked == qz_pb::envelopeKindOf(message))) __builtin_trap();
}

std::size_t partsOf(const google::protobuf::UnknownFieldSet& unknown) {
    std::size_t parts = static_cast<std::size_t>(unknown.field_count());
    for (int i = 0; i < unknown.field_count(); ++i) {
        if (unknown.field(i).type() == google::protobuf::UnknownField::TYPE_GROUP) {
            parts += partsOf(unknown.field(i).group());
        }
    }
    return parts;
}

// The objects the parse made, by envelope_parts.h's rule: messages below the
// envelope, elements of repeated texts, unknown fields at any depth.
std::size_t partsOf(const google::protobuf::Message& message) {
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Reflection* reflection = message.GetReflection();
    std::size_t parts = partsOf(reflection->GetUnknownFields(message));
    std::vector<const FieldDescriptor*> fields;
    reflection->ListFields(message, &fields);
    for (const FieldDescriptor* field : fields) {
        if (field->type() == FieldDescriptor::TYPE_MESSAGE) {
            if (!field->is_repeated()) {
                parts += 1 + partsOf(reflection->GetMessage(message, field));
                continue;
            }
            for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
                parts += 1 + partsOf(reflection->GetRepeatedMessage(message, field, i));
            }
        } else if (field->is_repeated() && field->type() == FieldDescriptor::TYPE_STRING) {
            parts += static_cast<std::size_t>(reflection->FieldSize(message, field));
        }
    }
    return parts;
}

// A carrier written twice is merged by the parser and counted twice, so the
// count may exceed what the parse made, never fall short of it.
void partsCovered(const uint8_t* data, size_t size) {
    qz_pb::Message message;
    if (!message.ParseFromArray(data, static_cast<int>(size))) return;
    const auto counted =
        qz_pb::countEnvelopeParts(std::string_view(reinterpret_cast<const char*>(data), size), SIZE_MAX - 1);
    if (!counted || *counted < partsOf(message)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Invalid UTF-8 in string fields is logged by the runtime on every hit.
    google::protobuf::LogSilencer quiet;
    roundTrip<qz_pb::Message>(data, size);
    roundTrip<qz_pb::ConnectOptions>(data, size);
    kindAgrees(data, size);
    partsCovered(data, size);
    return 0;
}
