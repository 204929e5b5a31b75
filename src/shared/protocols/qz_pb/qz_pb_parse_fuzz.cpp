// Parses outside bytes as the envelope and as the session-start options, the
// two things a peer hands us unframed, and re-serialises what parses. The
// envelope's kind read from the bytes must be the one the parse holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>

#include "shared/protocols/qz_pb/connect.pb.h"
#include "shared/protocols/qz_pb/envelope_kind.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Invalid UTF-8 in string fields is logged by the runtime on every hit.
    google::protobuf::LogSilencer quiet;
    roundTrip<qz_pb::Message>(data, size);
    roundTrip<qz_pb::ConnectOptions>(data, size);
    kindAgrees(data, size);
    return 0;
}
