/*
 * zodizazuvov: the streaming engine's C interface.
 *
 * The controlled side (orvo_server) and the controller side (orvo) each bind
 * the engine with one call that hands over a table of callbacks and returns a
 * table of operations. The render surface of the controller uses the three
 * LinuxWindow functions. Layouts are plain C on x86-64 (little-endian,
 * natural alignment); the C++ block at the end pins every offset.
 *
 * Threading: operations may be called from any thread, also while a
 * callback runs. Callbacks run on the engine's own threads; buffers passed to
 * a callback are valid only until it returns. No callback runs once the
 * finalise operation (Finalize / Release) has returned.
 *
 * Texts cross as a pointer and a signed 32-bit length; the receiver reads
 * exactly that many bytes. The initialisation texts are NUL-terminated.
 */
#ifndef ZODIZAZUVOV_ZODIZAZUVOV_H
#define ZODIZAZUVOV_ZODIZAZUVOV_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZODIZAZUVOV_EXPORT __attribute__((visibility("default")))

/* One connection: a signalling room and its peer. 0 is never a handle. */
typedef uint32_t SessionHandle_t;

/* Result codes of the operations that return int. */
enum ZodizazuvovResult {
    kZodOk = 0,
    kZodErrorNotInitialized = -1,
    kZodErrorInvalidArgument = -2,
    kZodErrorInvalidHandle = -3,
    kZodErrorNotConnected = -4, /* no peer session on the handle */
    kZodErrorBusy = -5,         /* the room already has a session */
    kZodErrorTooLarge = -6,     /* payload above kZodMaxPayloadBytes */
    kZodErrorIo = -7,
};

/* Largest payload of one send. */
#define ZODIZAZUVOV_MAX_PAYLOAD_BYTES (64 * 1024 * 1024)

/* Connection state codes raised through the state-code callbacks. */
enum ZodizazuvovStateCode {
    kZodStateOk = 0,
    kZodStateRelayUnreachable = 1001,
    kZodStateRelayLost = 1002,
    kZodStatePeerError = 1003,
    kZodStateLoginRefused = 1004,
};

typedef enum ControlledRoomState {
    kControlledRoomLost = 0,
    kControlledRoomCreating = 1,
    kControlledRoomCreated = 2,
    kControlledRoomKickOut = 3,
} ControlledRoomState;

typedef enum ControllerRoomState {
    kControllerRoomLogOut = 0,
    kControllerRoomLogining = 1,
    kControllerRoomLogined = 2,
    kControllerRoomFailed = 3,
} ControllerRoomState;

/* 1 to 4 are the steps of a connection attempt, in this order. */
typedef enum PeerConnectionState {
    kPeerDisconnected = 0,
    kPeerNew = 1,
    kPeerSignalling = 2,
    kPeerChecking = 3,
    kPeerNegotiating = 4,
    kPeerConnected = 5,
    kPeerError = 6,
} PeerConnectionState;

typedef enum PeerUnavailableReason {
    kPeerReasonNone = 0,
    kPeerReasonPeerLeft = 1,
    kPeerReasonRelayLost = 2,
    kPeerReasonError = 3,
    kPeerReasonRoomClosed = 4,
    kPeerReasonLocalStop = 5,
} PeerUnavailableReason;

typedef enum VideoCaptureTarget {
    kVideoCaptureScreen = 0,
    kVideoCaptureWindow = 1,
    kVideoCaptureNamedSetting = 2,
} VideoCaptureTarget;

typedef enum VideoFrameContent {
    kVideoFrameDesktop = 0,
} VideoFrameContent;

/* ------------------------------------------------------------------ */
/* Controlled side                                                      */
/* ------------------------------------------------------------------ */

/* Built by the caller for CreateRoom; every pointer is valid only during the call. */
typedef struct StreamerRoomConfig {
    const char* token;
    int32_t tokenLength;
    char** signalServers; /* "host:port", optionally with a ws:// or wss:// prefix */
    int32_t* signalServerLengths;
    int32_t signalServerCount;
    int32_t wsConnectTimeoutMs;
    int32_t retryDeltaMs;
    const char* reportToken;
    int32_t reportTokenLength;
    const char* reportUrl;
    int32_t reportUrlLength;
    const char* reportServerAddress;
    int32_t reportServerAddressLength;
    int32_t punchMode; /* 0 full, 1 lite */
    int32_t proxyType; /* 0 none, 1 or 2 a proxy kind */
    const char* proxyHost;
    int32_t proxyHostLength;
    uint16_t proxyPort;
    const char* proxyUser;
    int32_t proxyUserLength;
    const char* proxyPassword;
    int32_t proxyPasswordLength;
    const char** sniSignalServers;
    int32_t* sniSignalServerLengths;
    int32_t sniSignalServerCount;
    const char* streamerConfig;
    int32_t streamerConfigLength;
} StreamerRoomConfig;

