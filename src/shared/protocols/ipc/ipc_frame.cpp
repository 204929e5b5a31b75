/*
 * Builds and parses the length-prefixed frames of the IPC stream and turns wide endpoint names
 * into UTF-8. Encoding and decoding share one header layout and the same size limits, so a header
 * the encoder writes is one the parser accepts. On the receiving side bytes gather in the caller's
 * buffer, from which whole frames are cut; that buffer must be kept between calls, since a frame
 * may arrive in pieces.
 */
#include "shared/protocols/ipc/ipc_frame.h"

#include <utf8.h>

#include <iterator>

namespace shared::ipc {
namespace {

// Shifts make the byte order independent of the host: 524288 (0x00080000) is written as 00 00 08
// 00.
void putLe32(char* out, std::uint32_t value) {
    out[0] = static_cast<char>(value & 0xFF);
    out[1] = static_cast<char>((value >> 8) & 0xFF);
    out[2] = static_cast<char>((value >> 16) & 0xFF);
    out[3] = static_cast<char>((value >> 24) & 0xFF);
}

std::uint32_t getLe32(const char* in) {
    // Plain char may be signed; without the unsigned view a byte such as 0x80 would be
    // sign-extended and set the higher bits.
    const auto* bytes = reinterpret_cast<const unsigned char*>(in);
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool encodeIpcFrameHeader(std::size_t payloadSize, IpcFrameHeader& header) {
    if (payloadSize > kIpcMaxPayloadSize) return false;
    putLe32(header.data(), kIpcFrameMagic);
    putLe32(header.data() + 4, static_cast<std::uint32_t>(payloadSize + kIpcFrameHeaderSize));
    putLe32(header.data() + 8, 0);
    return true;
}

std::optional<std::size_t> parseIpcFrameHeader(const char* header) {
    const std::uint32_t magic = getLe32(header);
    const std::uint32_t total = getLe32(header + 4);
    const std::uint32_t reserved = getLe32(header + 8);
    // The lower bound also keeps the subtraction below from wrapping: a total of 12 gives an empty
    // payload, 11 is refused.
    if (magic != kIpcFrameMagic || total < kIpcFrameHeaderSize || total > kIpcMaxFrameSize || reserved != 0) {
        return std::nullopt;
    }
    return total - kIpcFrameHeaderSize;
}

bool encodeIpcFrame(std::string_view payload, std::string& frame) {
    // Cleared before the payload is read, so `payload` must not point into `frame`.
    frame.clear();
    IpcFrameHeader header;
    if (!encodeIpcFrameHeader(payload.size(), header)) return false;
    // Reserve and append rather than resize: no zero-fill of the payload area.
    frame.reserve(header.size() + payload.size());
    frame.append(header.data(), header.size());
    frame.append(payload.data(), payload.size());
    return true;
}

namespace {

// Cuts every complete frame out of `buffer`, which already holds the newly
// received bytes.
bool cutFrames(std::string& buffer, std::vector<std::string>& payloads) {
    const std::size_t firstNew = payloads.size();
    std::size_t offset = 0;
    while (buffer.size() - offset >= kIpcFrameHeaderSize) {
        const char* header = buffer.data() + offset;
        const std::optional<std::size_t> payloadSize = parseIpcFrameHeader(header);
        if (!payloadSize) {
            buffer.clear();
            // Payloads the caller had before this call stay; only those cut during it are dropped.
            payloads.resize(firstNew);
            return false;
        }
        const std::size_t total = *payloadSize + kIpcFrameHeaderSize;
        if (buffer.size() - offset < total) {
            // Room for the whole frame at once spares repeated regrowth
            // (and its copies) while a large frame trickles in.
            if (offset == 0 && buffer.capacity() < total) buffer.reserve(total);
            break;
        }
        if (offset == 0 && total == buffer.size()) {
            // The buffer is exactly one frame: hand it over instead of
            // copying the payload out of it.
            buffer.erase(0, kIpcFrameHeaderSize);
            payloads.push_back(std::move(buffer));
            buffer = std::string();
            return true;
        }
        payloads.emplace_back(header + kIpcFrameHeaderSize, total - kIpcFrameHeaderSize);
        offset += total;
    }
    // Consumed bytes go in one erase, not one per frame. With frames of 20 and 30 bytes and 5
    // bytes of a third, payloads of 8 and 18 bytes come out, `offset` ends at 50 and the 5 bytes
    // move to the front.
    if (offset == buffer.size()) {
        buffer.clear();
    } else if (offset > 0) {
        buffer.erase(0, offset);
    }
    return true;
}

}  // namespace

bool decodeIpcFrames(std::string& buffer, std::string_view received, std::vector<std::string>& payloads) {
    buffer.append(received.data(), received.size());
    return cutFrames(buffer, payloads);
}

bool normalizeIpcName(std::wstring_view wideName, std::string& name) {
    name.clear();
    if (wideName.empty()) {
        return false;
    }
    std::wstring_view rest = wideName;
    // 7 and 9 are the prefix lengths. Only one prefix is dropped: "Global\Global\x" leaves
    // "Global\x", which the backslash check then refuses.
    if (startsWith(rest, L"Global\\")) {
        rest.remove_prefix(7);
    } else if (startsWith(rest, L"\\\\.\\pipe\\")) {
        rest.remove_prefix(9);
    }
    if (rest.empty()) {
        return false;
    }
    for (wchar_t c : rest) {
        if (c == L'\0' || c == L'/' || c == L'\\') {
            return false;
        }
        // A negative wchar_t becomes a huge unsigned value here and fails the range check.
        // Surrogates are refused, not paired.
        const auto cp = static_cast<std::uint32_t>(c);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
    }
    try {
        name.reserve(rest.size());
        for (wchar_t c : rest) {
            utf8::append(static_cast<std::uint32_t>(c), std::back_inserter(name));
        }
    } catch (const utf8::exception&) {
        name.clear();
        return false;
    }
    return !name.empty();
}

}  // namespace shared::ipc
