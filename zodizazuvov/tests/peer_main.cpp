// zodizazuvov_peer: holds one side's table of the engine and is driven by
// line commands on stdin; engine callbacks and command results are printed on
// stdout, one line each. Used by the end-to-end tests.
//
//   zodizazuvov_peer controlled|controller
//
// Commands: init | create TOKEN SERVER [BUDGET_MS] | login TOKEN SERVER [BUDGET_MS] | start H OPTIONS
// | send H CHANNEL LENGTH SEED | capture H TRACK WIDTH HEIGHT | stats H
// | screen H TRACK FPS (controlled: monitor 0 of DISPLAY as the track)
// | window H TRACK WIDTH HEIGHT (controller: paints the track into a new
//   window of that size at the corner of DISPLAY)
// | capability | stop H | exit H | destroy H | clear H | hook RULE...
// | finalize | quit
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "peer_wire.h"
#include "zodizazuvov/zodizazuvov.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

using zodizazuvov::testing::fingerprint;
using zodizazuvov::testing::patternBytes;

std::mutex g_out;
StreamerControlledInterface* g_controlled = nullptr;
StreamerControllerInterface* g_controller = nullptr;

void emit(const std::string& line) {
    std::lock_guard lock(g_out);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string dataLine(const char* what, SessionHandle_t h, const char* channel, const char* data, int len) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s %u %s %d %016" PRIx64, what, h, channel, len,
                  fingerprint({data, static_cast<std::size_t>(len)}));
    return buf;
}

std::string text(const char* data, int len) { return data && len > 0 ? std::string(data, len) : std::string(); }

// Controlled side callbacks.
void cdControl(SessionHandle_t h, const char* d, int n) { emit(dataLine("data", h, "control", d, n)); }
void cdText(SessionHandle_t h, const char* d, int n) { emit(dataLine("data", h, "text", d, n)); }
void cdFile(SessionHandle_t h, const char* d, int n) { emit(dataLine("data", h, "file", d, n)); }
void cdBinary(SessionHandle_t h, const char* d, int n) { emit(dataLine("data", h, "binary", d, n)); }
void cdRoom(SessionHandle_t h, ControlledRoomState s) { emit("room " + std::to_string(h) + " " + std::to_string(s)); }
void cdPush(SessionHandle_t h, const char* d, int n) { emit(dataLine("push", h, "-", d, n)); }
void cdStats(SessionHandle_t h, const char* d, int n) { emit("stats " + std::to_string(h) + " " + text(d, n)); }
void cdCaptureFailed(SessionHandle_t h, VideoCaptureTarget target, int sourceId, unsigned track, int code) {
    emit("capturefailed " + std::to_string(h) + " " + std::to_string(track) + " " + std::to_string(code) + " " +
         std::to_string(target) + " " + std::to_string(sourceId));
}
int cdQuery(uint32_t, uint32_t, uint32_t, uint64_t, uint32_t) { return -1; }
void cdNewControl(SessionHandle_t h, NewControlInfo* info) {
    emit("newcontrol " + std::to_string(h) + " " + text(info->appData, info->dataLength) + " " +
         std::to_string(info->negotiateResultLength));
}
void cdPeer(SessionHandle_t h, PeerConnectionState s) { emit("peer " + std::to_string(h) + " " + std::to_string(s)); }
void cdStateCode(SessionHandle_t h, int code) { emit("statecode " + std::to_string(h) + " " + std::to_string(code)); }
void cdReport(SessionHandle_t h, const char* name, int nameLen, const char* json, int jsonLen) {
    emit("report " + std::to_string(h) + " " + text(name, nameLen) + " " + text(json, jsonLen));
}
void cdChannel(SessionHandle_t h, const char* d, int n) { emit("channel " + std::to_string(h) + " " + text(d, n)); }

