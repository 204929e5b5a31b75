#pragma once

// Compressed lists for tests, benchmarks and fuzz seeds: the small inputs
// that inflate to many entries or many bytes, built without holding the
// inflated list or a message of it. Header-only; any thread.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shared::file_transfer::test_bytes {

// The field that names an entry: FileInfo.rel_path, FileEntry.name.
inline constexpr std::uint32_t kFileInfoPathField = 1;
inline constexpr std::uint32_t kFileEntryNameField = 2;

inline void appendVarint(std::string& out, std::uint64_t value) {
    do {
        out.push_back(static_cast<char>((value & 0x7f) | (value > 0x7f ? 0x80 : 0)));
        value >>= 7;
    } while (value != 0);
}

// One entry of a FileList or DirectoryData (both keep them in field 1).
inline std::string serialisedEntry(std::string_view name, std::uint32_t nameField) {
    std::string inner;
    if (!name.empty()) {
        inner.push_back(static_cast<char>(nameField << 3 | 2));
        appendVarint(inner, name.size());
        inner.append(name);
    }
    std::string entry(1, '\x0a');
    appendVarint(entry, inner.size());
    return entry + inner;
}

// zlib (default level) of `count` copies of `unit` followed by `tail`.
inline std::string zlibOfRepeated(std::string_view unit, std::size_t count, std::string_view tail = {}) {
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return {};
    std::string block;
    const std::size_t perBlock = unit.empty() ? 0 : std::max<std::size_t>(1, (64 * 1024) / unit.size());
    for (std::size_t i = 0; i < perBlock; ++i) block.append(unit);
    std::string out;
    char buffer[64 * 1024];
    auto feed = [&](std::string_view bytes, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream.avail_in = static_cast<uInt>(bytes.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    for (std::size_t left = count; left > 0;) {
        const std::size_t now = std::min(left, perBlock);
        feed(std::string_view(block).substr(0, now * unit.size()), Z_NO_FLUSH);
        left -= now;
    }
    feed(tail, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

// `count` entries named `name` ("" for empty entries), compressed.
inline std::string zlibOfEntries(std::size_t count, std::string_view name = {},
                                 std::uint32_t nameField = kFileInfoPathField) {
    return zlibOfRepeated(serialisedEntry(name, nameField), count);
}

inline std::size_t varintBytes(std::uint64_t value) {
    std::size_t bytes = 1;
    while (value >>= 7) ++bytes;
    return bytes;
}

inline std::size_t serialisedEntryBytes(std::size_t nameBytes) {
    const std::size_t inner = nameBytes == 0 ? 0 : 1 + varintBytes(nameBytes) + nameBytes;
    return 1 + varintBytes(inner) + inner;
}

// One entry whose name makes the list's serialisation `bytes` long (or, at
// the few sizes a length's varint skips, one byte shorter).
inline std::string zlibOfOneEntryOfSize(std::size_t bytes, std::uint32_t nameField = kFileInfoPathField) {
    std::size_t nameBytes = bytes;
    while (nameBytes > 0 && serialisedEntryBytes(nameBytes) > bytes) --nameBytes;
    return zlibOfRepeated({}, 0, serialisedEntry(std::string(nameBytes, 'n'), nameField));
}

}  // namespace shared::file_transfer::test_bytes