typedef struct StreamerVideoCaptureParam {
    int32_t fps;
    int32_t frameQuality; /* 0 automatic, 1..4 fixed levels, 5 custom bitrate */
    bool cursorCapture;
    uint32_t videoTrackIndex;
    int32_t captureType;  /* VideoCaptureTarget */
    int32_t sourceKind;   /* 0, or 2 for a PipeWire stream */
    int32_t pipewireFd;   /* with sourceKind 2; the engine keeps its own duplicate */
    uint32_t maxScaleWidth;
    uint32_t maxScaleHeight;
    bool hdr;
    bool flag;
    int32_t chromaSampling; /* 1 4:2:0, 2 4:2:2, 3 4:4:4, 4 4:0:0 */
    int32_t codec;          /* 1 H.264, 2 H.265 */
    uint32_t maxBitrate;
    int32_t reserved52;
    union {
        int32_t startupQuality;    /* frameQuality 0 */
        uint32_t maxCustomBitrate; /* frameQuality 5 */
    };
    int32_t highestQuality;
    int32_t reserved64;
    int32_t reserved68;
    union { /* by captureType */
        struct {
            int32_t resolutionWidth; /* screen */
            int32_t resolutionHeight;
        };
        void* window;            /* window */
        const char* settingName; /* named setting */
    };
    union {
        int32_t screenId; /* screen */
        int32_t index;    /* named setting */
    };
} StreamerVideoCaptureParam;

typedef struct StreamerAudioCaptureParam {
    int32_t target;
    uint32_t track;
    int32_t value8;
    int32_t unused12;
    int32_t value16;
    int32_t unused20;
    void* reserved24;
} StreamerAudioCaptureParam;

typedef struct StreamerAudioRenderParam {
    int32_t value0;
    float volume;
} StreamerAudioRenderParam;

typedef struct StreamerIceConfig {
    int32_t lite; /* 1 lite punching, 0 full */
} StreamerIceConfig;

/* Written by GetEncodeCapability; the text stays the engine's. */
typedef struct StreamerEncodeCapability {
    const char* data;
    uint32_t length;
} StreamerEncodeCapability;

/* Handed to onNewControl: what the controller sent at session start. */
typedef struct NewControlInfo {
    uint64_t peerId;
    uint64_t reserved8;
    const char* appData; /* the controller's session options */
    int32_t dataLength;
    const char* negotiation; /* stream capability JSON */
    int32_t negotiateResultLength;
} NewControlInfo;

typedef struct StreamerControlledCallbacks {
    void (*onReceiveControlData)(SessionHandle_t, const char* data, int len);
    void (*onReceiveTextData)(SessionHandle_t, const char* data, int len);
    void (*onReceiveFileData)(SessionHandle_t, const char* data, int len);
    void (*onReceiveBinaryData)(SessionHandle_t, const char* data, int len);
    void (*onRoomState)(SessionHandle_t, ControlledRoomState);
    void (*onSignalPush)(SessionHandle_t, const char* data, int len);
    void (*onQosStats)(SessionHandle_t, const char* json, int len);
    void* reserved7;
    void (*onCaptureFailed)(SessionHandle_t, VideoCaptureTarget, int sourceId,
                            unsigned videoTrackIndex, int errorCode);
    int (*onEngineQuery)(uint32_t, uint32_t, uint32_t, uint64_t, uint32_t);
    void (*onNewControl)(SessionHandle_t, NewControlInfo*);
    void (*onPeerConnectionState)(SessionHandle_t, PeerConnectionState);
    void (*onConnectionStateCodeChange)(SessionHandle_t, int stateCode);
    void (*onReportEvent)(SessionHandle_t, const char* name, int nameLen, const char* json, int jsonLen);
    /* A data channel opened; the text is its name. */
    void (*onReceiveDataChannel)(SessionHandle_t, const char* data, int len);
} StreamerControlledCallbacks;

