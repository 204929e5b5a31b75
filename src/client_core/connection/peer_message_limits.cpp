#include "client_core/connection/peer_message_limits.h"

#include <optional>

#include "shared/business/port_mapping/port_mapping_rule_state.h"
#include "shared/protocols/qz_pb/clipboard.pb.h"
#include "shared/protocols/qz_pb/envelope_kind.h"
#include "shared/protocols/qz_pb/envelope_parts.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/notification.pb.h"
#include "shared/protocols/qz_pb/rpc_file_transfer.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "shared/protocols/qz_pb/transfer_limits.h"
#include "shared/terminal/terminal_frame.h"

namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// Every kind made of numbers, flags and short texts: echo answers, reports,
// metrics, state changes, confirms and results.
constexpr std::size_t kSmallMessage = 64 * KiB;
// What surrounds a bulk field in its message: envelope, headers, ids, keys.
constexpr std::size_t kAroundBulk = 4 * KiB;
// Longest path of one entry below an offered folder or of a drop's
// destination (PATH_MAX), and what a descriptor holds beside it.
constexpr std::size_t kMaxDescriptorPathBytes = 4096;
constexpr std::size_t kAroundDescriptorPath = 64;
// A directory listing or transfer file list travels whole in one answer:
// compressed, or as plain entries (the files an upload finds already there,
// out of the list the controller sent). The list readers take at most
// qz_pb::kFileTransferMaxListBytes of a list, so a list is held to that and
// to what a zlib stream adds to incompressible bytes (5 bytes a 64 KiB
// block): a longer one could not inflate to what they take.
constexpr std::size_t kMaxFileListMessage =
    qz_pb::kFileTransferMaxListBytes + qz_pb::kFileTransferMaxListBytes / 1024 + kAroundBulk;
// The largest cursor picture the session window shows.
constexpr std::size_t kMaxCursorMessage = 4 * MiB + kAroundBulk;
// The JSON records of the control stream (game mouse, cursor changes).
constexpr std::size_t kMaxControlText = 64 * KiB;

constexpr int kAny = -1;

struct KindLimit {
    int envelope;
    int inner;
    int feature;
    std::size_t limit;
};

using M = qz_pb::Message;
using Rq = qz_pb::RpcRequest;
using Rs = qz_pb::RpcResponse;
using Cq = qz_pb::ClipboardRequest;
using Cs = qz_pb::ClipboardResponse;
using Fq = qz_pb::FileTransferFtpRequest;
using Fs = qz_pb::FileTransferFtpResponse;

// The kinds that carry more than kSmallMessage; the first row that matches
// holds. Everything else, also every kind the controller never reads, is
// held to kSmallMessage.
const KindLimit kLimits[] = {
    {M::kScreensFieldNumber, kAny, kAny, 256 * KiB},
    {M::kSystemStateChangeFieldNumber, qz_pb::SystemStateChange::kCursorShapeFieldNumber, kAny, kMaxCursorMessage},
    {M::kPortMappingFrameFieldNumber, kAny, kAny, shared::port_mapping::kReadChunkBytes + kAroundBulk},
    {M::kRpcRequestFieldNumber, Rq::kClipRequestFieldNumber, Cq::kFormatListFieldNumber,
     qz_pb::kClipboardMaxFormatListBytes + kMaxDescriptorPathBytes + kAroundBulk},
    {M::kRpcRequestFieldNumber, Rq::kClipRequestFieldNumber, Cq::kDataBlockFieldNumber,
     qz_pb::kClipboardBlockBytes + kAroundBulk},
    {M::kRpcRequestFieldNumber, Rq::kClipRequestFieldNumber, Cq::kDescSegmentFieldNumber,
     qz_pb::kClipboardDescriptorsPerSegment * (kMaxDescriptorPathBytes + kAroundDescriptorPath) + kAroundBulk},
    {M::kRpcRequestFieldNumber, Rq::kFileTransferFtpRequestFieldNumber, Fq::kFileBlockFieldNumber,
     qz_pb::kFileTransferBlockBytes + kAroundBulk},
    {M::kRpcResponseFieldNumber, Rs::kClipResponseFieldNumber, Cs::kFileContentsResponseFieldNumber,
     qz_pb::kClipboardMaxContentsRange + kAroundBulk},
    {M::kRpcResponseFieldNumber, Rs::kFileTransferFtpResponseFieldNumber, Fs::kSendResponseFieldNumber,
     kMaxFileListMessage},
    {M::kRpcResponseFieldNumber, Rs::kFileTransferFtpResponseFieldNumber, Fs::kReceiveResponseFieldNumber,
     kMaxFileListMessage},
    {M::kRpcResponseFieldNumber, Rs::kFileTransferFtpResponseFieldNumber, Fs::kFileDirectoryFieldNumber,
     kMaxFileListMessage},
};

bool matches(int wanted, int actual) { return wanted == kAny || wanted == actual; }

