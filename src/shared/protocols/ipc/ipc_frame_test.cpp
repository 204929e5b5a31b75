/*
 * Pins the frame layout, the refusal of malformed headers and the normalisation of endpoint names,
 * without opening a socket. Two decoders are held against each other: decodeIpcFrames keeps
 * unfinished bytes in the caller's string, IpcFrameReader keeps them itself. Reader tests copy
 * stream bytes into receiveArea() and pass the count to commit(); the two calls must alternate,
 * because commit() interprets the bytes by the last area handed out. Where a read ends decides
 * whether payload bytes pass through the 64 KiB chunk or land in the frame's own buffer, so
 * several tests vary the read boundaries.
 */
#include "shared/protocols/ipc/ipc_frame.h"
#include "shared/protocols/ipc/ipc_frame_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace shared::ipc {
namespace {

// Takes ints so that values above 0x7F can be listed without a narrowing error, and appends one by
// one so that zero bytes survive, which a C string literal would cut off.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT; after a
// failed encoding the test goes on with whatever is in `frame`.
std::string frameOf(const std::string& payload) {
    std::string frame;
    EXPECT_TRUE(encodeIpcFrame(payload, frame));
    return frame;
}

// Writes three 32-bit fields, lowest byte first, at offsets 0, 4 and 8: a total of 12 becomes 0C
// 00 00 00 in bytes 4 to 7. Nothing is validated, so tests can build headers that the decoders
// have to refuse.
std::string headerWith(std::uint32_t magic, std::uint32_t total, std::uint32_t reserved) {
    std::string header(12, '\0');
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<char>((magic >> (8 * i)) & 0xFF);
        header[4 + i] = static_cast<char>((total >> (8 * i)) & 0xFF);
        header[8 + i] = static_cast<char>((reserved >> (8 * i)) & 0xFF);
    }
    return header;
}