// Controller side callbacks.
void crTrack(SessionHandle_t h, const char* d, int n) { emit("track " + std::to_string(h) + " " + text(d, n)); }
void crNothing() {}
void crFrame(SessionHandle_t h, int, VideoFrameContent, int, unsigned track, ViewPort* vp) {
    if (!vp) return;
    emit("frame " + std::to_string(h) + " " + std::to_string(track) + " " + std::to_string(static_cast<int>(vp->width)) +
         " " + std::to_string(static_cast<int>(vp->height)));
}
void crRoom(SessionHandle_t h, ControllerRoomState s) { emit("room " + std::to_string(h) + " " + std::to_string(s)); }
void crPeer(SessionHandle_t h, PeerConnectionState s, PeerUnavailableReason r) {
    emit("peer " + std::to_string(h) + " " + std::to_string(s) + " " + std::to_string(r));
}
void crNegotiate(SessionHandle_t h, const char*, int n) { emit("negotiate " + std::to_string(h) + " " + std::to_string(n)); }
void crSignal(SessionHandle_t h, const char* d, int n) { emit(dataLine("data", h, "signal", d, n)); }

int sendOn(SessionHandle_t h, const std::string& channel, const std::string& bytes) {
    const char* d = bytes.data();
    const int n = static_cast<int>(bytes.size());
    if (g_controlled) {
        if (channel == "control") return g_controlled->SendControlData(h, d, n);
        if (channel == "text") return g_controlled->SendTextData(h, d, n);
        if (channel == "file") return g_controlled->SendFileData(h, d, n);
        if (channel == "binary") return g_controlled->SendBinaryData(h, d, n);
        if (channel == "signal") return g_controlled->SendSignalData(h, d, n);
    } else {
        if (channel == "control") return g_controller->SendControlData(h, d, n);
        if (channel == "text") return g_controller->SendTextData(h, d, n);
        if (channel == "custom") return g_controller->SendCustomData(h, d, n);
        if (channel == "binary") return g_controller->SendBinaryData(h, d, n);
    }
    return -999;
}

SessionHandle_t join(const std::string& token, const std::string& server, int budgetMs) {
    const char* servers[1] = {server.c_str()};
    int32_t lengths[1] = {static_cast<int32_t>(server.size())};
    if (g_controlled) {
        StreamerRoomConfig config{};
        config.token = token.data();
        config.tokenLength = static_cast<int32_t>(token.size());
        config.signalServers = const_cast<char**>(servers);
        config.signalServerLengths = lengths;
        config.signalServerCount = 1;
        config.wsConnectTimeoutMs = budgetMs;
        config.retryDeltaMs = 100;
        return g_controlled->CreateRoom(&config);
    }
    StreamerRoomLoginInfo info{};
    info.token = token.data();
    info.tokenLength = static_cast<int32_t>(token.size());
    info.signalServers = servers;
    info.signalServerLengths = lengths;
    info.signalServerCount = 1;
    info.wsConnectTimeoutMs = budgetMs;
    info.streamerRetryDeltaMs = 100;
    return g_controller->LoginRoom(&info);
}

