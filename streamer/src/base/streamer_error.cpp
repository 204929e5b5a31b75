/*
 * Turns the numeric codes of the streaming engine into readable text and into std::error_code
 * values. A switch maps each listed number to a string literal, and streamerErrorMessage wraps it,
 * adding a formatted fallback for numbers the switch does not list. The category's message()
 * forwards to that same function, so text asked for through a std::error_code and text asked for
 * by raw number are identical. make_error_code pairs an enumerator's number with the single
 * category object, which holds no data, so no call has to come before another.
 */
#include "base/streamer_error.h"

#include <fmt/format.h>

namespace orvo::streamer {
namespace {

// Looks a number up and returns a string literal, or nullptr when the number is not listed. The
// literals live for the whole run, so the caller never frees the pointer. The parameter is a plain
// int rather than StreamerError because std::error_category::message receives an int that may hold
// any value. For the same reason the compiler cannot report an enumerator without a case here, so
// a new enumerator needs its case added by hand. Two cases with the same number would not compile.
const char* knownMessage(int code) {
  switch (code) {
    case -100:
      return "frame quality not match";
    case 0:
      return "success";
    case 1:
      return "unknown handle";
    case 2:
      return "init logger failed";
    case 3:
      return "capture failed";
    case 4:
      return "invalid params";
    case 5:
      return "invalid state";
    case 6:
      return "invalid resolution";
    case 7:
      return "audio render failed";
    case 8:
      return "video render failed";
    case 9:
      return "audio decode failed";
    case 10:
      return "audio encode failed";
    case 11:
      return "video decode failed";
    case 12:
      return "video encode failed";
    case 13:
      return "invalid format";
    case 14:
      return "dx11 init failed";
    case 15:
      return "fallback to software";
    case 16:
      return "reset";
    case 17:
      return "encoder internal error";
    case 18:
      return "exit timeout";
    case 19:
      return "preprocess failed";
    case 20:
      return "timeout";
    case 21:
      return "drop frame";
    case 22:
      return "invalid frame";
    case 23:
      return "json parse failed";
    case 24:
      return "invalid frame info";
    case 25:
      return "unmatched frame info";
    case 26:
      return "try again";
    case 27:
      return "get ability failed";
    case 28:
      return "get video capabilities";
    case 29:
      return "media projection unauthorized";
    case 30:
      return "media projection revoked";
    case 31:
      return "audio record preempted";
    case 32:
      return "capture permission required";
    // The numbers run in blocks with gaps between them. 33 to 99, for example, have no case, so 33
    // reaches the default and finally reads "unknown error (33)".
    case 100:
      return "window miss on current desktop";
    case 101:
      return "window not foreground";
    case 102:
      return "window iconic";
    case 103:
      return "pobo rpc error";
    case 104:
      return "display lost";
    case 105:
      return "display resolution changed";
    case 1000:
      return "ssl init failed";
    case 1001:
      return "threads start failed";
    case 1002:
      return "create connection factory failed";
    case 1010:
      return "tls certificate verify failed";
    case 1100:
      return "geo location detection timeout";
    case 1500:
      return "invalid proxy config";
    case 1501:
      return "connect to proxy server failed";
    case 1502:
      return "proxy authentication failed";
    case 1503:
      return "proxy handshake failed";
    case 2000:
      return "socket connection failed";
    case 2001:
      return "empty result";
    case 2002:
      return "signal connection failed";
    case 2003:
      return "signal reconnect error";
    case 2004:
      return "already controlled";
    case 2005:
      return "kick out from room";
    case 2006:
      return "room owner timeout";
    case 2007:
      return "login failed";
    case 2008:
      return "signal already connected";
    case 2009:
      return "signal connection timeout";
    case 2010:
      return "signal not connected";
    case 2011:
      return "room empty result";
    case 2012:
      return "room login timeout";
    case 2013:
      return "control timeout";
    case 2014:
      return "control failed";
    case 2015:
      return "control empty result";
    case 2016:
      return "get relay timeout";
    case 2017:
      return "get relay failed";
    case 2018:
      return "refresh timeout";
    case 2019:
      return "refresh empty result";
    case 2020:
      return "refresh error";
    case 2021:
      return "control self";
    case 2022:
      return "control acquire lock";
    case 2023:
      return "control disconnected";
    case 2024:
      return "control modified count";
    case 2025:
      return "control unknown code";
    case 2026:
      return "control authorize denied";
    case 2027:
      return "multi channel denied";
    case 2028:
      return "international connect denied";
    case 3000:
      return "create peer connection failed";
    case 3001:
      return "create data channel failed";
    case 3002:
      return "offer failed";
    case 3003:
      return "session desc to sdp failed";
    case 3004:
      return "client id not match";
    case 3005:
      return "set local description failed";
    case 3006:
      return "set remote description failed";
    case 3007:
      return "create remote description failed";
    case 3008:
      return "candidate to sdp failed";
    case 3009:
      return "answer failed";
    case 3010:
      return "create candidate failed";
    case 3011:
      return "ice candidate failed";
    case 3012:
      return "add candidate failed";
    case 3013:
      return "no remote media stream";
    case 3014:
      return "unknown video track";
    case 3015:
      return "data channel send failed";
    case 3016:
      return "media stream push failed";
    case 3017:
      return "media stream remove failed";
    case 3018:
      return "connection not ready";
    case 3019:
      return "data channel not ready";
    case 3020:
      return "had been controlled";
    case 3021:
      return "peer connection failed";
    case 3022:
      return "ice connection failed";
    case 3023:
      return "peer connection empty";
    case 3024:
      return "peer set configuration failed";
    case 3025:
      return "peer negotiation error";
    case 3026:
      return "create offer error";
    case 3027:
      return "create offer empty";
    case 3028:
      return "send offer error";
    case 3029:
      return "receive offer failed";
    case 3030:
      return "receive answer failed";
    case 3031:
      return "receive candidate failed";
    case 3032:
      return "generate candidate failed";
    case 3033:
      return "receive frame failed";
    case 3034:
      return "decode frame failed";
    case 3035:
      return "capture frame failed";
    case 3036:
      return "encode frame failed";
    case 3037:
      return "send signal data error";
    // From here on the texts carry the prefix "state: ", which also keeps them distinct from
    // similar ones above: 8 reads "video render failed" while 9015 reads "state: video render
    // failed".
    case 9000:
      return "state: signal connecting";
    case 9001:
      return "state: signal reconnecting";
    case 9002:
      return "state: signal connected";
    case 9003:
      return "state: room logging in";
    case 9004:
      return "state: room logged in";
    case 9005:
      return "state: controlling";
    case 9006:
      return "state: controlled";
    case 9007:
      return "state: peer closed";
    case 9008:
      return "state: ice connecting";
    case 9009:
      return "state: ice connected";
    case 9010:
      return "state: ice disconnected";
    case 9011:
      return "state: offer";
    case 9012:
      return "state: answer";
    case 9013:
      return "state: exchanging candidate";
    case 9014:
      return "state: signal closed";
    case 9015:
      return "state: video render failed";
    case 9016:
      return "state: video call capture";
    case 9017:
      return "state: video recv frame";
    case 9018:
      return "state: video call render";
    case 9019:
      return "state: video rendered";
    case 9020:
      return "state: control data channel opened";
    case 9021:
      return "state: dtls connected";
    // A listed code with fixed text, separate from the fallback for unlisted numbers: 9999 gives
    // "unknown error code", while 10000 gives "unknown error (10000)".
    case 9999:
      return "unknown error code";
    // Null is the signal for "not listed"; streamerErrorMessage tests for it before building a
    // string.
    default:
      return nullptr;
  }
}

}  // namespace

// Returns a literal, so nothing is allocated and noexcept holds. The tests compare this exact
// text.
const char* StreamerErrorCategory::name() const noexcept { return "StreamerErrorCategory"; }

// Reached through std::error_code::message(). Delegating keeps a single place that decides the
// wording, the fallback included.
std::string StreamerErrorCategory::message(int code) const { return streamerErrorMessage(code); }

// Accepts any int and always produces non-empty text. It is not noexcept, since building the
// returned string may allocate.
std::string streamerErrorMessage(int code) {
  // The null test has to come before the conversion, because constructing a std::string from a
  // null pointer is undefined behaviour.
  if (const char* text = knownMessage(code)) {
    return text;
  }
  // Keeps the number in the text so that an unlisted code can still be identified; -5 gives
  // "unknown error (-5)".
  return fmt::format("unknown error ({})", code);
}

// std::error_category objects compare by address, so all codes must refer to this one instance; a
// second object would make equal values compare unequal. The function-local static is built on the
// first call, and the language makes that initialisation thread-safe. Callers get a reference and
// own nothing.
const std::error_category& streamerErrorCategory() noexcept {
  static const StreamerErrorCategory category;
  return category;
}

// Does not check the value: a number cast to StreamerError without a matching enumerator is
// carried as it is and gets the fallback text. The result refers to the category rather than
// copying it, which works because the category is a static object.
std::error_code make_error_code(StreamerError error) noexcept {
  return {static_cast<int>(error), streamerErrorCategory()};
}

}  // namespace orvo::streamer