typedef struct StreamerControlledInterface {
    int (*Initialize)(const char* logPath, const char* configPath, const char* logSuffix);
    void (*Finalize)(void);
    SessionHandle_t (*CreateRoom)(const StreamerRoomConfig*);
    int (*DestroyRoom)(SessionHandle_t);
    int (*StartVideoCapture)(SessionHandle_t, const StreamerVideoCaptureParam*);
    int (*StartAudioCapture)(SessionHandle_t, const StreamerAudioCaptureParam*);
    int (*StopVideoCapture)(SessionHandle_t, uint32_t track);
    int (*StopAudioCapture)(SessionHandle_t, uint32_t track);
    int (*SendControlData)(SessionHandle_t, const char* data, int len);
    int (*SendTextData)(SessionHandle_t, const char* data, int len);
    int (*SendBinaryData)(SessionHandle_t, const char* data, int len);
    int (*SendFileData)(SessionHandle_t, const char* data, int len);
    void (*ForwardCall)(SessionHandle_t, uint32_t, uint64_t, int32_t);
    /* ends the peer session and kicks the controller out of the room (its
     * room state 3); the room stays for the next controller */
    int (*ClearRoom)(SessionHandle_t);
    int (*RequestStatistics)(SessionHandle_t); /* answered through onQosStats */
    int (*GetEncodeCapability)(StreamerEncodeCapability* out);
    int (*GetVersion)(const char** text, int* length);
    int (*HealthProbe)(void); /* 0 while initialised */
    int (*Reserved18)(void);
    int (*SendSignalData)(SessionHandle_t, const char* data, int len);
    int (*UpdateIceConfig)(SessionHandle_t, const StreamerIceConfig*);
    int (*StartAudioRender)(SessionHandle_t, const StreamerAudioRenderParam*);
    int (*StopAudioRender)(SessionHandle_t, uint32_t track);
} StreamerControlledInterface;

ZODIZAZUVOV_EXPORT StreamerControlledInterface* ExchangeControlledInterface(
    const StreamerControlledCallbacks* callbacks);

/* ------------------------------------------------------------------ */
/* Controller side                                                      */
/* ------------------------------------------------------------------ */

typedef struct StreamerProxyInfo {
    int32_t type;
    const char* host;
    int32_t hostLength;
    uint16_t port;
    const char* user;
    int32_t userLength;
    const char* password;
    int32_t passwordLength;
} StreamerProxyInfo;

typedef struct StreamerRoomLoginInfo {
    const char* token;
    int32_t tokenLength;
    const char** signalServers;
    const int32_t* signalServerLengths;
    int32_t signalServerCount;
    int32_t wsConnectTimeoutMs;
    int32_t streamerRetryDeltaMs;
    const char* reportToken;
    int32_t reportTokenLength;
    const char* reportUrl;
    int32_t reportUrlLength;
    const char* reportServerAddress;
    int32_t reportServerAddressLength;
    StreamerProxyInfo proxy;
    const char** sniSignalServers;
    const int32_t* sniSignalServerLengths;
    int32_t sniSignalServerCount;
    const char* streamerConfig;
    int32_t streamerConfigLength;
} StreamerRoomLoginInfo;

typedef struct StreamerSessionStartInfo {
    const char* options; /* the session options, delivered to the controlled side */
    int32_t optionsLength;
    const char* sourceId;
    int32_t sourceIdLength;
    const char* thirdText;
    int32_t thirdTextLength;
} StreamerSessionStartInfo;

typedef struct StreamerVideoRenderInfo {
    void* window;
    int32_t track;
    int32_t renderMode;
} StreamerVideoRenderInfo;

typedef struct StreamerAudioRenderInfo {
    int32_t track;
    float volume;
} StreamerAudioRenderInfo;

typedef struct StreamerAudioCaptureInfo {
    int32_t value0;
    int32_t value4;
    int32_t value8;
    int32_t unused12;
    int32_t value16;
    int32_t unused20;
    void* reserved24;
} StreamerAudioCaptureInfo;

typedef struct StreamerRelayModeInfo {
    int32_t enabled;
} StreamerRelayModeInfo;

typedef struct StreamerText {
    const char* data;
    int32_t length;
} StreamerText;

typedef struct ViewPort {
    float left, top, width, height;
    float widthOffset, heightOffset;
    float xScale, yScale;
} ViewPort;

