/*
 * Packs a terminal frame into bytes and takes it apart again at fixed offsets: version at 4, type
 * at 5, reserved at 6, session id at 8, payload length at 12, payload from 16. encodeFrame and
 * decodeFrame both spell these offsets out, so they must change together. Type and reserved pass
 * through unchecked in both directions, which lets a decoded frame encode to the same bytes.
 */
#include "shared/terminal/terminal_frame.h"

#include <cstring>

#include "shared/terminal/wire_bytes.h"

namespace shared::terminal {
namespace {

constexpr char kMagic[4] = {'T', 'E', 'R', 'M'};
constexpr std::uint8_t kVersion = 1;

// Indexed by type minus one, so the order must follow FrameType.
constexpr const char* kTypeNames[] = {
    "open",       "stdin",          "resize",             "close",
    "stdout",     "exit",           "signal",             "error",
    "list_sessions_req", "list_sessions_resp", "kill_session_req", "kill_session_resp",
    "open_resp",  "unlock_req",     "unlock_resp",        "detach",
};

}  // namespace

const char* frameTypeName(std::uint8_t type) {
    // Type 0 has to be caught here, as it would index position -1.
    if (type < 1 || type > 16) {
        return "unknown";
    }
    return kTypeNames[type - 1];
}

bool encodeFrame(const Frame& frame, std::string& output) {
    if (frame.payload.size() > kMaxFramePayload) {
        return false;
    }
    output.resize(kFrameHeaderSize + frame.payload.size());
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    std::memcpy(out, kMagic, sizeof(kMagic));
    out[4] = kVersion;
    out[5] = frame.type;
    wire::storeU16(out + 6, frame.reserved);
    wire::storeU32(out + 8, frame.session_id);
    wire::storeU32(out + 12, static_cast<std::uint32_t>(frame.payload.size()));
    if (!frame.payload.empty()) {
        std::memcpy(out + kFrameHeaderSize, frame.payload.data(), frame.payload.size());
    }
    return true;
}

std::optional<Frame> decodeFrame(const void* data, std::size_t size) {
    if (data == nullptr || size < kFrameHeaderSize) {
        return std::nullopt;
    }
    const auto* in = static_cast<const unsigned char*>(data);
    if (std::memcmp(in, kMagic, sizeof(kMagic)) != 0 || in[4] != kVersion) {
        return std::nullopt;
    }
    const std::uint32_t length = wire::loadU32(in + 12);
    // The size must match exactly: with a length of 2 only an 18-byte message passes, so neither a
    // cut payload nor a trailing byte gets through.
    if (length > kMaxFramePayload || size != kFrameHeaderSize + length) {
        return std::nullopt;
    }
    Frame frame;
    frame.type = in[5];
    frame.reserved = wire::loadU16(in + 6);
    frame.session_id = wire::loadU32(in + 8);
    frame.payload.assign(reinterpret_cast<const char*>(in + kFrameHeaderSize), length);
    return frame;
}

bool looksLikeFrame(const void* data, std::size_t size) {
    return data != nullptr && size >= sizeof(kMagic) && std::memcmp(data, kMagic, sizeof(kMagic)) == 0;
}

}  // namespace shared::terminal
