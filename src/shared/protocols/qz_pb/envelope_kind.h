#pragma once

#include <optional>
#include <string_view>

namespace qz_pb {

class Message;

// Which kind of message a serialised qz_pb::Message holds, read from its
// wire bytes without building it, so that a reader can hold a peer's
// message to the size its kind may have before it parses it. Each level is
// the field number of the case its oneof `which` will hold once parsed, 0
// when none is set: the envelope's case; for rpc_request, rpc_response and
// system_state_change the case of that message; for the clipboard and
// file-transfer carriers of the RPC messages the case below that. Pure
// function; any thread.
struct EnvelopeKind {
    int envelope = 0;
    int inner = 0;
    int feature = 0;

    bool operator==(const EnvelopeKind&) const = default;
};

// None when the bytes do not follow the wire format far enough to be read;
// such bytes would not parse either.
std::optional<EnvelopeKind> peekEnvelopeKind(std::string_view bytes);

// The same kind as a parsed message holds it.
EnvelopeKind envelopeKindOf(const Message& message);

}  // namespace qz_pb