typedef struct StreamerControllerCallbacks {
    void (*onReceiveMediaTrack)(SessionHandle_t, const char* json, int len);
    void (*reserved1)(void);
    void (*onFrameSizeChange)(SessionHandle_t, int rotation, VideoFrameContent content, int reserved,
                              unsigned trackIndex, ViewPort* viewport);
    void (*onReceiveControlData)(SessionHandle_t, const char* data, int len);
    void (*onReceiveTextData)(SessionHandle_t, const char* data, int len);
    void (*onReceiveFileData)(SessionHandle_t, const char* data, int len);
    void (*onReceiveBinaryData)(SessionHandle_t, const char* data, int len);
    void (*onRoomState)(SessionHandle_t, ControllerRoomState);
    void (*onSignalPush)(SessionHandle_t, const char* data, int len);
    void (*onQosStats)(SessionHandle_t, const char* json, int len);
    void (*reserved10)(void);
    void (*onPeerConnectionState)(SessionHandle_t, PeerConnectionState, PeerUnavailableReason);
    void (*onConnectionStateCodeChange)(SessionHandle_t, int code);
    void (*onReportEvent)(SessionHandle_t, const char* name, int nameLen, const char* json, int jsonLen);
    void (*onDualNegotiateCapability)(SessionHandle_t, const char* data, int len);
    void (*onReceiveDataChannel)(SessionHandle_t, const char* name, int len);
    void (*onSignalData)(SessionHandle_t, const char* data, int len);
} StreamerControllerCallbacks;

typedef struct StreamerControllerInterface {
    int (*Init)(const char* logDirectory, const char* configPath, const char* logSessionId);
    void (*Release)(void);
    SessionHandle_t (*LoginRoom)(const StreamerRoomLoginInfo*);
    int (*ExitRoom)(SessionHandle_t);
    int (*StartSession)(SessionHandle_t, const StreamerSessionStartInfo*);
    int (*StopSession)(SessionHandle_t);
    int (*VideoRenderStart)(SessionHandle_t, const StreamerVideoRenderInfo*);
    int (*AudioRenderStart)(SessionHandle_t, const StreamerAudioRenderInfo*);
    int (*VideoRenderStop)(SessionHandle_t, int track);
    int (*AudioRenderStop)(SessionHandle_t, int track);
    int (*SendControlData)(SessionHandle_t, const char* data, int len);
    int (*SendTextData)(SessionHandle_t, const char* data, int len);
    int (*SendBinaryData)(SessionHandle_t, const char* data, int len);
    /* Arrives on the controlled side's file-data callback. */
    int (*SendCustomData)(SessionHandle_t, const char* data, int len);
    int (*QueryQosStats)(SessionHandle_t); /* answered through onQosStats */
    void (*QueryDecodeCapability)(StreamerText* out);
    int (*Reserved80)(void);
    int (*GetVersion)(const char** text, int* length);
    int (*SetRelayMode)(SessionHandle_t, const StreamerRelayModeInfo*);
    int (*AudioCaptureStart)(SessionHandle_t, const StreamerAudioCaptureInfo*);
    int (*AudioCaptureStop)(SessionHandle_t, int value);
} StreamerControllerInterface;

ZODIZAZUVOV_EXPORT StreamerControllerInterface* ExchangeControllerInterface(
    const StreamerControllerCallbacks* callbacks);

/* ------------------------------------------------------------------ */
/* Render surface (controller side, X11)                                */
/* ------------------------------------------------------------------ */

typedef struct LinuxWindow {
    uint64_t kind;     /* 1 */
    void* display;     /* the X11 Display* */
    uint64_t windowId; /* the X11 window the engine draws into */
    int32_t width;     /* device pixels */
    int32_t height;
    float scaleX; /* 1.0 */
    float scaleY; /* 1.0 */
    uint8_t reserved[24];
} LinuxWindow;

typedef struct LinuxWindowSize {
    int32_t width;
    int32_t height;
} LinuxWindowSize;

typedef struct LinuxWindowTransform {
    float xScale;
    float yScale;
    float transX;
    float transY;
    uint8_t reserved[8];
} LinuxWindowTransform;

ZODIZAZUVOV_EXPORT int LinuxWindowInit(LinuxWindow* window);
/* size and transform are optional (null leaves that part unchanged). */
ZODIZAZUVOV_EXPORT int LinuxWindowSetState(LinuxWindow* window, const LinuxWindowSize* size,
                                           const LinuxWindowTransform* transform);
