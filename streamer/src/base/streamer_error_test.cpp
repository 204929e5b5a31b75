/*
 * Pins the wording, uniqueness and comparison rules of the engine's error codes. The first test
 * feeds raw numbers to the category, including ones with no enumerator. The second walks a table
 * of enumerators with their expected texts and takes the path through make_error_code. The last
 * checks that a code's identity is its number together with its category. The tests share only the
 * stateless category object, so they can run in any order.
 */
#include "base/streamer_error.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace orvo::streamer {
namespace {

// Passes plain ints to the category, since unlisted numbers can only be tried out conveniently
// that way. The unlisted rows sit at the edges of the numbering: 33 follows 32, the end of the
// first block; 1003 lies in the gap between 1002 and 1010; 9022 follows 9021; 10000 follows 9999;
// and -5 lies between -100 and 0. All five must reach the formatted fallback.
TEST(StreamerErrorCategoryTest, MessagesOfKnownAndUnknownCodes) {
  // The row with 9999 next to the one with 10000 shows the difference between a listed code whose
  // text happens to say "unknown" and a number that is really not listed.
  const struct {
    int code;
    const char* message;
  } cases[] = {
      {0, "success"},
      {11, "video decode failed"},
      {103, "pobo rpc error"},
      {1010, "tls certificate verify failed"},
      {9021, "state: dtls connected"},
      {9999, "unknown error code"},
      {-100, "frame quality not match"},
      {33, "unknown error (33)"},
      {-5, "unknown error (-5)"},
      {10000, "unknown error (10000)"},
      {1003, "unknown error (1003)"},
      {9022, "unknown error (9022)"},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all the
  // wrong rows.
  for (const auto& c : cases) {
    // message() returns a std::string, so this compares characters, not pointers. The streamed
    // code tells which row failed.
    EXPECT_EQ(streamerErrorCategory().message(c.code), c.message) << c.code;
  }
}

// Every code of the enumeration keeps its own text: peers and logs read them.
TEST(StreamerErrorCategoryTest, EveryCodeHasItsOwnMessage) {
  // The texts are written out by hand rather than taken from the switch, so changing a message in
  // the implementation fails here until the row is changed too. Nothing derives the table from the
  // enumeration: an enumerator added without a row goes unnoticed by this test, so add both
  // together.
  const struct {
    // Naming the enumerator instead of its number also ties the two lists together: if an
    // enumerator's value is changed without moving its case in the switch, the text looked up for
    // it no longer matches.
    StreamerError error;
    const char* message;
  } cases[] = {
      {StreamerError::kFrameQualityNotMatch, "frame quality not match"},
      {StreamerError::kSuccess, "success"},
      {StreamerError::kUnknownHandle, "unknown handle"},
      {StreamerError::kInitLoggerFailed, "init logger failed"},
      {StreamerError::kCaptureFailed, "capture failed"},
      {StreamerError::kInvalidParams, "invalid params"},
      {StreamerError::kInvalidState, "invalid state"},
      {StreamerError::kInvalidResolution, "invalid resolution"},
      {StreamerError::kAudioRenderFailed, "audio render failed"},
      {StreamerError::kVideoRenderFailed, "video render failed"},
      {StreamerError::kAudioDecodeFailed, "audio decode failed"},
      {StreamerError::kAudioEncodeFailed, "audio encode failed"},
      {StreamerError::kVideoDecodeFailed, "video decode failed"},
      {StreamerError::kVideoEncodeFailed, "video encode failed"},
      {StreamerError::kInvalidFormat, "invalid format"},
      {StreamerError::kDx11InitFailed, "dx11 init failed"},
      {StreamerError::kFallbackToSoftware, "fallback to software"},
      {StreamerError::kReset, "reset"},
      {StreamerError::kEncoderInternalError, "encoder internal error"},
      {StreamerError::kExitTimeout, "exit timeout"},
      {StreamerError::kPreprocessFailed, "preprocess failed"},
      {StreamerError::kTimeout, "timeout"},
      {StreamerError::kDropFrame, "drop frame"},
      {StreamerError::kInvalidFrame, "invalid frame"},
      {StreamerError::kJsonParseFailed, "json parse failed"},
      {StreamerError::kInvalidFrameInfo, "invalid frame info"},
      {StreamerError::kUnmatchedFrameInfo, "unmatched frame info"},
      {StreamerError::kTryAgain, "try again"},
      {StreamerError::kGetAbilityFailed, "get ability failed"},
      {StreamerError::kGetVideoCapabilities, "get video capabilities"},
      {StreamerError::kMediaProjectionUnauthorized, "media projection unauthorized"},
      {StreamerError::kMediaProjectionRevoked, "media projection revoked"},
      {StreamerError::kAudioRecordPreempted, "audio record preempted"},
      {StreamerError::kCapturePermissionRequired, "capture permission required"},
      {StreamerError::kWindowMissOnCurrentDesktop, "window miss on current desktop"},
      {StreamerError::kWindowNotForeground, "window not foreground"},
      {StreamerError::kWindowIconic, "window iconic"},
      {StreamerError::kPoboRpcError, "pobo rpc error"},
      {StreamerError::kDisplayLost, "display lost"},
      {StreamerError::kDisplayResolutionChanged, "display resolution changed"},
      {StreamerError::kSslInitFailed, "ssl init failed"},
      {StreamerError::kThreadsStartFailed, "threads start failed"},
      {StreamerError::kCreateConnectionFactoryFailed, "create connection factory failed"},
      {StreamerError::kTlsCertificateVerifyFailed, "tls certificate verify failed"},
      {StreamerError::kGeoLocationDetectionTimeout, "geo location detection timeout"},
      {StreamerError::kInvalidProxyConfig, "invalid proxy config"},
      {StreamerError::kConnectToProxyServerFailed, "connect to proxy server failed"},
      {StreamerError::kProxyAuthenticationFailed, "proxy authentication failed"},
      {StreamerError::kProxyHandshakeFailed, "proxy handshake failed"},
      {StreamerError::kSocketConnectionFailed, "socket connection failed"},
      {StreamerError::kEmptyResult, "empty result"},
      {StreamerError::kSignalConnectionFailed, "signal connection failed"},
      {StreamerError::kSignalReconnectError, "signal reconnect error"},
      {StreamerError::kAlreadyControlled, "already controlled"},
      {StreamerError::kKickOutFromRoom, "kick out from room"},
      {StreamerError::kRoomOwnerTimeout, "room owner timeout"},
      {StreamerError::kLoginFailed, "login failed"},
      {StreamerError::kSignalAlreadyConnected, "signal already connected"},
      {StreamerError::kSignalConnectionTimeout, "signal connection timeout"},
      {StreamerError::kSignalNotConnected, "signal not connected"},
      {StreamerError::kRoomEmptyResult, "room empty result"},
      {StreamerError::kRoomLoginTimeout, "room login timeout"},
      {StreamerError::kControlTimeout, "control timeout"},
      {StreamerError::kControlFailed, "control failed"},
      {StreamerError::kControlEmptyResult, "control empty result"},
      {StreamerError::kGetRelayTimeout, "get relay timeout"},
      {StreamerError::kGetRelayFailed, "get relay failed"},
      {StreamerError::kRefreshTimeout, "refresh timeout"},
      {StreamerError::kRefreshEmptyResult, "refresh empty result"},
      {StreamerError::kRefreshError, "refresh error"},
      {StreamerError::kControlSelf, "control self"},
      {StreamerError::kControlAcquireLock, "control acquire lock"},
      {StreamerError::kControlDisconnected, "control disconnected"},
      {StreamerError::kControlModifiedCount, "control modified count"},
      {StreamerError::kControlUnknownCode, "control unknown code"},
      {StreamerError::kControlAuthorizeDenied, "control authorize denied"},
      {StreamerError::kMultiChannelDenied, "multi channel denied"},
      {StreamerError::kInternationalConnectDenied, "international connect denied"},
      {StreamerError::kCreatePeerConnectionFailed, "create peer connection failed"},
      {StreamerError::kCreateDataChannelFailed, "create data channel failed"},
      {StreamerError::kOfferFailed, "offer failed"},
      {StreamerError::kSessionDescToSdpFailed, "session desc to sdp failed"},
      {StreamerError::kClientIdNotMatch, "client id not match"},
      {StreamerError::kSetLocalDescriptionFailed, "set local description failed"},
      {StreamerError::kSetRemoteDescriptionFailed, "set remote description failed"},
      {StreamerError::kCreateRemoteDescriptionFailed, "create remote description failed"},
      {StreamerError::kCandidateToSdpFailed, "candidate to sdp failed"},
      {StreamerError::kAnswerFailed, "answer failed"},
      {StreamerError::kCreateCandidateFailed, "create candidate failed"},
      {StreamerError::kIceCandidateFailed, "ice candidate failed"},
      {StreamerError::kAddCandidateFailed, "add candidate failed"},
      {StreamerError::kNoRemoteMediaStream, "no remote media stream"},
      {StreamerError::kUnknownVideoTrack, "unknown video track"},
      {StreamerError::kDataChannelSendFailed, "data channel send failed"},
      {StreamerError::kMediaStreamPushFailed, "media stream push failed"},
      {StreamerError::kMediaStreamRemoveFailed, "media stream remove failed"},
      {StreamerError::kConnectionNotReady, "connection not ready"},
      {StreamerError::kDataChannelNotReady, "data channel not ready"},
      {StreamerError::kHadBeenControlled, "had been controlled"},
      {StreamerError::kPeerConnectionFailed, "peer connection failed"},
      {StreamerError::kIceConnectionFailed, "ice connection failed"},
      {StreamerError::kPeerConnectionEmpty, "peer connection empty"},
      {StreamerError::kPeerSetConfigurationFailed, "peer set configuration failed"},
      {StreamerError::kPeerNegotiationError, "peer negotiation error"},
      {StreamerError::kCreateOfferError, "create offer error"},
      {StreamerError::kCreateOfferEmpty, "create offer empty"},
      {StreamerError::kSendOfferError, "send offer error"},
      {StreamerError::kReceiveOfferFailed, "receive offer failed"},
      {StreamerError::kReceiveAnswerFailed, "receive answer failed"},
      {StreamerError::kReceiveCandidateFailed, "receive candidate failed"},
      {StreamerError::kGenerateCandidateFailed, "generate candidate failed"},
      {StreamerError::kReceiveFrameFailed, "receive frame failed"},
      {StreamerError::kDecodeFrameFailed, "decode frame failed"},
      {StreamerError::kCaptureFrameFailed, "capture frame failed"},
      {StreamerError::kEncodeFrameFailed, "encode frame failed"},
      {StreamerError::kSendSignalDataError, "send signal data error"},
      {StreamerError::kStateSignalConnecting, "state: signal connecting"},
      {StreamerError::kStateSignalReconnecting, "state: signal reconnecting"},
      {StreamerError::kStateSignalConnected, "state: signal connected"},
      {StreamerError::kStateRoomLoggingIn, "state: room logging in"},
      {StreamerError::kStateRoomLoggedIn, "state: room logged in"},
      {StreamerError::kStateControlling, "state: controlling"},
      {StreamerError::kStateControlled, "state: controlled"},
      {StreamerError::kStatePeerClosed, "state: peer closed"},
      {StreamerError::kStateIceConnecting, "state: ice connecting"},
      {StreamerError::kStateIceConnected, "state: ice connected"},
      {StreamerError::kStateIceDisconnected, "state: ice disconnected"},
      {StreamerError::kStateOffer, "state: offer"},
      {StreamerError::kStateAnswer, "state: answer"},
      {StreamerError::kStateExchangingCandidate, "state: exchanging candidate"},
      {StreamerError::kStateSignalClosed, "state: signal closed"},
      {StreamerError::kStateVideoRenderFailed, "state: video render failed"},
      {StreamerError::kStateVideoCallCapture, "state: video call capture"},
      {StreamerError::kStateVideoRecvFrame, "state: video recv frame"},
      {StreamerError::kStateVideoCallRender, "state: video call render"},
      {StreamerError::kStateVideoRendered, "state: video rendered"},
      {StreamerError::kStateControlDataChannelOpened, "state: control data channel opened"},
      {StreamerError::kStateDtlsConnected, "state: dtls connected"},
      {StreamerError::kUnknownErrorCode, "unknown error code"},
  };
  // Collects the expected texts met so far to find repeats. It stores std::string, so two rows
  // with equal characters collide even if their literals have different addresses.
  std::set<std::string> seen;
  // One pass does both checks: the text is right for the code, and no earlier row used it.
  for (const auto& c : cases) {
    // Goes the way real callers do: enumerator to std::error_code, then the virtual message() of
    // its category. For kVideoDecodeFailed the value 11 is stored, looked up and returned as
    // "video decode failed". The cast in the failure output is needed because a scoped enumeration
    // has no implicit conversion to int and cannot be streamed as it stands.
    EXPECT_EQ(make_error_code(c.error).message(), c.message) << static_cast<int>(c.error);
    // insert() returns a pair whose second member is false when the text was already in the set.
    // Near matches must pass: "video render failed" and "state: video render failed" are different
    // strings, as are "empty result" and "room empty result". The set holds the table's texts, and
    // the check above links them to the produced ones, so together they show that the listed codes
    // have distinct messages.
    EXPECT_TRUE(seen.insert(c.message).second) << c.message;
  }
}

// Follows one code, 11, through both ways of creating it and then through each part that makes up
// its identity.
TEST(StreamerErrorCategoryTest, CodesCompareByValueAndCategory) {
  // name() returns a C string, so STREQ is used to compare the characters; EXPECT_EQ would compare
  // two pointers.
  EXPECT_STREQ(streamerErrorCategory().name(), "StreamerErrorCategory");
  std::error_code a = make_error_code(StreamerError::kVideoDecodeFailed);
  // No explicit call here: this line compiles only because of the is_error_code_enum
  // specialization, whose removal would break the build rather than fail the test.
  std::error_code b = StreamerError::kVideoDecodeFailed;
  // Holds only if both the value and the category match, so the implicit conversion must have used
  // the same category as the explicit call.
  EXPECT_EQ(a, b);
  // The enumerator's number is kept unchanged, with no offset or remapping.
  EXPECT_EQ(a.value(), 11);
  // Compares addresses, which is how the standard library decides whether two categories are
  // equal. If streamerErrorCategory() returned a new object per call, this would fail.
  EXPECT_EQ(&a.category(), &streamerErrorCategory());
  // The same number 11 in another category is a different error. In the generic category numbers
  // are read as errno values, so equality on the number alone would mix up unrelated failures.
  EXPECT_NE(a, std::error_code(11, std::generic_category()));
  // The text comes from the engine's category, so the number is not looked up in the system's
  // error strings.
  EXPECT_EQ(a.message(), "video decode failed");
}

}  // namespace
}  // namespace orvo::streamer
