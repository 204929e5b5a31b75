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

// The largest message a stream carries at all: checked in the engine's
// callback, before the bytes are copied.
std::size_t maxStreamBytes(PeerStream stream);
// The largest envelope of the oneof case `type` of qz_pb::Message.
std::size_t maxEnvelopeBytes(std::int32_t type);
// The largest raw control record (JSON input on the control stream).
std::size_t maxRawControlBytes();

// The stream's name in log lines ("control", "text", ...).
const char* peerStreamName(PeerStream stream);

// True when `bytes` is at most `limit`; otherwise logs the drop (a
// rate-limited warning naming the stream, the envelope case `type` or -1,
// the size and the limit) and returns false.
bool admitPeerMessage(PeerStream stream, std::int32_t type, std::size_t bytes, std::size_t limit);

}  // namespace foundation
