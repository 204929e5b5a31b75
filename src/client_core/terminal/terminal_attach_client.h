#pragma once

// The contract between a terminal client (whatever shows or drives a remote
// terminal: the command-line tool's bridge, the terminal management model)
// and the per-device terminal connection it attaches to.
//
// Threading: every call in both directions happens on the client's main
// thread. A client may detach from inside any of its callbacks.

#include <cstdint>
#include <string>

#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/terminal/terminal_frame.h"

namespace terminal_connection {

struct TerminalAttachRequest {
    std::string device_id;  // surrounding blanks are ignored
    // Takes part in the device's shared terminal access: a grant one shared
    // client obtained (unlock, positive environment check) counts for all.
    bool shared = false;
};

struct TerminalRequestFailure {
    int64_t request_id = 0;  // the id the client itself put into the request
    uint8_t kind = 0;        // 1 environment check, 2 session rename
    uint8_t reason = 0;      // 1 no answer in time, 2 a retry could not be sent
};

class TerminalAttachClient {
public:
    virtual ~TerminalAttachClient() = default;
    // Peer connected and binary data channel open; at most once per attachment.
    virtual void onTerminalReady() = 0;
    // "initializing_session", "discovering_device", "establishing_channel",
    // "optimizing_connection", "completing_handshake".
    virtual void onTerminalProgress(const char* stage) { (void)stage; }
    virtual void onTerminalFrame(const shared::terminal::Frame& frame) = 0;
    // An answer to one of this client's requests (its own request id
    // restored) or a terminal_session_changed notice.
    virtual void onTerminalMessage(const qz_pb::Message& message) = 0;
    virtual void onTerminalRequestFailed(const TerminalRequestFailure& failure) = 0;
    // The connection ended; the client has already been dropped from it.
    virtual void onTerminalClosed(const std::string& message, int code, int rejectReason) = 0;
};

}  // namespace terminal_connection
