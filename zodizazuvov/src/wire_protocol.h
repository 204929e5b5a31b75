#pragma once
// Frames between the engine and its relay over one TCP connection.
//
// Every frame: u32 little-endian length of what follows, one type byte, then
// length-1 payload bytes. The relay reads the type of every frame and the
// payload of the room frames; peer frames (kPeer) go unread to the partner.
// Peer payloads begin with a PeerKind byte that only the engines read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zodizazuvov::wire {

inline constexpr std::size_t kHeaderBytes = 5;
// The largest data send plus room for the peer sub-header.
inline constexpr std::uint32_t kMaxFrameBody = 64u * 1024u * 1024u + 64u;

enum class FrameType : std::uint8_t {
    // engine -> relay
    kCreateRoom = 1,  // payload: room token
    kLogin = 2,       // payload: room token
    kPeer = 3,        // forwarded unchanged to the room partner
    kPing = 4,        // answered with kPong carrying the same payload
    kPong = 5,
    // backend -> relay: u32 token length, room token, push text; answered
    // with kPushResult
    kPush = 6,
    // backend -> relay: empty; the connection hears kRoomEvent from then on
    kWatchRooms = 7,
    // controlled side -> relay: empty; its controller is cleared out of the
    // room (told with kKickedOut), which stays for the next one
    kClearRoom = 8,
    // relay -> engine
    kRoomCreated = 10,
    kRoomError = 11,  // payload: reason text
    // to a controlled side: another controlled side took the room; to a
    // controller: the controlled side cleared it out of the room
    kKickedOut = 12,
    kLoginOk = 13,
    kLoginFailed = 14,  // payload: reason text
    kPeerJoined = 15,   // to the controlled side
    kPeerLeft = 16,     // the partner's connection ended
    kRoomClosed = 17,   // to the controller: the controlled side left
    kSignalPush = 18,   // to the controlled side: the push text
    // relay -> backend
    kPushResult = 19,   // "delivered", "no_room" or "malformed"
    // "watching" once, then "controller_joined TOKEN" when a controller logs
    // in to a room, "session_started TOKEN" when the controlled side accepts
    // its session, "session_stopped TOKEN" when either side stops it and
    // "controller_left TOKEN" when the controller leaves or the room closes
    // under it
    kRoomEvent = 20,
};

enum class PeerKind : std::uint8_t {
    kStartSession = 1,   // options (u32 length + bytes), source id (rest)
    kSessionAccept = 2,  // negotiation text
    kSessionReject = 3,  // reason text
    kSessionStop = 4,    // i32 PeerUnavailableReason
    kData = 5,           // channel byte, payload
    kMediaTrack = 6,     // media byte, i32 track, i32 width, i32 height
    kSignalData = 7,     // payload
    kVideoFrame = 8,     // i32 track, u32 seq, u32 base seq (0: key), u32 sender micros, bitstream
    kKeyFrameRequest = 9,  // i32 track
    kAudioFrame = 10,    // i32 track, 16-bit stereo samples at 48 kHz
    kProbe = 11,         // u64 sender time in microseconds; answered with kProbeReply
    kProbeReply = 12,    // the probe's bytes
};

enum class Channel : std::uint8_t { kControl = 0, kText = 1, kFile = 2, kBinary = 3 };
enum class Media : std::uint8_t { kVideo = 0, kAudio = 1 };

struct FrameView {
    FrameType type;
    std::string_view payload;
    std::size_t frameBytes;  // header plus payload: what the frame took of the buffer
};

enum class ParseStatus { kFrame, kNeedMore, kMalformed };

// Looks at the front of `buffer`. kMalformed for a zero or oversized length.
ParseStatus parseFrame(std::string_view buffer, FrameView& out);
// Reads only the header at the front of `buffer`: kFrame once its type and
// size are known (`frameBytes`: header plus payload), whether or not the
// payload has arrived yet.
ParseStatus parseHeader(std::string_view buffer, FrameType& type, std::size_t& frameBytes);

void appendHeader(std::string& out, FrameType type, std::size_t payloadBytes);
std::string makeFrame(FrameType type, std::string_view payload);

void appendU32(std::string& out, std::uint32_t value);
void appendI32(std::string& out, std::int32_t value);

// Sequential reader over a payload; every read checks the remaining length.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    std::optional<std::uint8_t> u8();
    std::optional<std::uint32_t> u32();
    std::optional<std::int32_t> i32();
    std::optional<std::string_view> bytes(std::size_t count);
    std::string_view rest();

private:
    std::string_view data_;
};

// Peer payload builders.
std::string startSessionPayload(std::string_view options, std::string_view sourceId);
std::string mediaTrackPayload(Media media, std::int32_t track, std::int32_t width, std::int32_t height);

}  // namespace zodizazuvov::wire