ZODIZAZUVOV_EXPORT int LinuxWindowDeinit(LinuxWindow* window);

/* ------------------------------------------------------------------ */
/* Test hook                                                            */
/* ------------------------------------------------------------------ */

/*
 * Applies one line of the test-hook language; the same lines may sit in a
 * file named by the environment variable ZODIZAZUVOV_TEST_SCRIPT, which is
 * read again at every interface exchange (an unchanged script keeps the
 * counts its rules have used up). Returns 0, or
 * kZodErrorInvalidArgument for a line that does not parse.
 *
 *   fail <op> <code> [times <n>]       the op returns <code> without acting
 *                                      (CreateRoom and LoginRoom return 0,
 *                                      an Exchange...Interface returns null)
 *   delay <op> <ms>                    the op waits before acting
 *   on <op> raise <event> [code <c>] [after <ms>]
 *                                      once the op succeeded, raise the event
 *                                      on its handle
 *   malformed <stats|capability|track|negotiation> [times <n>]
 *   raise <event> [controlled|controller] [handle <h>] [code <c>]
 *   push [controlled|controller] [handle <h>] <text>
 *                                      onSignalPush with <text> (to the end
 *                                      of the line, no '#') on joined rooms
 *   report [controlled|controller] [handle <h>] <name> <json>
 *                                      onReportEvent likewise
 *   reset
 *
 * <op> is a field name of the operation tables (StartVideoCapture,
 * LoginRoom, ...), LinuxWindowInit/SetState/Deinit or an Exchange function,
 * optionally prefixed "controlled." or "controller.". Events: room_lost
 * (room state 0, the relay link dropped), kick_out (controlled room state 3,
 * controller room state 3), peer_error (peer state 6 on this side, the peer
 * sees its session end), capture_failed (onCaptureFailed with error code <c>,
 * default 104, for every started video capture of the room, which ends).
 */
ZODIZAZUVOV_EXPORT int ZodizazuvovTestCommand(const char* line);

#ifdef __cplusplus
} /* extern "C" */

#include <cstddef>

#define ZOD_CHECK_OFFSET(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field " moved")

static_assert(sizeof(SessionHandle_t) == 4);
static_assert(sizeof(ControlledRoomState) == 4 && sizeof(ControllerRoomState) == 4);
static_assert(sizeof(PeerConnectionState) == 4 && sizeof(PeerUnavailableReason) == 4);
static_assert(sizeof(VideoCaptureTarget) == 4 && sizeof(VideoFrameContent) == 4);

static_assert(sizeof(StreamerRoomConfig) == 192);
ZOD_CHECK_OFFSET(StreamerRoomConfig, token, 0);
ZOD_CHECK_OFFSET(StreamerRoomConfig, tokenLength, 8);
ZOD_CHECK_OFFSET(StreamerRoomConfig, signalServers, 16);
ZOD_CHECK_OFFSET(StreamerRoomConfig, signalServerLengths, 24);
ZOD_CHECK_OFFSET(StreamerRoomConfig, signalServerCount, 32);
ZOD_CHECK_OFFSET(StreamerRoomConfig, wsConnectTimeoutMs, 36);
ZOD_CHECK_OFFSET(StreamerRoomConfig, retryDeltaMs, 40);
ZOD_CHECK_OFFSET(StreamerRoomConfig, reportToken, 48);
ZOD_CHECK_OFFSET(StreamerRoomConfig, reportTokenLength, 56);
ZOD_CHECK_OFFSET(StreamerRoomConfig, reportUrl, 64);
ZOD_CHECK_OFFSET(StreamerRoomConfig, reportUrlLength, 72);
ZOD_CHECK_OFFSET(StreamerRoomConfig, reportServerAddress, 80);
ZOD_CHECK_OFFSET(StreamerRoomConfig, reportServerAddressLength, 88);
ZOD_CHECK_OFFSET(StreamerRoomConfig, punchMode, 92);
ZOD_CHECK_OFFSET(StreamerRoomConfig, proxyType, 96);
ZOD_CHECK_OFFSET(StreamerRoomConfig, proxyHost, 104);
ZOD_CHECK_OFFSET(StreamerRoomConfig, proxyHostLength, 112);
ZOD_CHECK_OFFSET(StreamerRoomConfig, proxyPort, 116);
ZOD_CHECK_OFFSET(StreamerRoomConfig, proxyUser, 120);
ZOD_CHECK_OFFSET(StreamerRoomConfig, proxyUserLength, 128);
ZOD_CHECK_OFFSET(StreamerRoomConfig, proxyPassword, 136);
ZOD_CHECK_OFFSET(StreamerRoomConfig, proxyPasswordLength, 144);
ZOD_CHECK_OFFSET(StreamerRoomConfig, sniSignalServers, 152);
ZOD_CHECK_OFFSET(StreamerRoomConfig, sniSignalServerLengths, 160);
ZOD_CHECK_OFFSET(StreamerRoomConfig, sniSignalServerCount, 168);
ZOD_CHECK_OFFSET(StreamerRoomConfig, streamerConfig, 176);
ZOD_CHECK_OFFSET(StreamerRoomConfig, streamerConfigLength, 184);

ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, fps, 0);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, frameQuality, 4);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, cursorCapture, 8);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, videoTrackIndex, 12);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, captureType, 16);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, sourceKind, 20);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, pipewireFd, 24);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, maxScaleWidth, 28);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, maxScaleHeight, 32);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, hdr, 36);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, flag, 37);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, chromaSampling, 40);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, codec, 44);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, maxBitrate, 48);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, startupQuality, 56);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, maxCustomBitrate, 56);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, highestQuality, 60);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, resolutionWidth, 72);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, resolutionHeight, 76);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, window, 72);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, settingName, 72);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, screenId, 80);
ZOD_CHECK_OFFSET(StreamerVideoCaptureParam, index, 80);
static_assert(sizeof(StreamerVideoCaptureParam) == 88);

