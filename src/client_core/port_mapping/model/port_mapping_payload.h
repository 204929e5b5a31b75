#pragma once

// The JSON payloads of the controller's half of the stream handshake: the
// SYN it sends and the SYN_ACK it reads. Pure functions.

#include <cstddef>
#include <cstdint>
#include <string>

namespace port_mapping {

inline constexpr int kProtocolVersion = 1;

// {"target_host":...,"target_port":...,"version":...} without white space.
std::string buildSynPayload(const std::string& targetHost, std::uint16_t targetPort, int version);

struct SynAck {
    bool ok = false;
    std::int32_t version = kProtocolVersion;  // when absent
    std::string error;
};

// The controlled side's answer is a few members and the text of a failed
// connection; a longer payload is refused before it is parsed.
inline constexpr std::size_t kMaxSynAckBytes = 4096;

// A JSON object with a boolean "ok", an optional 32-bit integer "version"
// and an optional string "error", at most kMaxSynAckBytes long; anything
// else fails with `failure` set.
bool parseSynAckPayload(const std::string& payload, SynAck& out, std::string& failure);

}  // namespace port_mapping
