/*
 * Encodes and decodes the length-prefixed frames and the fields inside their payloads. The parse
 * functions inspect the front of a receive buffer without consuming it; the caller drops
 * frameBytes bytes and tries again. Decoded payloads and byte fields are views into the caller's
 * buffer, so they hold only while it stays unchanged, whereas the builders return strings of their
 * own.
 */
#include "wire_protocol.h"

#include <cstring>

namespace zodizazuvov::wire {

namespace {
std::uint32_t readU32(const char* p) {
    std::uint32_t v = 0;
    // Starts at the last byte because the lowest comes first on the wire. The unsigned cast keeps
    // bytes from 0x80 up from sign-extending over the others.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}
}  // namespace

// The length counts the type byte but not itself: a payload of "hello" has body 6 and frameBytes
// 10. `out` is written only for kFrame.
ParseStatus parseFrame(std::string_view buffer, FrameView& out) {
    if (buffer.size() < 4) return ParseStatus::kNeedMore;
    const std::uint32_t body = readU32(buffer.data());
    // Checked before waiting for the body, so an oversized length is refused at once instead of
    // being buffered for. Excluding zero also keeps body - 1 from wrapping.
    if (body == 0 || body > kMaxFrameBody) return ParseStatus::kMalformed;
    if (buffer.size() < 4 + static_cast<std::size_t>(body)) return ParseStatus::kNeedMore;
    out.type = static_cast<FrameType>(static_cast<unsigned char>(buffer[4]));
    out.payload = buffer.substr(kHeaderBytes, body - 1);
    out.frameBytes = 4 + static_cast<std::size_t>(body);
    return ParseStatus::kFrame;
}

ParseStatus parseHeader(std::string_view buffer, FrameType& type, std::size_t& frameBytes) {
    if (buffer.size() < 4) return ParseStatus::kNeedMore;
    const std::uint32_t body = readU32(buffer.data());
    if (body == 0 || body > kMaxFrameBody) return ParseStatus::kMalformed;
    if (buffer.size() < kHeaderBytes) return ParseStatus::kNeedMore;
    type = static_cast<FrameType>(static_cast<unsigned char>(buffer[4]));
    frameBytes = 4 + static_cast<std::size_t>(body);
    return ParseStatus::kFrame;
}

void appendU32(std::string& out, std::uint32_t value) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    out.append(b, 4);
}

void appendI32(std::string& out, std::int32_t value) { appendU32(out, static_cast<std::uint32_t>(value)); }

void appendHeader(std::string& out, FrameType type, std::size_t payloadBytes) {
    // The extra 1 is the type byte. The caller must append exactly payloadBytes bytes next, or the
    // receiver loses the frame boundary.
    appendU32(out, static_cast<std::uint32_t>(payloadBytes + 1));
    out.push_back(static_cast<char>(type));
}

std::string makeFrame(FrameType type, std::string_view payload) {
    std::string out;
    out.reserve(kHeaderBytes + payload.size());
    appendHeader(out, type, payload.size());
    out.append(payload);
    return out;
}

std::optional<std::uint8_t> Reader::u8() {
    if (data_.empty()) return std::nullopt;
    const auto v = static_cast<std::uint8_t>(data_[0]);
    data_.remove_prefix(1);
    return v;
}

std::optional<std::uint32_t> Reader::u32() {
    if (data_.size() < 4) return std::nullopt;
    const auto v = readU32(data_.data());
    data_.remove_prefix(4);
    return v;
}

std::optional<std::int32_t> Reader::i32() {
    auto v = u32();
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

// A read that does not fit returns empty and consumes nothing, as with the number reads.
std::optional<std::string_view> Reader::bytes(std::size_t count) {
    if (data_.size() < count) return std::nullopt;
    auto v = data_.substr(0, count);
    data_.remove_prefix(count);
    return v;
}

std::string_view Reader::rest() {
    auto v = data_;
    data_ = {};
    return v;
}

std::string startSessionPayload(std::string_view options, std::string_view sourceId) {
    std::string out;
    out.push_back(static_cast<char>(PeerKind::kStartSession));
    // The length separates the options from the source id, which runs to the end. Options "{}"
    // with id "ab" make 1 + 4 + 2 + 2 = 9 bytes.
    appendU32(out, static_cast<std::uint32_t>(options.size()));
    out.append(options);
    out.append(sourceId);
    return out;
}

std::string mediaTrackPayload(Media media, std::int32_t track, std::int32_t width, std::int32_t height) {
    std::string out;
    out.push_back(static_cast<char>(PeerKind::kMediaTrack));
    out.push_back(static_cast<char>(media));
    appendI32(out, track);
    appendI32(out, width);
    appendI32(out, height);
    return out;
}

}  // namespace zodizazuvov::wire