static_assert(sizeof(StreamerAudioCaptureParam) == 32);
ZOD_CHECK_OFFSET(StreamerAudioCaptureParam, target, 0);
ZOD_CHECK_OFFSET(StreamerAudioCaptureParam, track, 4);
ZOD_CHECK_OFFSET(StreamerAudioCaptureParam, value8, 8);
ZOD_CHECK_OFFSET(StreamerAudioCaptureParam, value16, 16);
ZOD_CHECK_OFFSET(StreamerAudioCaptureParam, reserved24, 24);
static_assert(sizeof(StreamerAudioRenderParam) == 8);
ZOD_CHECK_OFFSET(StreamerAudioRenderParam, volume, 4);
static_assert(sizeof(StreamerIceConfig) == 4);
static_assert(sizeof(StreamerEncodeCapability) == 16);
ZOD_CHECK_OFFSET(StreamerEncodeCapability, length, 8);

static_assert(sizeof(NewControlInfo) >= 44);
ZOD_CHECK_OFFSET(NewControlInfo, appData, 16);
ZOD_CHECK_OFFSET(NewControlInfo, dataLength, 24);
ZOD_CHECK_OFFSET(NewControlInfo, negotiation, 32);
ZOD_CHECK_OFFSET(NewControlInfo, negotiateResultLength, 40);

static_assert(sizeof(StreamerControlledCallbacks) == 120);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onReceiveControlData, 0);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onReceiveTextData, 8);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onReceiveFileData, 16);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onReceiveBinaryData, 24);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onRoomState, 32);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onSignalPush, 40);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onQosStats, 48);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, reserved7, 56);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onCaptureFailed, 64);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onEngineQuery, 72);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onNewControl, 80);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onPeerConnectionState, 88);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onConnectionStateCodeChange, 96);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onReportEvent, 104);
ZOD_CHECK_OFFSET(StreamerControlledCallbacks, onReceiveDataChannel, 112);