std::size_t limitOf(const qz_pb::EnvelopeKind& kind) {
    for (const KindLimit& row : kLimits) {
        if (matches(row.envelope, kind.envelope) && matches(row.inner, kind.inner) && matches(row.feature, kind.feature)) {
            return row.limit;
        }
    }
    return kSmallMessage;
}

const google::protobuf::Descriptor* innerOf(int envelope) {
    if (envelope == M::kRpcRequestFieldNumber) return Rq::descriptor();
    if (envelope == M::kRpcResponseFieldNumber) return Rs::descriptor();
    if (envelope == M::kSystemStateChangeFieldNumber) return qz_pb::SystemStateChange::descriptor();
    return nullptr;
}

const google::protobuf::Descriptor* featureOf(int envelope, int rpc) {
    if (envelope == M::kRpcRequestFieldNumber && rpc == Rq::kClipRequestFieldNumber) return Cq::descriptor();
    if (envelope == M::kRpcRequestFieldNumber && rpc == Rq::kFileTransferFtpRequestFieldNumber) return Fq::descriptor();
    if (envelope == M::kRpcResponseFieldNumber && rpc == Rs::kClipResponseFieldNumber) return Cs::descriptor();
    if (envelope == M::kRpcResponseFieldNumber && rpc == Rs::kFileTransferFtpResponseFieldNumber) {
        return Fs::descriptor();
    }
    return nullptr;
}

void appendCase(std::string& name, const google::protobuf::Descriptor* message, int field) {
    if (!message || field == 0) return;
    const google::protobuf::FieldDescriptor* descriptor = message->FindFieldByNumber(field);
    if (!name.empty()) name += '.';
    name += descriptor ? descriptor->name() : "field_" + std::to_string(field);
}

std::string kindName(const qz_pb::EnvelopeKind& kind) {
    std::string name;
    appendCase(name, M::descriptor(), kind.envelope);
    appendCase(name, innerOf(kind.envelope), kind.inner);
    appendCase(name, featureOf(kind.envelope, kind.inner), kind.feature);
    return name.empty() ? "empty" : name;
}

// Terminal output and the session list fill up to a whole frame; the other
// frames the controlled side sends are short answers.
PeerMessageCheck checkTerminalFrame(std::string_view bytes) {
    using shared::terminal::FrameType;
    constexpr std::size_t kTypeOffset = 5;
    const std::size_t largest = shared::terminal::kFrameHeaderSize + shared::terminal::kMaxFramePayload;
    // A frame cut short of its header is refused by its reader.
    if (bytes.size() <= kTypeOffset) return PeerMessageCheck{true, "too_large", largest, 0, "terminal_frame"};
    const auto type = static_cast<std::uint8_t>(bytes[kTypeOffset]);
    const bool bulk = type == static_cast<std::uint8_t>(FrameType::stdout_data) ||
                      type == static_cast<std::uint8_t>(FrameType::list_sessions_resp);
    const std::size_t limit = bulk ? largest : shared::terminal::kFrameHeaderSize + kSmallMessage;
    return PeerMessageCheck{bytes.size() <= limit, "too_large", limit, 0,
                            std::string("terminal_frame.") + shared::terminal::frameTypeName(type)};
}

PeerMessageCheck checked(std::string_view bytes, std::size_t limit, int envelope, std::string kind) {
    return PeerMessageCheck{bytes.size() <= limit, "too_large", limit, envelope, std::move(kind)};
}

PeerMessageCheck checkedEnvelope(std::string_view bytes, const qz_pb::EnvelopeKind& kind) {
    PeerMessageCheck check = checked(bytes, limitOf(kind), kind.envelope, kindName(kind));
    if (!check.fits) return check;
    const std::size_t partsLimit = qz_pb::maxEnvelopeParts(kind);
    const std::optional<std::size_t> parts = qz_pb::countEnvelopeParts(bytes, partsLimit);
    if (parts && *parts > partsLimit) {
        check.fits = false;
        check.reason = "too_many_parts";
        check.limit = partsLimit;
    }
    return check;
}

}  // namespace

PeerMessageCheck checkPeerMessage(PeerStream stream, std::string_view bytes) {
    if (stream == PeerStream::Binary && shared::terminal::looksLikeFrame(bytes.data(), bytes.size())) {
        return checkTerminalFrame(bytes);
    }
    const std::optional<qz_pb::EnvelopeKind> kind = qz_pb::peekEnvelopeKind(bytes);
    if (kind) return checkedEnvelope(bytes, *kind);
    // Not an envelope: the JSON records of the control stream, or bytes that
    // will not parse, which the readers log and drop when they are small.
    if (stream == PeerStream::Control) return checked(bytes, kMaxControlText, 0, "json_text");
    return checked(bytes, kSmallMessage, 0, "unreadable");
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
        case PeerStream::Signal:
            return "signal";
    }
    return "unknown";
}
