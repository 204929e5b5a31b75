#include "server_core/foundation/messaging/peer_message_limits.h"

#include <algorithm>
#include <optional>

#include "shared/business/port_mapping/data_frame_envelope.h"
#include "shared/business/port_mapping/port_mapping_rule_state.h"
#include "shared/protocols/qz_pb/envelope_kind.h"
#include "shared/protocols/qz_pb/envelope_parts.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "shared/protocols/qz_pb/transfer_limits.h"
#include "shared/terminal/terminal_frame.h"
#include "utils/log/log.h"

namespace foundation {
namespace {

constexpr char kTag[] = "Server.Message";
constexpr std::size_t kKiB = 1024;

// Room for an envelope's own fields (seq, timestamp, tags, lengths) and the
// small fields beside a message's bulk data.
constexpr std::size_t kEnvelopeRoom = 4 * kKiB;

// Every envelope without bulk data: input events, capture and screen
// control, simple actions, notices, system state. The largest of them is a
// few KiB (a screen list, a capture configuration).
constexpr std::size_t kControlEnvelopeBytes = 64 * kKiB;

// RPC carriers hold the clipboard's file lists: a descriptor segment of up to
// kClipboardDescriptorsPerSegment files, each named by a relative path of up
// to PATH_MAX (4096) bytes, is 6.2 MB. Their data blocks (128 KiB), file
// ranges (500 KB), file-transfer blocks (200 KiB), drawings (4096 points) and
// file lists are smaller.
constexpr std::size_t kDescriptorNameBytes = 4096;
constexpr std::size_t kDescriptorFieldBytes = 48;
constexpr std::size_t kRpcEnvelopeBytes =
    qz_pb::kClipboardDescriptorsPerSegment * (kDescriptorNameBytes + kDescriptorFieldBytes) + kEnvelopeRoom;

// An upload's request (receive_request) and a resumed download's request
// (send_request) carry the whole list of the task's files, plain or
// compressed, which the file-transfer module's list reader takes up to
// qz_pb::kFileTransferMaxListBytes; the list is held to that and to what a
// zlib stream adds to incompressible bytes (5 bytes a 64 KiB block). An
// upload of 300000 files with hashed names is a list of about 10 MB.
constexpr std::size_t kFileListEnvelopeBytes =
    qz_pb::kFileTransferMaxListBytes + qz_pb::kFileTransferMaxListBytes / 1024 + kEnvelopeRoom;

// A port-mapping DATA frame carries one socket read of up to
// kReadChunkBytes behind its header; every other frame is a few bytes.
constexpr std::size_t kPortMappingEnvelopeBytes =
    shared::port_mapping::kReadChunkBytes + shared::port_mapping::kDataFrameHeadroom;

// A terminal frame is its header and up to kMaxFramePayload bytes of
// terminal input; the terminal RPC envelopes on the same stream are small.
constexpr std::size_t kTerminalFrameBytes = shared::terminal::kFrameHeaderSize + shared::terminal::kMaxFramePayload;

// One input record: {"action":"kbd_press","key":65,...} is a few hundred
// bytes; "text_input" carries what was typed in one event and
// "combination_keys_*" a list of keys, far less than this.
constexpr std::size_t kRawControlBytes = 64 * kKiB;

// A data channel's name, "BINARY_DATA_CHANNEL" and the like.
constexpr std::size_t kDataChannelBytes = 1 * kKiB;

// The session-start data: the serialised connection options with the
// controller's decoder capabilities, a few KiB.
constexpr std::size_t kNewControlBytes = 64 * kKiB;

constexpr std::size_t kLargestEnvelopeBytes =
    std::max({kControlEnvelopeBytes, kRpcEnvelopeBytes, kPortMappingEnvelopeBytes, kFileListEnvelopeBytes});

bool carriesFileList(const qz_pb::EnvelopeKind& kind) {
    using Ftp = qz_pb::FileTransferFtpRequest;
    return kind.envelope == qz_pb::Message::kRpcRequest &&
           kind.inner == qz_pb::RpcRequest::kFileTransferFtpRequestFieldNumber &&
           (kind.feature == Ftp::kReceiveRequestFieldNumber || kind.feature == Ftp::kSendRequestFieldNumber);
}

}  // namespace

std::size_t maxEnvelopeBytes(std::int32_t type) {
    switch (type) {
        case qz_pb::Message::kRpcRequest:
        case qz_pb::Message::kRpcResponse:
            return kRpcEnvelopeBytes;
        case qz_pb::Message::kPortMappingFrame:
            return kPortMappingEnvelopeBytes;
        default:
            return kControlEnvelopeBytes;
    }
}

std::size_t maxEnvelopeBytes(const qz_pb::EnvelopeKind& kind) {
    return carriesFileList(kind) ? kFileListEnvelopeBytes : maxEnvelopeBytes(kind.envelope);
}

std::size_t maxRawControlBytes() { return kRawControlBytes; }

std::size_t maxPeerMessageBytes(PeerStream stream, std::string_view bytes) {
    if (stream != PeerStream::Control && stream != PeerStream::Text && stream != PeerStream::File) {
        return maxStreamBytes(stream);
    }
    const std::optional<qz_pb::EnvelopeKind> kind = qz_pb::peekEnvelopeKind(bytes);
    if (kind && kind->envelope != 0) return maxEnvelopeBytes(*kind);
    // No envelope: raw control records, or bytes the other streams drop.
    return stream == PeerStream::Control ? kRawControlBytes : kControlEnvelopeBytes;
}

std::size_t maxStreamBytes(PeerStream stream) {
    switch (stream) {
        case PeerStream::Control:
            return std::max(kLargestEnvelopeBytes, kRawControlBytes);
        case PeerStream::Text:
        case PeerStream::File:
            return kLargestEnvelopeBytes;
        case PeerStream::Binary:
            return kTerminalFrameBytes;
        case PeerStream::DataChannel:
            return kDataChannelBytes;
        case PeerStream::NewControl:
            return kNewControlBytes;
    }
    return 0;
}

const char* peerStreamName(PeerStream stream) {
    switch (stream) {
        case PeerStream::Control:
            return "control";
        case PeerStream::Text:
            return "text";
        case PeerStream::File:
            return "file";
        case PeerStream::Binary:
            return "binary";
        case PeerStream::DataChannel:
            return "data_channel";
        case PeerStream::NewControl:
            return "new_control";
    }
    return "unknown";
}

bool admitPeerMessage(PeerStream stream, std::int32_t type, std::size_t bytes, std::size_t limit) {
    if (bytes <= limit) return true;
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
        << "peer_message result=dropped reason=too_large stream=" << peerStreamName(stream) << " type=" << type
        << " bytes=" << bytes << " limit=" << limit;
    return false;
}

bool admitEnvelopeParts(PeerStream stream, const qz_pb::EnvelopeKind& kind, std::string_view bytes) {
    const std::size_t limit = qz_pb::maxEnvelopeParts(kind);
    const std::optional<std::size_t> parts = qz_pb::countEnvelopeParts(bytes, limit);
    if (!parts || *parts <= limit) return true;
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
        << "peer_message result=dropped reason=too_many_parts stream=" << peerStreamName(stream)
        << " type=" << kind.envelope << " bytes=" << bytes.size() << " parts_limit=" << limit;
    return false;
}

}  // namespace foundation