ZOD_CHECK_OFFSET(StreamerControlledInterface, Initialize, 0);
ZOD_CHECK_OFFSET(StreamerControlledInterface, Finalize, 8);
ZOD_CHECK_OFFSET(StreamerControlledInterface, CreateRoom, 16);
ZOD_CHECK_OFFSET(StreamerControlledInterface, DestroyRoom, 24);
ZOD_CHECK_OFFSET(StreamerControlledInterface, StartVideoCapture, 32);
ZOD_CHECK_OFFSET(StreamerControlledInterface, StartAudioCapture, 40);
ZOD_CHECK_OFFSET(StreamerControlledInterface, StopVideoCapture, 48);
ZOD_CHECK_OFFSET(StreamerControlledInterface, StopAudioCapture, 56);
ZOD_CHECK_OFFSET(StreamerControlledInterface, SendControlData, 64);
ZOD_CHECK_OFFSET(StreamerControlledInterface, SendTextData, 72);
ZOD_CHECK_OFFSET(StreamerControlledInterface, SendBinaryData, 80);
ZOD_CHECK_OFFSET(StreamerControlledInterface, SendFileData, 88);
ZOD_CHECK_OFFSET(StreamerControlledInterface, ForwardCall, 96);
ZOD_CHECK_OFFSET(StreamerControlledInterface, ClearRoom, 104);
ZOD_CHECK_OFFSET(StreamerControlledInterface, RequestStatistics, 112);
ZOD_CHECK_OFFSET(StreamerControlledInterface, GetEncodeCapability, 120);
ZOD_CHECK_OFFSET(StreamerControlledInterface, GetVersion, 128);
ZOD_CHECK_OFFSET(StreamerControlledInterface, HealthProbe, 136);
ZOD_CHECK_OFFSET(StreamerControlledInterface, Reserved18, 144);
ZOD_CHECK_OFFSET(StreamerControlledInterface, SendSignalData, 152);
ZOD_CHECK_OFFSET(StreamerControlledInterface, UpdateIceConfig, 160);
ZOD_CHECK_OFFSET(StreamerControlledInterface, StartAudioRender, 168);
ZOD_CHECK_OFFSET(StreamerControlledInterface, StopAudioRender, 176);
static_assert(sizeof(StreamerControlledInterface) == 184);

static_assert(sizeof(StreamerRoomLoginInfo) == 192);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, token, 0x00);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, tokenLength, 0x08);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, signalServers, 0x10);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, signalServerLengths, 0x18);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, signalServerCount, 0x20);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, wsConnectTimeoutMs, 0x24);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, streamerRetryDeltaMs, 0x28);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, reportToken, 0x30);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, reportTokenLength, 0x38);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, reportUrl, 0x40);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, reportUrlLength, 0x48);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, reportServerAddress, 0x50);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, reportServerAddressLength, 0x58);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, proxy, 0x60);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, sniSignalServers, 0x98);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, sniSignalServerLengths, 0xa0);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, sniSignalServerCount, 0xa8);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, streamerConfig, 0xb0);
ZOD_CHECK_OFFSET(StreamerRoomLoginInfo, streamerConfigLength, 0xb8);
static_assert(sizeof(StreamerProxyInfo) == 56);
ZOD_CHECK_OFFSET(StreamerProxyInfo, type, 0x00);
ZOD_CHECK_OFFSET(StreamerProxyInfo, host, 0x08);
ZOD_CHECK_OFFSET(StreamerProxyInfo, hostLength, 0x10);
ZOD_CHECK_OFFSET(StreamerProxyInfo, port, 0x14);
ZOD_CHECK_OFFSET(StreamerProxyInfo, user, 0x18);
ZOD_CHECK_OFFSET(StreamerProxyInfo, userLength, 0x20);
ZOD_CHECK_OFFSET(StreamerProxyInfo, password, 0x28);
ZOD_CHECK_OFFSET(StreamerProxyInfo, passwordLength, 0x30);

static_assert(sizeof(StreamerSessionStartInfo) == 48);
ZOD_CHECK_OFFSET(StreamerSessionStartInfo, options, 0x00);
ZOD_CHECK_OFFSET(StreamerSessionStartInfo, optionsLength, 0x08);
ZOD_CHECK_OFFSET(StreamerSessionStartInfo, sourceId, 0x10);
ZOD_CHECK_OFFSET(StreamerSessionStartInfo, sourceIdLength, 0x18);
ZOD_CHECK_OFFSET(StreamerSessionStartInfo, thirdText, 0x20);
ZOD_CHECK_OFFSET(StreamerSessionStartInfo, thirdTextLength, 0x28);
static_assert(sizeof(StreamerVideoRenderInfo) == 16);
ZOD_CHECK_OFFSET(StreamerVideoRenderInfo, track, 8);
ZOD_CHECK_OFFSET(StreamerVideoRenderInfo, renderMode, 12);
static_assert(sizeof(StreamerAudioRenderInfo) == 8);
ZOD_CHECK_OFFSET(StreamerAudioRenderInfo, volume, 4);
static_assert(sizeof(StreamerAudioCaptureInfo) == 32);
ZOD_CHECK_OFFSET(StreamerAudioCaptureInfo, value8, 8);
ZOD_CHECK_OFFSET(StreamerAudioCaptureInfo, value16, 16);
ZOD_CHECK_OFFSET(StreamerAudioCaptureInfo, reserved24, 24);
static_assert(sizeof(StreamerRelayModeInfo) == 4);
static_assert(sizeof(StreamerText) == 16);
ZOD_CHECK_OFFSET(StreamerText, length, 8);
static_assert(sizeof(ViewPort) == 32);
ZOD_CHECK_OFFSET(ViewPort, yScale, 28);

