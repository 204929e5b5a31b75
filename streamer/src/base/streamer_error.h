/*
 * Connects an enumeration of numeric codes to the standard error_code machinery. The trait
 * specialization at the end lets a StreamerError convert implicitly to std::error_code, and that
 * conversion calls make_error_code, which attaches the shared category. Asking the resulting code
 * for its message goes through the category to streamerErrorMessage, which can also be called
 * directly with a raw number.
 */
#pragma once

// Error codes of the streaming engine's media paths and their category.
//
// Media operations return a std::error_code of StreamerErrorCategory rather
// than throwing; 0 is success. The category object is process-wide and
// stateless, so its operations may be called from any thread.

#include <cstdint>
#include <string>
#include <system_error>

namespace orvo::streamer {

// The values are written out one by one, so inserting or reordering enumerators does not shift the
// others. Because the underlying type is fixed, any 32-bit number can be cast to this type, listed
// or not. A new enumerator also needs a case in the message switch and a row in the test table.
enum class StreamerError : std::int32_t {
  // The one negative value, so a test such as "greater than zero" would not catch it.
  kFrameQualityNotMatch = -100,
  // Must stay 0: std::error_code converts to false only when its value is 0.
  kSuccess = 0,
  kUnknownHandle = 1,
  kInitLoggerFailed = 2,
  kCaptureFailed = 3,
  kInvalidParams = 4,
  kInvalidState = 5,
  kInvalidResolution = 6,
  kAudioRenderFailed = 7,
  kVideoRenderFailed = 8,
  kAudioDecodeFailed = 9,
  kAudioEncodeFailed = 10,
  kVideoDecodeFailed = 11,
  kVideoEncodeFailed = 12,
  kInvalidFormat = 13,
  kDx11InitFailed = 14,
  kFallbackToSoftware = 15,
  kReset = 16,
  kEncoderInternalError = 17,
  kExitTimeout = 18,
  kPreprocessFailed = 19,
  kTimeout = 20,
  kDropFrame = 21,
  kInvalidFrame = 22,
  kJsonParseFailed = 23,
  kInvalidFrameInfo = 24,
  kUnmatchedFrameInfo = 25,
  kTryAgain = 26,
  kGetAbilityFailed = 27,
  kGetVideoCapabilities = 28,
  kMediaProjectionUnauthorized = 29,
  kMediaProjectionRevoked = 30,
  kAudioRecordPreempted = 31,
  kCapturePermissionRequired = 32,
  kWindowMissOnCurrentDesktop = 100,
  kWindowNotForeground = 101,
  kWindowIconic = 102,
  kPoboRpcError = 103,
  kDisplayLost = 104,
  kDisplayResolutionChanged = 105,
  kSslInitFailed = 1000,
  kThreadsStartFailed = 1001,
  kCreateConnectionFactoryFailed = 1002,
  kTlsCertificateVerifyFailed = 1010,
  kGeoLocationDetectionTimeout = 1100,
  kInvalidProxyConfig = 1500,
  kConnectToProxyServerFailed = 1501,
  kProxyAuthenticationFailed = 1502,
  kProxyHandshakeFailed = 1503,
  kSocketConnectionFailed = 2000,
  kEmptyResult = 2001,
  kSignalConnectionFailed = 2002,
  kSignalReconnectError = 2003,
  kAlreadyControlled = 2004,
  kKickOutFromRoom = 2005,
  kRoomOwnerTimeout = 2006,
  kLoginFailed = 2007,
  kSignalAlreadyConnected = 2008,
  kSignalConnectionTimeout = 2009,
  kSignalNotConnected = 2010,
  kRoomEmptyResult = 2011,
  kRoomLoginTimeout = 2012,
  kControlTimeout = 2013,
  kControlFailed = 2014,
  kControlEmptyResult = 2015,
  kGetRelayTimeout = 2016,
  kGetRelayFailed = 2017,
  kRefreshTimeout = 2018,
  kRefreshEmptyResult = 2019,
  kRefreshError = 2020,
  kControlSelf = 2021,
  kControlAcquireLock = 2022,
  kControlDisconnected = 2023,
  kControlModifiedCount = 2024,
  kControlUnknownCode = 2025,
  kControlAuthorizeDenied = 2026,
  kMultiChannelDenied = 2027,
  kInternationalConnectDenied = 2028,
  kCreatePeerConnectionFailed = 3000,
  kCreateDataChannelFailed = 3001,
  kOfferFailed = 3002,
  kSessionDescToSdpFailed = 3003,
  kClientIdNotMatch = 3004,
  kSetLocalDescriptionFailed = 3005,
  kSetRemoteDescriptionFailed = 3006,
  kCreateRemoteDescriptionFailed = 3007,
  kCandidateToSdpFailed = 3008,
  kAnswerFailed = 3009,
  kCreateCandidateFailed = 3010,
  kIceCandidateFailed = 3011,
  kAddCandidateFailed = 3012,
  kNoRemoteMediaStream = 3013,
  kUnknownVideoTrack = 3014,
  kDataChannelSendFailed = 3015,
  kMediaStreamPushFailed = 3016,
  kMediaStreamRemoveFailed = 3017,
  kConnectionNotReady = 3018,
  kDataChannelNotReady = 3019,
  kHadBeenControlled = 3020,
  kPeerConnectionFailed = 3021,
  kIceConnectionFailed = 3022,
  kPeerConnectionEmpty = 3023,
  kPeerSetConfigurationFailed = 3024,
  kPeerNegotiationError = 3025,
  kCreateOfferError = 3026,
  kCreateOfferEmpty = 3027,
  kSendOfferError = 3028,
  kReceiveOfferFailed = 3029,
  kReceiveAnswerFailed = 3030,
  kReceiveCandidateFailed = 3031,
  kGenerateCandidateFailed = 3032,
  kReceiveFrameFailed = 3033,
  kDecodeFrameFailed = 3034,
  kCaptureFrameFailed = 3035,
  kEncodeFrameFailed = 3036,
  kSendSignalDataError = 3037,
  // The kState values are non-zero like the failures, so a std::error_code made from one converts
  // to true. Code that may receive them has to compare against the enumerators instead of relying
  // on the boolean test alone.
  kStateSignalConnecting = 9000,
  kStateSignalReconnecting = 9001,
  kStateSignalConnected = 9002,
  kStateRoomLoggingIn = 9003,
  kStateRoomLoggedIn = 9004,
  kStateControlling = 9005,
  kStateControlled = 9006,
  kStatePeerClosed = 9007,
  kStateIceConnecting = 9008,
  kStateIceConnected = 9009,
  kStateIceDisconnected = 9010,
  kStateOffer = 9011,
  kStateAnswer = 9012,
  kStateExchangingCandidate = 9013,
  kStateSignalClosed = 9014,
  kStateVideoRenderFailed = 9015,
  kStateVideoCallCapture = 9016,
  kStateVideoRecvFrame = 9017,
  kStateVideoCallRender = 9018,
  kStateVideoRendered = 9019,
  kStateControlDataChannelOpened = 9020,
  kStateDtlsConnected = 9021,
  // An enumerator with its own fixed text. Unlisted numbers are not mapped to it; they keep their
  // own value.
  kUnknownErrorCode = 9999,
};

// Overrides only the two functions std::error_category requires, so the inherited equivalence and
// default-condition behaviour applies.
class StreamerErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int code) const override;
};

// The one category object every engine code refers to.
const std::error_category& streamerErrorCategory() noexcept;

// Has to stay in the namespace of StreamerError, because the converting constructor of
// std::error_code finds it by argument-dependent lookup.
std::error_code make_error_code(StreamerError error) noexcept;

// The fixed message of a code; unknown values read "unknown error (N)".
std::string streamerErrorMessage(int code);

}  // namespace orvo::streamer

// Switches on the implicit conversion, so "std::error_code e = StreamerError::kTimeout;" compiles
// and holds 20. It must be visible wherever such a conversion is written, which is why it sits
// beside the enumeration.
template <>
struct std::is_error_code_enum<orvo::streamer::StreamerError> : std::true_type {};
