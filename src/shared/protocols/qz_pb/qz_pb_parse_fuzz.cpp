// Parses outside bytes as the envelope and as the session-start options, the
// two things a peer hands us unframed, and re-serialises what parses. The
// envelope's kind read from the bytes must be the one the parse holds, and
// its parts counted from the bytes no fewer than the parse made.
#include <cstddef>
#include <cstdint>
#include <string>

#include <google/protobuf/stubs/logging.h>

#include "shared/protocols/qz_pb/connect.pb.h"
#include "shared/protocols/qz_pb/envelope_kind.h"
#include "shared/protocols/qz_pb/envelope_parts.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/parsed_parts_for_tests.h"
#include "shared/protocols/qz_pb/qz_pb_test_bytes.h"

namespace {

using qz_pb_test::serializeDeterministic;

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

// A carrier written twice is merged by the parser and counted twice, so the
// count may exceed what the parse made, never fall short of it.
void partsCovered(const uint8_t* data, size_t size) {
    qz_pb::Message message;
    if (!message.ParseFromArray(data, static_cast<int>(size))) return;
    const auto counted =
        qz_pb::countEnvelopeParts(std::string_view(reinterpret_cast<const char*>(data), size), SIZE_MAX - 1);
    if (!counted || *counted < qz_pb_test::partsOf(message)) __builtin_trap();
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