static_assert(sizeof(StreamerControllerCallbacks) == 17 * 8);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onReceiveMediaTrack, 0x00);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, reserved1, 0x08);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onFrameSizeChange, 0x10);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onReceiveControlData, 0x18);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onReceiveTextData, 0x20);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onReceiveFileData, 0x28);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onReceiveBinaryData, 0x30);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onRoomState, 0x38);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onSignalPush, 0x40);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onQosStats, 0x48);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, reserved10, 0x50);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onPeerConnectionState, 0x58);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onConnectionStateCodeChange, 0x60);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onReportEvent, 0x68);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onDualNegotiateCapability, 0x70);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onReceiveDataChannel, 0x78);
ZOD_CHECK_OFFSET(StreamerControllerCallbacks, onSignalData, 0x80);

ZOD_CHECK_OFFSET(StreamerControllerInterface, Init, 0x00);
ZOD_CHECK_OFFSET(StreamerControllerInterface, Release, 0x08);
ZOD_CHECK_OFFSET(StreamerControllerInterface, LoginRoom, 0x10);
ZOD_CHECK_OFFSET(StreamerControllerInterface, ExitRoom, 0x18);
ZOD_CHECK_OFFSET(StreamerControllerInterface, StartSession, 0x20);
ZOD_CHECK_OFFSET(StreamerControllerInterface, StopSession, 0x28);
ZOD_CHECK_OFFSET(StreamerControllerInterface, VideoRenderStart, 0x30);
ZOD_CHECK_OFFSET(StreamerControllerInterface, AudioRenderStart, 0x38);
ZOD_CHECK_OFFSET(StreamerControllerInterface, VideoRenderStop, 0x40);
ZOD_CHECK_OFFSET(StreamerControllerInterface, AudioRenderStop, 0x48);
ZOD_CHECK_OFFSET(StreamerControllerInterface, SendControlData, 0x50);
ZOD_CHECK_OFFSET(StreamerControllerInterface, SendTextData, 0x58);
ZOD_CHECK_OFFSET(StreamerControllerInterface, SendBinaryData, 0x60);
ZOD_CHECK_OFFSET(StreamerControllerInterface, SendCustomData, 0x68);
ZOD_CHECK_OFFSET(StreamerControllerInterface, QueryQosStats, 0x70);
ZOD_CHECK_OFFSET(StreamerControllerInterface, QueryDecodeCapability, 0x78);
ZOD_CHECK_OFFSET(StreamerControllerInterface, Reserved80, 0x80);
ZOD_CHECK_OFFSET(StreamerControllerInterface, GetVersion, 0x88);
ZOD_CHECK_OFFSET(StreamerControllerInterface, SetRelayMode, 0x90);
ZOD_CHECK_OFFSET(StreamerControllerInterface, AudioCaptureStart, 0x98);
ZOD_CHECK_OFFSET(StreamerControllerInterface, AudioCaptureStop, 0xa0);

static_assert(sizeof(LinuxWindow) == 64);
ZOD_CHECK_OFFSET(LinuxWindow, display, 8);
ZOD_CHECK_OFFSET(LinuxWindow, windowId, 16);
ZOD_CHECK_OFFSET(LinuxWindow, width, 24);
ZOD_CHECK_OFFSET(LinuxWindow, height, 28);
ZOD_CHECK_OFFSET(LinuxWindow, scaleX, 32);
ZOD_CHECK_OFFSET(LinuxWindow, scaleY, 36);
ZOD_CHECK_OFFSET(LinuxWindow, reserved, 40);
static_assert(sizeof(LinuxWindowSize) == 8);
static_assert(sizeof(LinuxWindowTransform) == 24);

#undef ZOD_CHECK_OFFSET
#endif /* __cplusplus */

#endif /* ZODIZAZUVOV_ZODIZAZUVOV_H */
