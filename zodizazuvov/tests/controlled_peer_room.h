#pragma once

// For the controlled test peers of end-to-end tests: an engine callback
// table that ignores everything a peer does not handle, and the one room a
// peer creates on the relay.

#include <string>

#include "zodizazuvov/zodizazuvov.h"

namespace zodizazuvov::testing {

namespace quiet {
inline void data(SessionHandle_t, const char*, int) {}
inline void code(SessionHandle_t, int) {}
inline void report(SessionHandle_t, const char*, int, const char*, int) {}
inline void capture(SessionHandle_t, VideoCaptureTarget, int, unsigned, int) {}
inline int query(uint32_t, uint32_t, uint32_t, uint64_t, uint32_t) { return -1; }
inline void newControl(SessionHandle_t, NewControlInfo*) {}
inline void room(SessionHandle_t, ControlledRoomState) {}
inline void peer(SessionHandle_t, PeerConnectionState) {}
}  // namespace quiet

// Every callback set to one that does nothing; a peer sets those it handles.
inline StreamerControlledCallbacks quietControlledCallbacks() {
    StreamerControlledCallbacks callbacks{};
    callbacks.onReceiveControlData = quiet::data;
    callbacks.onReceiveTextData = quiet::data;
    callbacks.onReceiveFileData = quiet::data;
    callbacks.onReceiveBinaryData = quiet::data;
    callbacks.onRoomState = quiet::room;
    callbacks.onSignalPush = quiet::data;
    callbacks.onQosStats = quiet::data;
    callbacks.onCaptureFailed = quiet::capture;
    callbacks.onEngineQuery = quiet::query;
    callbacks.onNewControl = quiet::newControl;
    callbacks.onPeerConnectionState = quiet::peer;
    callbacks.onConnectionStateCodeChange = quiet::code;
    callbacks.onReportEvent = quiet::report;
    callbacks.onReceiveDataChannel = quiet::data;
    return callbacks;
}

// Creates the peer's room with `token` on the relay at `server` (host:port),
// connecting within 3 s and retrying every 100 ms; the engine's answer.
inline SessionHandle_t createPeerRoom(StreamerControlledInterface* engine, const std::string& token,
                                      const std::string& server) {
    const char* servers[1] = {server.c_str()};
    int32_t lengths[1] = {static_cast<int32_t>(server.size())};
    StreamerRoomConfig config{};
    config.token = token.data();
    config.tokenLength = static_cast<int32_t>(token.size());
    config.signalServers = const_cast<char**>(servers);
    config.signalServerLengths = lengths;
    config.signalServerCount = 1;
    config.wsConnectTimeoutMs = 3000;
    config.retryDeltaMs = 100;
    return engine->CreateRoom(&config);
}

}  // namespace zodizazuvov::testing