TEST(IpcFrameTest, EncodesHeaderAndPayloadAtTheLimits) {
    // The length field counts the header as well: 12 + 5 payload bytes is 17, or 0x11, and an
    // empty payload still gives 12, or 0x0C.
    EXPECT_EQ(frameOf("hello"), bytes({0x6D, 0x69, 0x70, 0x63, 0x11, 0, 0, 0, 0, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(frameOf(""), bytes({0x6D, 0x69, 0x70, 0x63, 0x0C, 0, 0, 0, 0, 0, 0, 0}));

    // Starts non-empty to show that the output is replaced, not appended to: success leaves
    // exactly one frame, and a payload one byte too long leaves the string empty.
    std::string frame = "stale";
    EXPECT_TRUE(encodeIpcFrame(std::string(kIpcMaxPayloadSize, 'x'), frame));
    EXPECT_EQ(frame.size(), kIpcMaxFrameSize);
    EXPECT_FALSE(encodeIpcFrame(std::string(kIpcMaxPayloadSize + 1, 'x'), frame));
    EXPECT_TRUE(frame.empty());
}

TEST(IpcFrameTest, DecodesByteByByteAndAcrossChunks) {
    std::string buffer;
    std::vector<std::string> payloads;
    const std::string frame = frameOf("hello");
    // Stops one byte short of the end: the frame has 17 bytes, so 16 calls must each succeed and
    // deliver nothing before the last byte completes it.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        ASSERT_TRUE(decodeIpcFrames(buffer, frame.substr(i, 1), payloads));
        EXPECT_TRUE(payloads.empty());
    }
    ASSERT_TRUE(decodeIpcFrames(buffer, frame.substr(frame.size() - 1), payloads));
    EXPECT_EQ(payloads, std::vector<std::string>{"hello"});
    EXPECT_TRUE(buffer.empty());

    payloads.clear();
    const std::string third = frameOf("third");
    // The read ends 5 bytes into the third header, before its length field is whole, so those 5
    // bytes must stay in `buffer` while the two frames ahead of them are delivered, the empty one
    // included.
    ASSERT_TRUE(decodeIpcFrames(buffer, frameOf("one") + frameOf("") + third.substr(0, 5), payloads));
    EXPECT_EQ(payloads, (std::vector<std::string>{"one", ""}));
    EXPECT_EQ(buffer.size(), 5u);
    payloads.clear();
    ASSERT_TRUE(decodeIpcFrames(buffer, third.substr(5), payloads));
    EXPECT_EQ(payloads, std::vector<std::string>{"third"});
}

TEST(IpcFrameTest, MalformedHeaderEmptiesTheBufferAndDeliversNothing) {
    struct Case {
        const char* name;
        std::string header;
    };
    // Each header breaks one rule. The first keeps the total and reserved fields of a legal empty
    // frame, so the magic alone is wrong. The top-byte cases catch a parser that reads too few
    // bytes of a field: 0x0100000C without its highest byte would be 12, a legal total, and
    // 0x80000000 would be a reserved field of 0.
    const Case cases[] = {
        {"upper-case magic", std::string("MIPC") + headerWith(0, 12, 0).substr(4)},
        {"total below header", headerWith(kIpcFrameMagic, 11, 0)},
        {"total above limit", headerWith(kIpcFrameMagic, kIpcMaxFrameSize + 1, 0)},
        {"reserved set", headerWith(kIpcFrameMagic, 12, 1)},
        {"reserved set in its top byte", headerWith(kIpcFrameMagic, 12, 0x80000000u)},
        {"total past the limit in its top byte", headerWith(kIpcFrameMagic, 0x0100000Cu, 0)},
        {"total past the limit in its third byte", headerWith(kIpcFrameMagic, 0x0001000Cu | kIpcMaxFrameSize, 0)},
    };
    // Complete frames ahead of the bad header in the same read are dropped
    // too, by the decoder and by the connection's reader alike.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chunk = frameOf("before") + frameOf("") + c.header;
        std::string buffer;
        std::vector<std::string> payloads;
        EXPECT_FALSE(decodeIpcFrames(buffer, chunk, payloads));
        EXPECT_TRUE(payloads.empty());
        EXPECT_TRUE(buffer.empty());

        IpcFrameReader reader;
        std::vector<std::string> delivered;
        // A new reader has no frame in progress, so this is the 64 KiB chunk. The 18 + 12 + 12 =
        // 42 bytes fit into it and go through a single commit().
        const std::span<char> area = reader.receiveArea();
        ASSERT_GE(area.size(), chunk.size());
        std::memcpy(area.data(), chunk.data(), chunk.size());
        // The headers at offsets 0, 18 and 30 are judged before parsing starts. The third fails,
        // so the sink is not called for the two complete frames, and the reset brings buffered()
        // to 0.
        EXPECT_FALSE(reader.commit(chunk.size(), [&](const std::string& p) { delivered.push_back(p); }));
        EXPECT_TRUE(delivered.empty());
        EXPECT_EQ(reader.buffered(), 0u);
    }

    // The largest frame is judged by its header and waits for its body.
    std::string buffer;
    std::vector<std::string> payloads;
    EXPECT_TRUE(decodeIpcFrames(buffer, headerWith(kIpcFrameMagic, kIpcMaxFrameSize, 0), payloads));
    EXPECT_EQ(buffer.size(), 12u);
}

// The stream is 15 + 12 + 70012 + 16 = 70055 bytes. Pieces of 1 and 5 bytes split headers, 12 is
// exactly one header, 13 adds a payload byte, and 100000 takes the whole stream in one feed(),
// which then needs more than one receive area.
TEST(IpcFrameTest, ReaderAgreesWithTheDecoder) {
    const std::string stream = frameOf("one") + frameOf("") + frameOf(std::string(70000, 'b')) + frameOf("tail");
    for (std::size_t chunk : {1u, 5u, 12u, 13u, 4096u, 100000u}) {
        std::string buffer;
        IpcFrameReader reader;
        std::vector<std::string> decoded, read;
        for (std::size_t offset = 0; offset < stream.size(); offset += chunk) {
            const std::string piece = stream.substr(offset, chunk);
            ASSERT_TRUE(decodeIpcFrames(buffer, piece, decoded));
            ASSERT_TRUE(reader.feed(piece, read));
            // Holds after each piece, even in the middle of a frame: the reader has already
            // consumed that frame's header from the chunk, but buffered() adds its 12 bytes back,
            // as the decoder's string still contains them.
            ASSERT_EQ(reader.buffered(), buffer.size());
        }
        EXPECT_EQ(read, decoded) << chunk;
        EXPECT_EQ(read.size(), 4u);
    }
    IpcFrameReader reader;
    std::vector<std::string> read;
    EXPECT_FALSE(reader.feed(frameOf("x") + headerWith(kIpcFrameMagic, 11, 0), read));
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(reader.buffered(), 0u);
    // Frames delivered from an earlier receive area of the same read are
    // taken back too.
    EXPECT_FALSE(reader.feed(frameOf("x") + frameOf(std::string(70000, 'b')) + headerWith(kIpcFrameMagic, 11, 0), read));
    // The bad header starts at byte 13 + 70012 = 70025, beyond the first 65536-byte area, so an
    // earlier commit() has already delivered "x". feed() then shrinks the vector to the size it
    // had on entry.
    EXPECT_TRUE(read.empty());
}

// Two socket reads split at every byte of the stream: the reader delivers
// exactly what the decoder gives for the same reads, keeps what a read left
// incomplete for the next one, and never holds more than one frame.
TEST(IpcFrameTest, ReaderDeliversAStreamSplitAtEveryByteAsTheDecoderDoes) {
    // With a 20000-byte payload the split picks the path. The third header ends at byte 39, so a
    // split from 39 to 3655 leaves at least 16384 payload bytes and the second read lands in the
    // payload buffer; other splits go through the chunk.
    const std::string valid = frameOf("one") + frameOf("") + frameOf(std::string(20000, 'd')) + frameOf("tail");
    const std::string broken = frameOf("a") + frameOf("") + frameOf("bc") + headerWith(kIpcFrameMagic, 11, 0);
    for (const std::string& stream : {valid, broken}) {
        // Both ends are included, so one of the two reads is empty at split 0 and at the full
        // size. The decoder is then called with an empty string, while the reader's loop is
        // skipped.
        for (std::size_t split = 0; split <= stream.size(); ++split) {
            SCOPED_TRACE(testing::Message() << "stream of " << stream.size() << " split at " << split);
            std::string buffer;
            IpcFrameReader reader;
            std::vector<std::string> decoded, read;
            bool decoderOk = true, readerOk = true;
            for (std::string_view rest : {std::string_view(stream).substr(0, split), std::string_view(stream).substr(split)}) {
                std::vector<std::string> fromDecoder;
                // A failed read contributes nothing, but frames from the read before it stay. With
                // `broken` split at 13, "a" is kept, while "" and "bc" arrive together with the
                // bad header and are dropped. After a failure neither side is given more bytes.
                if (decoderOk && !(decoderOk = decodeIpcFrames(buffer, std::string(rest), fromDecoder))) fromDecoder.clear();
                decoded.insert(decoded.end(), fromDecoder.begin(), fromDecoder.end());
                // One read may need several receive areas, as from a socket.
                while (readerOk && !rest.empty()) {
                    const std::span<char> area = reader.receiveArea();
                    const std::size_t take = std::min(area.size(), rest.size());
                    std::memcpy(area.data(), rest.data(), take);
                    rest.remove_prefix(take);
                    readerOk = reader.commit(take, [&](const std::string& p) { read.push_back(p); });
                    ASSERT_LE(reader.buffered(), kIpcFrameHeaderSize + 20000);
                }
            }
            EXPECT_EQ(readerOk, decoderOk);
            EXPECT_EQ(read, decoded);
            EXPECT_EQ(reader.buffered(), buffer.size());
            // Agreement alone would also hold if both decoders made the same mistake, so the valid
            // stream is compared with a fixed list too.
            if (stream == valid) {
                EXPECT_EQ(read, (std::vector<std::string>{"one", "", std::string(20000, 'd'), "tail"}));
            }
        }
    }
}

TEST(IpcFrameTest, ReaderReceivesLargeFramesInPlaceAndReusesItsBuffers) {
    // Payloads of different sizes and contents, so a byte taken from the
    // wrong frame or the wrong offset shows.
    std::vector<std::string> sent;
    for (std::size_t size : {kIpcMaxPayloadSize, std::size_t{3}, std::size_t{200000}, kIpcMaxPayloadSize}) {
        std::string payload(size, '\0');
        // The frame's index shifts the whole pattern: frame 0 starts with 0, frame 1 with 1. As 13
        // is odd, the values repeat only after 256 bytes, so small offset errors change the
        // content.
        for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i * 13 + sent.size());
        sent.push_back(payload);
    }
    std::string stream;
    for (const auto& payload : sent) stream += frameOf(payload);

    IpcFrameReader reader;
    std::size_t delivered = 0;
    bool allEqual = true;
    // Filled in the second pass only. If no frame arrived there it would stay at SIZE_MAX and pass
    // the capacity check, which is why the delivered count is checked as well.
    std::size_t smallestCapacity = SIZE_MAX;
    const IpcFrameReader::PayloadSink sink = [&](const std::string& payload) {
        // The same stream is sent twice, so deliveries 4 to 7 are compared with payloads 0 to 3
        // again. The sink gets a reference to the reader's own string, which makes its capacity
        // visible here.
        allEqual = allEqual && payload == sent[delivered % sent.size()];
        if (delivered >= sent.size()) smallestCapacity = std::min(smallestCapacity, payload.capacity());
        ++delivered;
    };
    std::size_t directReceives = 0;
    // Runs the whole stream through the one reader that both passes share; the first call grows
    // its buffers and the second finds them grown.
    auto receiveStream = [&] {
        std::string_view rest = stream;
        while (!rest.empty()) {
            const std::span<char> area = reader.receiveArea();
            // Larger than the 64 KiB chunk: the rest of a frame's own buffer.
            if (area.size() > 65536) ++directReceives;
            const std::size_t take = std::min(area.size(), rest.size());
            std::memcpy(area.data(), rest.data(), take);
            rest.remove_prefix(take);
            if (!reader.commit(take, sink)) return false;
        }
        return true;
    };
    ASSERT_TRUE(receiveStream());
    EXPECT_EQ(delivered, sent.size());
    EXPECT_GE(directReceives, 2u);

    // Warm, every payload, the 3-byte one too, is delivered from the buffer
    // that the largest frame grew: nothing is allocated per frame.
    ASSERT_TRUE(receiveStream());
    EXPECT_GE(smallestCapacity, kIpcMaxPayloadSize);
    EXPECT_EQ(delivered, 2 * sent.size());
    EXPECT_TRUE(allEqual);
    EXPECT_EQ(reader.buffered(), 0u);
}

