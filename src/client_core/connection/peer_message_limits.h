#pragma once

// How large each message from the controlled side may be. Every kind of
// qz_pb::Message the controlled side sends has the size that what it
// carries can reach (a clipboard block, a file block, a port-mapping read,
// a directory listing ...); a larger one is refused where the engine hands
// it over, before it is copied or parsed, so that a hostile peer cannot make
// the controller hold what no honest peer sends. An envelope is also held to
// the parts its kind may have once parsed. Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

// The engine's data streams from the controlled side.
enum class PeerStream { Control, Text, File, Binary, Signal };

struct PeerMessageCheck {
    bool fits = true;
    // What `limit` bounds: "too_large" for the message's bytes,
    // "too_many_parts" for the parts parsing it would make
    // (shared/protocols/qz_pb/envelope_parts.h).
    const char* reason = "too_large";
    std::size_t limit = 0;
    // The envelope's case (qz_pb::Message's `which`); 0 for none and for
    // bytes that are no envelope.
    int envelope = 0;
    // For log lines: the message's kind as its oneof cases spell it
    // ("rpc_response.clip_response.file_contents_response"), or what the
    // bytes are when they are no envelope ("terminal_frame", "json_text").
    std::string kind;
};

PeerMessageCheck checkPeerMessage(PeerStream stream, std::string_view bytes);

// The session-start negotiation text the controlled side answers with: a
// short JSON object of codecs and samplings.
inline constexpr std::size_t kMaxPeerNegotiationBytes = 64 * 1024;

const char* peerStreamName(PeerStream stream);
