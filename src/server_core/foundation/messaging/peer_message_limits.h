#pragma once

// The largest message of each kind that the controlled side takes from a
// controller. A message past its kind's limit is dropped before it is parsed
// (and, on the engine's streams, before it is copied), so nothing a peer
// sends costs more memory than the largest message of its kind may: a JSON
// value takes tens of times its text's size once parsed, and a wide array of
// 60 MB took the server to 2.5 GB.
//
// Each limit is the largest message the protocol lets a peer build for the
// kind, with room for its fields; see the .cpp for what each one carries.
//
// Threading: constants and pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qz_pb {
struct EnvelopeKind;
}

namespace foundation {

// The engine's streams from the controller.
enum class PeerStream : std::int32_t {
    Control = 0,      // raw control (input) records and envelopes
    Text = 1,         // envelopes
    File = 2,         // envelopes with file, clipboard and port-mapping data
    Binary = 3,       // terminal frames and terminal envelopes
    DataChannel = 4,  // the name of a data channel the controller opened
    NewControl = 5,   // the controller's session-start data
};

// The largest message a stream carries at all.
std::size_t maxStreamBytes(PeerStream stream);
// The largest envelope of the oneof case `type` of qz_pb::Message.
std::size_t maxEnvelopeBytes(std::int32_t type);
// The same for the kind read from an envelope's bytes: a file-transfer
// request that carries a task's file list may be larger than other RPCs.
std::size_t maxEnvelopeBytes(const qz_pb::EnvelopeKind& kind);
// The largest raw control record (JSON input on the control stream).
std::size_t maxRawControlBytes();
// The largest message like `bytes` on `stream`: on the envelope streams by
// the kind its bytes hold (read without parsing them), else the stream's
// limit. Checked in the engine's callback, before the bytes are copied.
std::size_t maxPeerMessageBytes(PeerStream stream, std::string_view bytes);

// The stream's name in log lines ("control", "text", ...).
const char* peerStreamName(PeerStream stream);

// True when `bytes` is at most `limit`; otherwise logs the drop (a
// rate-limited warning naming the stream, the envelope case `type` or -1,
// the size and the limit) and returns false.
bool admitPeerMessage(PeerStream stream, std::int32_t type, std::size_t bytes, std::size_t limit);

// True when the envelope `bytes` of `kind` makes at most the parts its kind
// may have once parsed (shared/protocols/qz_pb/envelope_parts.h); otherwise
// logs the drop like admitPeerMessage and returns false. Counts the wire
// bytes without parsing them.
bool admitEnvelopeParts(PeerStream stream, const qz_pb::EnvelopeKind& kind, std::string_view bytes);

}  // namespace foundation