// A frame with 16 KiB or more still to come is received into its own
// buffer; a smaller rest goes through the shared chunk.
TEST(IpcFrameTest, ReaderReceivesIntoThePayloadFromSixteenKiBOn) {
    // One size on each side of the limit: with 16383 bytes to come the chunk is used, with 16384
    // the payload buffer.
    for (const std::size_t size : {std::size_t{16383}, std::size_t{16384}}) {
        SCOPED_TRACE(size);
        IpcFrameReader reader;
        std::string header;
        ASSERT_TRUE(encodeIpcFrame(std::string(size, 'p'), header));
        // Cuts the encoded frame down to its header, which still announces `size` payload bytes.
        // Committing the header alone leaves the entire payload outstanding when the next area is
        // requested.
        header.resize(kIpcFrameHeaderSize);
        std::span<char> area = reader.receiveArea();
        std::memcpy(area.data(), header.data(), header.size());
        std::vector<std::string> delivered;
        const auto sink = [&](const std::string& p) { delivered.push_back(p); };
        ASSERT_TRUE(reader.commit(header.size(), sink));
        area = reader.receiveArea();
        // In place, the area is exactly the 16384 bytes still missing. For 16383 it is the chunk,
        // empty again after the header was parsed, so 65536 bytes are offered.
        EXPECT_EQ(area.size() == size, size >= 16384) << area.size();
        ASSERT_GE(area.size(), size);
        std::memset(area.data(), 'p', size);
        ASSERT_TRUE(reader.commit(size, sink));
        EXPECT_EQ(delivered, std::vector<std::string>{std::string(size, 'p')});
    }
}

