/*
 * Encodes and decodes the control endpoint's requests and responses, and moves them over a local
 * socket as length-prefixed frames. A sender encodes a record and hands the payload to writeFrame;
 * the receiver gets it from readFrame and decodes it. The order of the append calls in an encoder
 * is the wire format, so each decoder must read the same fields in the same order. Size limits are
 * checked on both sides, and a refusal is reported as false.
 */
#include "shared/terminal/mux_control.h"

#include <chrono>

#include "shared/protocols/ipc/local_socket.h"
#include "shared/terminal/wire_bytes.h"

namespace shared::terminal::mux_control {
namespace {

// On refusal nothing has been appended, but earlier fields are still in `out`; the caller has to
// clear it.
bool appendString(std::string& out, const std::string& value) {
    if (value.size() > kMaxString) {
        return false;
    }
    wire::appendU32(out, static_cast<std::uint32_t>(value.size()));
    out += value;
    return true;
}

bool readString(wire::Reader& reader, std::string& value) {
    std::uint32_t length = 0;
    // The length is checked before any bytes are taken, so a huge announced length is refused on
    // its own.
    return reader.u32(length) && length <= kMaxString && reader.bytes(length, value);
}

// Needed besides the limit for each string: two strings of 600,000 bytes each pass appendString,
// but together they exceed the 1 MiB payload.
bool finish(std::string& output) {
    if (output.size() > kMaxPayload) {
        output.clear();
        return false;
    }
    return true;
}

}  // namespace

bool encodeRequest(const Request& request, std::string& output) {
    output.clear();
    const auto command = static_cast<std::uint8_t>(request.command);
    // An enum class with a fixed base can hold any byte, such as 7 from a cast, so the range is
    // checked here as in the decoder.
    if (command < 1 || command > 6) {
        return false;
    }
    // The smallest request, with three empty strings, is 17 bytes: 4 for the version, 1 for the
    // command and 4 for each length.
    wire::appendU32(output, kVersion);
    wire::appendU8(output, command);
    if (!appendString(output, request.name) || !appendString(output, request.newName) ||
        !appendString(output, request.shell)) {
        output.clear();
        return false;
    }
    return finish(output);
}

bool decodeRequest(const std::string& bytes, Request& request) {
    wire::Reader reader(bytes);
    std::uint32_t version = 0;
    std::uint8_t command = 0;
    if (!reader.u32(version) || version != kVersion || !reader.u8(command) || command < 1 || command > 6) {
        return false;
    }
    // Bytes left over after the last field make the request invalid, so a field added to the
    // format needs a new version.
    if (!readString(reader, request.name) || !readString(reader, request.newName) ||
        !readString(reader, request.shell) || reader.remaining() != 0) {
        return false;
    }
    request.command = static_cast<MuxCommand>(command);
    return true;
}

bool encodeResponse(const Response& response, std::string& output) {
    output.clear();
    if (response.sessions.size() > kMaxSessions) {
        return false;
    }
    wire::appendU32(output, kVersion);
    wire::appendU32(output, response.code);
    // A failure is only noted in `ok` while some fixed fields are still appended; the malformed
    // output is cleared after the loop.
    bool ok = appendString(output, response.message);
    wire::appendU32(output, response.sessionId);
    ok = ok && appendString(output, response.muxSession) && appendString(output, response.muxExecutable) &&
         appendString(output, response.muxConfig);
    wire::appendU32(output, static_cast<std::uint32_t>(response.sessions.size()));
    for (const MuxSessionEntry& entry : response.sessions) {
        // Stops building once the limit is passed, so a long list of large entries does not grow
        // the buffer further. `ok` may still be true then, and finish makes the refusal.
        if (!ok || output.size() > kMaxPayload) {
            break;
        }
        wire::appendU32(output, entry.sessionId);
        ok = appendString(output, entry.name) && appendString(output, entry.shell);
        wire::appendU8(output, entry.state);
        wire::appendU64(output, entry.createdAtMs);
    }
    if (!ok) {
        output.clear();
        return false;
    }
    return finish(output);
}

bool decodeResponse(const std::string& bytes, Response& response) {
    wire::Reader reader(bytes);
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    // The count is checked before the reserve below, so a false count cannot ask for room for more
    // than 4096 entries.
    if (!reader.u32(version) || version != kVersion || !reader.u32(response.code) ||
        !readString(reader, response.message) || !reader.u32(response.sessionId) ||
        !readString(reader, response.muxSession) || !readString(reader, response.muxExecutable) ||
        !readString(reader, response.muxConfig) || !reader.u32(count) || count > kMaxSessions) {
        return false;
    }
    response.sessions.clear();
    response.sessions.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        MuxSessionEntry entry;
        if (!reader.u32(entry.sessionId) || !readString(reader, entry.name) || !readString(reader, entry.shell) ||
            !reader.u8(entry.state) || entry.state < 1 || entry.state > 3 || !reader.u64(entry.createdAtMs)) {
            return false;
        }
        response.sessions.push_back(std::move(entry));
    }
    return reader.remaining() == 0;
}

bool writeFrame(utils::LocalSocket& socket, const std::string& payload, std::uint64_t timeoutMs) {
    if (payload.size() > kMaxPayload) {
        return false;
    }
    // A 17-byte payload becomes a 21-byte frame; the length does not count its own 4 bytes.
    std::string frame;
    frame.reserve(4 + payload.size());
    wire::appendU32(frame, static_cast<std::uint32_t>(payload.size()));
    frame += payload;
    return socket.write(frame, timeoutMs).ok();
}

bool readFrame(utils::LocalSocket& socket, std::string& payload, std::uint64_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the prefix and the payload together, so a peer that sends a byte at a
    // time cannot stretch the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string buffer;
    // Grows `buffer` to at least `wanted` bytes. It may take in more, since readAll is not bounded
    // by the amount asked for, and the second call counts what the first already read.
    auto fillTo = [&](std::size_t wanted) {
        while (buffer.size() < wanted) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Less than a whole millisecond left counts as expired, so a time-out of 0 fails
            // without a read.
            if (left < 1) {
                return false;
            }
            // Read before waiting, so that bytes which have already arrived are used at once. An
            // error counts only when the read brought no bytes; an empty read without one means
            // waiting for the rest of the time.
            utils::LocalSocketReadResult read = socket.readAll();
            if (read.bytes.empty()) {
                if (!read.ok()) {
                    return false;
                }
                const utils::LocalSocketResult waited = socket.waitForReadyRead(static_cast<std::uint64_t>(left));
                if (!waited.ok()) {
                    return false;
                }
                continue;
            }
            buffer += read.bytes;
        }
        return true;
    };
    if (!fillTo(4)) {
        return false;
    }
    const std::uint32_t length = wire::loadU32(reinterpret_cast<const unsigned char*>(buffer.data()));
    // The length is checked before more is read, so an oversized frame is refused without
    // buffering its payload. The target includes the 4 prefix bytes still at the front of the
    // buffer.
    if (length > kMaxPayload || !fillTo(4 + static_cast<std::size_t>(length))) {
        return false;
    }
    // `payload` is written only here, so a failed read leaves it as it was. A length of 0 succeeds
    // with an empty payload.
    payload.assign(buffer, 4, length);
    return true;
}

}  // namespace shared::terminal::mux_control
