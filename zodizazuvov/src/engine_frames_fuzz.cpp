// What a relay and a peer send must never crash or hang either engine. The
// target plays the relay on a loopback socket: each input joins a room of
// the real engine (the first byte picks the controlled side or the
// controller, which also starts a session), then hands it the input's
// frames, cut as the engine's link cuts them; a probe that the engine must
// answer ends each input, so every frame before it was handled. Everything
// the engine sends back must be whole frames, and the JSON it hands the
// program about what the peer sent (media tracks, statistics) must parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "../tests/frame_socket.h"
#include "wire_protocol.h"
#include "zodizazuvov/zodizazuvov.h"

namespace {

using namespace zodizazuvov;
using testing::FrameSocket;
using testing::LoopbackListener;
using wire::FrameType;
using wire::PeerKind;

constexpr int kConnectMs = 10000;
const std::string kProbeMarker("fuzz-end", 8);

void ignoreData(SessionHandle_t, const char*, int) {}
void ignoreCode(SessionHandle_t, int) {}
void ignoreReport(SessionHandle_t, const char*, int, const char*, int) {}

// A JSON object the engine built from what the peer sent.
void mustBeJsonObject(SessionHandle_t, const char* text, int length) {
    if (!nlohmann::json::parse(std::string_view(text, static_cast<std::size_t>(length)), nullptr, false).is_object()) {
        std::abort();
    }
}

StreamerControlledInterface* controlled() {
    static StreamerControlledInterface* engine = [] {
        static StreamerControlledCallbacks callbacks{};
        callbacks.onReceiveControlData = ignoreData;
        callbacks.onReceiveTextData = ignoreData;
        callbacks.onReceiveFileData = ignoreData;
        callbacks.onReceiveBinaryData = ignoreData;
        callbacks.onSignalPush = ignoreData;
        callbacks.onQosStats = mustBeJsonObject;
        callbacks.onConnectionStateCodeChange = ignoreCode;
        callbacks.onReportEvent = ignoreReport;
        callbacks.onReceiveDataChannel = ignoreData;
        callbacks.onNewControl = [](SessionHandle_t, NewControlInfo*) {};
        auto* table = ExchangeControlledInterface(&callbacks);
        if (!table || table->Initialize("", "streamer-config.json", "fuzz") != 0) std::abort();
        return table;
    }();
    return engine;
}

StreamerControllerInterface* controller() {
    static StreamerControllerInterface* engine = [] {
        static StreamerControllerCallbacks callbacks{};
        callbacks.onReceiveMediaTrack = mustBeJsonObject;
        callbacks.onReceiveControlData = ignoreData;
        callbacks.onReceiveTextData = ignoreData;
        callbacks.onReceiveFileData = ignoreData;
        callbacks.onReceiveBinaryData = ignoreData;
        callbacks.onSignalPush = ignoreData;
        callbacks.onQosStats = mustBeJsonObject;
        callbacks.onConnectionStateCodeChange = ignoreCode;
        callbacks.onReportEvent = ignoreReport;
        callbacks.onDualNegotiateCapability = ignoreData;
        callbacks.onReceiveDataChannel = ignoreData;
        callbacks.onSignalData = ignoreData;
        auto* table = ExchangeControllerInterface(&callbacks);
        if (!table || table->Init("", "streamer-config.json", "fuzz") != 0) std::abort();
        return table;
    }();
    return engine;
}

bool isFrame(const wire::FrameView& frame, FrameType type) { return frame.type == type; }

// Sends a probe and waits for its answer: the engine handled every frame
// before it. False when the engine closed the link instead.
bool settle(FrameSocket& relay) {
    std::string probe(1, static_cast<char>(PeerKind::kProbe));
    probe += kProbeMarker;
    if (!relay.writeFrame(FrameType::kPeer, probe)) return false;
    return relay.readUntil([](const wire::FrameView& frame) {
        return frame.type == FrameType::kPeer && frame.payload.size() == 1 + kProbeMarker.size() &&
               frame.payload[0] == static_cast<char>(PeerKind::kProbeReply) && frame.payload.substr(1) == kProbeMarker;
    });
}

// Writes the input's whole frames; a malformed length goes out as it is
// (the engine must drop the link) and ends the input. `askStatistics`
// has the engine report on the connection before the closing probe.
template <typename AskStatistics>
void feed(FrameSocket& relay, std::string_view input, AskStatistics askStatistics) {
    while (!input.empty()) {
        wire::FrameView frame{};
        const auto status = wire::parseFrame(input, frame);
        if (status == wire::ParseStatus::kNeedMore) break;
        if (status == wire::ParseStatus::kMalformed) {
            relay.write(input);
            relay.readUntil([](const wire::FrameView&) { return false; });
            return;
        }
        if (!relay.write(input.substr(0, frame.frameBytes))) return;
        input.remove_prefix(frame.frameBytes);
    }
    askStatistics();
    settle(relay);
}

std::string roomToken() {
    static unsigned next = 0;
    return "fuzz-room-" + std::to_string(++next);
}

void asControlled(std::string_view input) {
    LoopbackListener listener;
    const std::string token = roomToken();
    const std::string server = listener.address();
    const char* servers[1] = {server.c_str()};
    std::int32_t lengths[1] = {static_cast<std::int32_t>(server.size())};
    StreamerRoomConfig config{};
    config.token = token.data();
    config.tokenLength = static_cast<std::int32_t>(token.size());
    config.signalServers = const_cast<char**>(servers);
    config.signalServerLengths = lengths;
    config.signalServerCount = 1;
    config.wsConnectTimeoutMs = kConnectMs;
    config.retryDeltaMs = 1000;
    auto* engine = controlled();
    const SessionHandle_t handle = engine->CreateRoom(&config);
    if (!handle) std::abort();
    FrameSocket relay(listener.accept());
    if (!relay.readUntil([](const wire::FrameView& f) { return isFrame(f, FrameType::kCreateRoom); })) std::abort();
    relay.writeFrame(FrameType::kRoomCreated, {});
    feed(relay, input, [&] { engine->RequestStatistics(handle); });
    engine->DestroyRoom(handle);
}

void asController(std::string_view input) {
    LoopbackListener listener;
    const std::string token = roomToken();
    const std::string server = listener.address();
    const char* servers[1] = {server.c_str()};
    const std::int32_t lengths[1] = {static_cast<std::int32_t>(server.size())};
    StreamerRoomLoginInfo info{};
    info.token = token.data();
    info.tokenLength = static_cast<std::int32_t>(token.size());
    info.signalServers = servers;
    info.signalServerLengths = lengths;
    info.signalServerCount = 1;
    info.wsConnectTimeoutMs = kConnectMs;
    info.streamerRetryDeltaMs = 1000;
    auto* engine = controller();
    const SessionHandle_t handle = engine->LoginRoom(&info);
    if (!handle) std::abort();
    FrameSocket relay(listener.accept());
    if (!relay.readUntil([](const wire::FrameView& f) { return isFrame(f, FrameType::kLogin); })) std::abort();
    relay.writeFrame(FrameType::kLoginOk, {});
    if (!settle(relay)) std::abort();
    const std::string options = "{}";
    StreamerSessionStartInfo start{};
    start.options = options.data();
    start.optionsLength = static_cast<std::int32_t>(options.size());
    if (engine->StartSession(handle, &start) != 0) std::abort();
    const bool started = relay.readUntil([](const wire::FrameView& f) {
        return f.type == FrameType::kPeer && !f.payload.empty() &&
               f.payload[0] == static_cast<char>(PeerKind::kStartSession);
    });
    if (!started) std::abort();
    feed(relay, input, [&] { engine->QueryQosStats(handle); });
    engine->ExitRoom(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view frames(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        asController(frames);
    } else {
        asControlled(frames);
    }
    return 0;
}