// A frame received into its own buffer reaches the sink only with its last
// byte, however the reads end around it, and the bytes after it start the
// next frame.
TEST(IpcFrameTest, ReaderDeliversAFrameReceivedInPlaceOnlyOnceWhole) {
    std::string large(40000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + 1);
    large.back() = 0x5A;  // not what a fresh or zero-filled buffer holds
    const std::vector<std::string> sent = {large, "next"};
    const std::string stream = frameOf(sent[0]) + frameOf(sent[1]);
    // 12 + 40000 = 40012; the second frame adds 16 bytes, so the stream ends at 40028.
    const std::size_t largeEnd = kIpcFrameHeaderSize + large.size();

    struct Case {
        const char* name;
        std::vector<std::size_t> readEnds;  // offsets into the stream where each read stops
    };
    // A read up to largeEnd - 1 leaves one byte, which is below the direct limit and so comes
    // through the chunk. In the second case that read holds 1 + 16 = 17 bytes, and parseChunk()
    // has to finish the large frame and then deliver "next". In the third, 88 payload bytes arrive
    // with the header and the remaining ones are received behind them.
    const Case cases[] = {
        {"last byte in a read of its own", {kIpcFrameHeaderSize, largeEnd - 1, largeEnd, stream.size()}},
        {"last byte with the next frame", {kIpcFrameHeaderSize, largeEnd - 1, stream.size()}},
        {"part of the payload with the header", {100, largeEnd - 1, largeEnd, stream.size()}},
        {"last two bytes split", {kIpcFrameHeaderSize, largeEnd - 2, largeEnd - 1, largeEnd, stream.size()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IpcFrameReader reader;
        std::vector<std::string> delivered;
        const auto sink = [&](const std::string& p) { delivered.push_back(p); };
        std::size_t offset = 0;
        for (const std::size_t end : c.readEnds) {
            std::string_view rest = std::string_view(stream).substr(offset, end - offset);
            while (!rest.empty()) {
                const std::span<char> area = reader.receiveArea();
                const std::size_t take = std::min(area.size(), rest.size());
                std::memcpy(area.data(), rest.data(), take);
                rest.remove_prefix(take);
                ASSERT_TRUE(reader.commit(take, sink)) << "read ending at " << end;
            }
            offset = end;
            // Adds two conditions as numbers: 0 frames for a read ending before 40012, 1 at 40012,
            // 2 at 40028.
            const std::size_t whole = (end >= largeEnd) + (end == stream.size());
            ASSERT_EQ(delivered.size(), whole) << "read ending at " << end;
            for (std::size_t i = 0; i < whole; ++i) {
                // Compares inside EXPECT_TRUE so that a mismatch reports the frame's size instead
                // of printing 40000 bytes.
                EXPECT_TRUE(delivered[i] == sent[i]) << "frame " << i << " of " << delivered[i].size() << " bytes";
            }
        }
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

TEST(IpcFrameTest, NormalizesEndpointNames) {
    struct Case {
        std::wstring name;
        bool ok;
        std::string expected;
    };
    // A single leading prefix is removed and the rest must be a plain name: Global\Global\abc
    // leaves Global\abc, which still has a backslash. The name with an embedded zero needs its
    // explicit length, or the literal would end at "a" and be accepted. Values above 0xFFFF need a
    // 32-bit wchar_t. Accepted names come back as UTF-8, so 0xE9 becomes C3 A9.
    const Case cases[] = {
        {L"Global\\abc", true, "abc"},
        {L"\\\\.\\pipe\\abc", true, "abc"},
        {L"abc", true, "abc"},
        {L"Global\\", false, ""},
        {L"\\\\.\\pipe\\", false, ""},
        {L"Global\\Global\\abc", false, ""},
        {L"", false, ""},
        {L"a/b", false, ""},
        {L"a\\b", false, ""},
        {std::wstring(L"a\0b", 3), false, ""},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), false, ""},
        {std::wstring(1, static_cast<wchar_t>(0x110000)), false, ""},
        {std::wstring(1, static_cast<wchar_t>(0xE9)), true, "\xC3\xA9"},
        // Both ends of the surrogates and of the code points.
        {std::wstring(1, static_cast<wchar_t>(0xD7FF)), true, "\xED\x9F\xBF"},
        {std::wstring(1, static_cast<wchar_t>(0xDFFF)), false, ""},
        {std::wstring(1, static_cast<wchar_t>(0xE000)), true, "\xEE\x80\x80"},
        {std::wstring(1, static_cast<wchar_t>(0x10FFFF)), true, "\xF4\x8F\xBF\xBF"},
        {L"Global", true, "Global"},
    };
    for (const auto& c : cases) {
        // Starts non-empty so that the refused cases prove the output is emptied and not left as
        // it was.
        std::string name = "stale";
        EXPECT_EQ(normalizeIpcName(c.name, name), c.ok) << name;
        EXPECT_EQ(name, c.expected);
    }
}

}  // namespace
}  // namespace shared::ipc