int run(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    SessionHandle_t h = 0;
    if (verb == "init") {
        return g_controlled ? g_controlled->Initialize("", "streamer-config.json", "peer")
                            : g_controller->Init("", "streamer-config.json", "peer");
    }
    if (verb == "create" || verb == "login") {
        std::string token, server;
        int budgetMs = 2000;
        in >> token >> server >> budgetMs;
        return static_cast<int>(join(token, server, budgetMs));
    }
    if (verb == "capability") {
        if (g_controlled) {
            StreamerEncodeCapability cap{};
            const int r = g_controlled->GetEncodeCapability(&cap);
            emit("capability " + text(cap.data, static_cast<int>(cap.length)));
            return r;
        }
        StreamerText out{};
        g_controller->QueryDecodeCapability(&out);
        emit("capability " + text(out.data, out.length));
        return 0;
    }
    if (verb == "hook") {
        std::string rest;
        std::getline(in, rest);
        return ZodizazuvovTestCommand(rest.c_str());
    }
    if (verb == "finalize") {
        g_controlled ? g_controlled->Finalize() : g_controller->Release();
        return 0;
    }
    in >> h;
    if (verb == "start") {
        std::string options;
        in >> options;
        StreamerSessionStartInfo info{};
        info.options = options.data();
        info.optionsLength = static_cast<int32_t>(options.size());
        return g_controller->StartSession(h, &info);
    }
    if (verb == "send") {
        std::string channel;
        std::size_t length = 0;
        std::uint32_t seed = 0;
        in >> channel >> length >> seed;
        return sendOn(h, channel, patternBytes(length, seed));
    }
    if (verb == "capture") {
        StreamerVideoCaptureParam p{};
        in >> p.videoTrackIndex >> p.resolutionWidth >> p.resolutionHeight;
        p.fps = 30;
        p.screenId = static_cast<std::int32_t>(p.videoTrackIndex) + 10;
        return g_controlled->StartVideoCapture(h, &p);
    }
    if (verb == "screen") {
        StreamerVideoCaptureParam p{};
        in >> p.videoTrackIndex >> p.fps;
        p.captureType = kVideoCaptureScreen;
        return g_controlled->StartVideoCapture(h, &p);
    }
    if (verb == "window") {
        static LinuxWindow window{};
        int track = 0;
        in >> track >> window.width >> window.height;
        Display* display = XOpenDisplay(nullptr);
        if (!display) return -1;
        window.kind = 1;
        window.display = display;
        window.windowId = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                              static_cast<unsigned>(window.width),
                                              static_cast<unsigned>(window.height), 0, 0, 0);
        window.scaleX = window.scaleY = 1.f;
        XMapWindow(display, window.windowId);
        XSync(display, False);
        LinuxWindowInit(&window);
        const StreamerVideoRenderInfo render{&window, track, 0};
        return g_controller->VideoRenderStart(h, &render);
    }
    if (verb == "audio") {  // controlled: send the desktop's output as a track
        StreamerAudioCaptureParam p{};
        in >> p.track;
        return g_controlled->StartAudioCapture(h, &p);
    }
    if (verb == "play") {  // controller: play a track at a volume
        StreamerAudioRenderInfo info{};
        in >> info.track >> info.volume;
        return g_controller->AudioRenderStart(h, &info);
    }
    if (verb == "mic") {  // controller: send the default source
        StreamerAudioCaptureInfo info{};
        return g_controller->AudioCaptureStart(h, &info);
    }
    if (verb == "speaker") {  // controlled: play what the controller sends
        StreamerAudioRenderParam p{};
        in >> p.volume;
        return g_controlled->StartAudioRender(h, &p);
    }
    if (verb == "stats") return g_controlled ? g_controlled->RequestStatistics(h) : g_controller->QueryQosStats(h);
    if (verb == "stop") return g_controller->StopSession(h);
    if (verb == "exit") return g_controller->ExitRoom(h);
    if (verb == "destroy") return g_controlled->DestroyRoom(h);
    if (verb == "clear") return g_controlled->ClearRoom(h);
    return -999;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "controlled") != 0 && std::strcmp(argv[1], "controller") != 0)) {
        std::fprintf(stderr, "usage: zodizazuvov_peer controlled|controller\n");
        return 2;
    }
    // Capture reads DISPLAY: only the display a test names for the peer.
    if (const char* display = std::getenv("ZODIZAZUVOV_PEER_DISPLAY")) {
        ::setenv("DISPLAY", display, 1);
    } else {
        ::unsetenv("DISPLAY");
    }
    if (std::strcmp(argv[1], "controlled") == 0) {
        static const StreamerControlledCallbacks callbacks = {cdControl, cdText,  cdFile,       cdBinary,   cdRoom,
                                                             cdPush,    cdStats, nullptr,      cdCaptureFailed,
                                                             cdQuery,   cdNewControl, cdPeer,  cdStateCode,
                                                             cdReport,  cdChannel};
        g_controlled = ExchangeControlledInterface(&callbacks);
    } else {
        static const StreamerControllerCallbacks callbacks = {
            crTrack,  crNothing, crFrame,   cdControl, cdText,     cdFile,    cdBinary,    crRoom,    cdPush,
            cdStats,  crNothing, crPeer,    cdStateCode, cdReport, crNegotiate, cdChannel, crSignal};
        g_controller = ExchangeControllerInterface(&callbacks);
    }
    if (!g_controlled && !g_controller) {
        emit("exchange failed");
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") break;
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        const int result = run(line);
        emit("result " + verb + " " + std::to_string(result));
    }
    if (g_controlled) g_controlled->Finalize();
    if (g_controller) g_controller->Release();
    return 0;
}
