/*
 * Checks the terminal connection's packet layer against exact bytes, limits and printed texts,
 * with no socket involved. Small helpers build packets by hand, so an error in the decoder cannot
 * hide behind a matching error in its own encoder; terminal frames are the exception and come from
 * encodeFrame. Most rules are tables of rows whose limits sit next to the first value beyond them.
 * Tests of console effects capture standard output or standard error and compare the text. No
 * state passes from one test to the next.
 */
#include "cli_terminal_io.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

// Lowest byte first, whatever the machine's own byte order: 1048577 is 0x00100001 and becomes 01
// 00 10 00.
std::string le32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    return out;
}

// The session id keeps the frame's default, as the decode cases do not look at it. Cases that need
// a damaged frame cut, extend or overwrite the bytes returned here.
std::string frameBytes(std::uint8_t type, const std::string& payload) {
    shared::terminal::Frame frame;
    frame.type = type;
    frame.payload = payload;
    std::string bytes;
    shared::terminal::encodeFrame(frame, bytes);
    return bytes;
}

// Builds 16 bytes: the magic, version 1, packet kind 1, the request kind, the failure, then the id
// in eight little-endian bytes. `extra` appends zero bytes, so 1 gives the 17-byte packet that
// must be refused, as a status has one exact length.
std::string status(std::uint8_t kind, std::uint8_t failure, std::uint64_t id, std::size_t extra = 0) {
    std::string p = "TLOC";
    p.push_back(1);
    p.push_back(1);
    p.push_back(static_cast<char>(kind));
    p.push_back(static_cast<char>(failure));
    for (int i = 0; i < 8; ++i) p.push_back(static_cast<char>(id >> (8 * i)));
    return p + std::string(extra, '\0');
}

// Rows are told apart by the index in TerminalPacket: 0 frame, 1 status, 2 text, 3 message, 4
// invalid. Reordering the variant's alternatives breaks this table even if decoding still works.
TEST(TerminalPackets, DecodeTable) {
    qz_pb::Message message;
    // Selecting the empty submessage is enough to make the envelope non-empty: protobuf writes its
    // tag and a length of 0. Without this line the message would serialize to no bytes.
    message.mutable_terminal_session_changed();
    std::string envelope;
    message.SerializeToString(&envelope);
    // The explicit count of 8 is needed because the length field 05 00 contains a zero byte, at
    // which a plain C string would end.
    const std::string text = std::string("TLOC\x01\x03\x05\x00", 8) + "hello";
    // Declares and carries the same length, so these rows test the limit and not a mismatch. The
    // two length bytes are little-endian: 1025 is 0x0401 and becomes 01 04.
    const auto textOf = [](std::size_t length) {
        return std::string("TLOC\x01\x03", 6) + static_cast<char>(length & 0xff) + static_cast<char>(length >> 8) +
               std::string(length, 't');
    };
    // A reason of -1 marks a row that should decode, for which the loop skips the reason check.
    struct Case {
        const char* name;
        std::string payload;
        std::size_t index;  // variant alternative
        int reason;
    };
    // Byte 4 follows the four magic letters and holds the version, which is what the small lambdas
    // overwrite. A payload that starts with a known magic must fail as that kind, with reason 0 or
    // 1, and not be tried as a message.
    const Case cases[] = {
        {"frame", frameBytes(5, "out"), 0, -1},
        {"frame magic alone", "TERM", 4, 0},
        {"frame of 15 bytes", frameBytes(4, "").substr(0, 15), 4, 0},
        {"frame version 2", [] { auto b = frameBytes(4, ""); b[4] = 2; return b; }(), 4, 0},
        {"frame size mismatch", frameBytes(5, "ab") + "c", 4, 0},
        {"local magic alone", "TLOC", 4, 1},
        {"local of 5 bytes", std::string("TLOC\x01", 5), 4, 1},
        {"local version 2", [] { auto b = status(1, 2, 9); b[4] = 2; return b; }(), 4, 1},
        {"local version 0", [] { auto b = status(1, 2, 9); b[4] = 0; return b; }(), 4, 1},
        {"status", status(1, 2, 9), 1, -1},
        {"status of 17 bytes", status(1, 2, 9, 1), 4, 1},
        {"status failure 3", status(2, 3, 9), 4, 1},
        {"status request 0", status(2, 1, 0), 4, 1},
        {"text", text, 2, -1},
        {"text length off", std::string("TLOC\x01\x03\x06\x00", 8) + "hello", 4, 1},
        {"text of no bytes", textOf(0), 4, 1},
        {"text of 1 byte", textOf(1), 2, -1},
        {"text of 1024 bytes", textOf(1024), 2, -1},
        {"text of 1025 bytes", textOf(1025), 4, 1},
        {"message", envelope, 3, -1},
        {"four other letters", "ABCD", 4, 2},
    };
    for (const Case& c : cases) {
        const TerminalPacket packet = decodeTerminalPacket(c.payload);
        EXPECT_EQ(packet.index(), c.index) << c.name;
        if (c.reason >= 0) {
            // Asserted before the get below, because std::get throws on the wrong alternative and
            // the row's name would be missing from the report.
            ASSERT_TRUE(std::holds_alternative<InvalidPacket>(packet)) << c.name;
            EXPECT_EQ(std::get<InvalidPacket>(packet).reason, c.reason) << c.name;
        }
    }
    EXPECT_EQ(std::get<LocalTextPacket>(decodeTerminalPacket(text)).text, "hello");
    // The id has bits set above the low 32, so a decoder that kept just four bytes would return 9
    // and fail here.
    const auto decoded = std::get<LocalStatusPacket>(decodeTerminalPacket(status(1, 2, 0x0000000500000009ull)));
    EXPECT_EQ(decoded.requestId, 0x0000000500000009ull);
    EXPECT_EQ(decoded.requestKind, 1u);
    EXPECT_EQ(decoded.failure, 2u);
}

// The first cut, after 5 bytes, leaves a complete length of 3 but just "a" of its payload. The
// second append completes "abc" and brings "de" whole, so two packets must come out of one append,
// in order.
TEST(TerminalPackets, BufferSplitsPacketsAndBreaksOnBadLengths) {
    TerminalPacketBuffer buffer;
    const std::string stream = le32(3) + "abc" + le32(2) + "de";
    buffer.append(stream.substr(0, 5));
    EXPECT_FALSE(buffer.takePayload());
    buffer.append(stream.substr(5));
    EXPECT_EQ(buffer.takePayload(), "abc");
    EXPECT_EQ(buffer.takePayload(), "de");
    EXPECT_FALSE(buffer.takePayload());

    // The limit itself is allowed: 1048576 is declared and one byte is held back, which must read
    // as incomplete and not as broken.
    TerminalPacketBuffer largest;
    largest.append(le32(1048576) + std::string(1048575, 'p'));
    EXPECT_FALSE(largest.takePayload()) << "one byte short";
    EXPECT_FALSE(largest.broken()) << "a packet of 1 MiB is not too long";
    largest.append("p");
    EXPECT_EQ(largest.takePayload().value_or("").size(), 1048576u);

    // The values just outside both ends of the allowed range, 1 to 1048576.
    for (std::uint32_t bad : {0u, 1048577u}) {
        TerminalPacketBuffer broken;
        broken.append(le32(bad));
        EXPECT_FALSE(broken.takePayload());
        EXPECT_TRUE(broken.broken()) << bad << ": judged once its four length bytes are in";
        broken.append("xyz");
        EXPECT_FALSE(broken.takePayload());
        // A well-formed packet after the break must not revive the buffer, since there is no way
        // to tell where the next real length starts.
        broken.append(le32(1) + "x");
        EXPECT_FALSE(broken.takePayload());
        broken.append(std::string(65536, 'y'));
        // Zero also means that the four bad length bytes themselves are gone, not just the later
        // input.
        EXPECT_EQ(broken.bufferedBytes(), 0u) << bad << ": what follows a broken length is not kept";
    }
}

// The peer's session name becomes the window title only when it can carry
// no terminal sequence of its own.
TEST(TerminalWindowTitle, OnlyPrintableUtf8BecomesATitle) {
    // Space and "~" are the two ends of printable ASCII; 0x1f and 0x7f lie directly outside them.
    // The last two rows are invalid UTF-8: a byte that cannot occur, and a two-byte character cut
    // after its first byte.
    const struct {
        std::string title;
        bool shown;
    } rows[] = {
        {"lab shell", true},    {" ~", true},          {"r\xc3\xa9seau", true}, {"red\x1b[31m", false},
        {"bell\x07", false},    {"unit\x1f", false},   {"del\x7f", false},     {"bad \xff", false},
        {"cut \xc3", false},
    };
    for (const auto& row : rows) {
        ::testing::internal::CaptureStdout();
        setTerminalWindowTitle(row.title);
        // A shown title is wrapped as ESC ]2; title BEL. A refused one must print nothing at all,
        // not even an empty title.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), row.shown ? "\x1b]2;" + row.title + "\x07" : "") << row.title;
    }
}

TEST(TerminalPackets, SessionListRules) {
    std::vector<TerminalSessionItem> items;
    std::string error;
    // The ids 2147483648 and 4294967295 would turn negative in a signed 32-bit integer. The second
    // item has no created_at_ms, which must stay absent and not become 0.
    const auto list = nlohmann::json::parse(
        R"([{"session_id":2147483648,"name":"a","state":"running","shell":"bash","last_active_ms":5,"created_at_ms":1},
            {"session_id":7,"name":"b","state":"exited","shell":"","last_active_ms":0},
            {"session_id":4294967295,"name":"c","state":"detached","shell":"","last_active_ms":0}])");
    ASSERT_TRUE(parseTerminalSessions(list, items, error)) << error;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].sessionId, 4294967295u);
    EXPECT_EQ(items[0].createdAtMs, 1u);
    EXPECT_FALSE(items[1].createdAtMs);

    struct Case {
        const char* json;
        const char* error;
    };
    // 4294967296 is one above the 32-bit range and would become 0 if cut to 32 bits; 1e64 is
    // parsed as floating point. An empty error text means the row does not fix the wording.
    const Case cases[] = {
        {R"({})", "terminal sessions must be an array"},
        {R"([{"session_id":0,"name":"a","state":"running","shell":"","last_active_ms":0}])",
         "terminal session id must be non-zero"},
        {R"([{"session_id":1,"name":"","state":"running","shell":"","last_active_ms":0}])",
         "terminal session name must be non-empty"},
        {R"([{"session_id":1,"name":"a","state":"stopped","shell":"","last_active_ms":0}])",
         "terminal session state must be running, detached, or exited"},
        {R"([{"session_id":4294967296,"name":"a","state":"running","shell":"","last_active_ms":0}])",
         "terminal session id must be an unsigned 32-bit integer"},
        {R"([{"session_id":-1,"name":"a","state":"running","shell":"","last_active_ms":0}])",
         "terminal session id must be an unsigned 32-bit integer"},
        {R"([{"session_id":1e64,"name":"a","state":"running","shell":"","last_active_ms":0}])",
         "terminal session id must be an unsigned 32-bit integer"},
        {R"([{"session_id":1,"state":"running","shell":"","last_active_ms":0}])", ""},
        {R"([{"session_id":1,"name":"a","state":"running","shell":"","last_active_ms":-1}])",
         "terminal session last_active_ms must be unsigned"},
        {R"([{"session_id":1,"name":"a","state":"running","shell":"","last_active_ms":0,"created_at_ms":-1}])",
         "terminal session created_at_ms must be unsigned"},
        {R"([{"session_id":1,"name":"a","state":"running","shell":"","last_active_ms":0,"created_at_ms":1.5}])",
         "terminal session created_at_ms must be unsigned"},
    };
    for (const Case& c : cases) {
        // The list starts with one stale item, so the check for emptiness below proves that a
        // failed parse clears it.
        items.assign(1, TerminalSessionItem{});
        EXPECT_FALSE(parseTerminalSessions(nlohmann::json::parse(c.json), items, error)) << c.json;
        EXPECT_TRUE(items.empty());
        if (*c.error) {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(TerminalPackets, ExitAndErrorFramesEndTheSession) {
    struct Case {
        std::uint8_t type;
        const char* payload;
        bool result;
        bool exitReceived;
        int exitCode;
        const char* stderrText;
    };
    // An exit code of 4294967296 cut to 32 bits would read as 0, a success, so it has to be
    // refused. The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int
    // literal.
    const Case cases[] = {
        {6, R"({"exit_code":3})", true, true, 3, ""},
        {6, R"({"exit_code":4294967296})", false, false, -1, "Error: invalid terminal exit frame\n"},
        {8, R"({"code":7,"message":"boom"})", false, false, -1, "Error: boom (code 7)\n"},
        {8, R"({"code":0,"message":"plain"})", false, false, -1, "Error: plain\n"},
        {8, R"({"code":"7"})", false, false, -1, "Error: invalid terminal error frame\n"},
        {9, "", true, false, -1, ""},
        // Exit codes and error codes: both ends of 32 bits, signed or not.
        {6, R"({"exit_code":2147483647})", true, true, 2147483647, ""},
        {6, R"({"exit_code":2147483648})", false, false, -1, "Error: invalid terminal exit frame\n"},
        {6, R"({"exit_code":-2147483648})", true, true, -2147483647 - 1, ""},
        {6, R"({"exit_code":-2147483649})", false, false, -1, "Error: invalid terminal exit frame\n"},
        {6, R"({"exit_code":0})", true, true, 0, ""},
        {6, R"({"exit_code":3.5})", false, false, -1, "Error: invalid terminal exit frame\n"},
        {6, R"({"exit_code":"3"})", false, false, -1, "Error: invalid terminal exit frame\n"},
        {6, R"({"exit_code":null})", false, false, -1, "Error: invalid terminal exit frame\n"},
        {6, R"({"code":3})", false, false, -1, "Error: invalid terminal exit frame\n"},
        {6, "[3]", false, false, -1, "Error: invalid terminal exit frame\n"},
        {8, R"({"code":-2147483648,"message":"low"})", false, false, -1, "Error: low (code -2147483648)\n"},
        {8, R"({"code":-2147483649,"message":"low"})", false, false, -1, "Error: invalid terminal error frame\n"},
        {8, R"({"code":2147483648,"message":"high"})", false, false, -1, "Error: invalid terminal error frame\n"},
        {8, R"({"code":7})", false, false, -1, "Error: invalid terminal error frame\n"},
        {8, R"({"code":7,"message":5})", false, false, -1, "Error: invalid terminal error frame\n"},
        {8, R"({"message":"m"})", false, false, -1, "Error: invalid terminal error frame\n"},
        {8, R"([7,"m"])", false, false, -1, "Error: invalid terminal error frame\n"},
    };
    for (const Case& c : cases) {
        shared::terminal::Frame frame;
        frame.type = c.type;
        frame.payload = c.payload;
        bool running = true;
        bool exitReceived = false;
        // A start value of -1 shows whether the code was written: rows with a refused exit frame
        // must leave it untouched.
        int exitCode = -1;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(handleTerminalFrame(frame, running, exitReceived, exitCode), c.result) << c.payload;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderrText) << c.payload;
        // Exit and error frames stop the session even when malformed; type 9 stands for a frame
        // that must leave it running.
        EXPECT_EQ(running, c.type == 9) << c.payload;
        EXPECT_EQ(exitReceived, c.exitReceived) << c.payload;
        EXPECT_EQ(exitCode, c.exitCode) << c.payload;
    }
    // A peer too old for this client: its own text, not the code.
    shared::terminal::Frame old;
    old.type = 8;
    old.payload = R"({"code":1004,"message":"old"})";
    bool running = true;
    bool exitReceived = false;
    int exitCode = -1;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(handleTerminalFrame(old, running, exitReceived, exitCode));
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string line = terminalText(18) + "\n";
    // Guards the subtraction below, which would wrap around if less was printed than the expected
    // line. The line is compared at the end because a log entry may come before it on standard
    // error.
    ASSERT_GE(said.size(), line.size());
    EXPECT_EQ(said.substr(said.size() - line.size()), line);
    EXPECT_NE(said.find("code=1004 reason=client_version_too_low"), std::string::npos) << said;
    // Without this the check of the last line could not tell the two texts apart.
    EXPECT_NE(terminalText(18), terminalText(17));
}

TEST(TerminalPackets, BindPacketAndTexts) {
    // The length field counts the four id bytes and the name: 4 + 3 = 7, written 07 00. With the 8
    // bytes before them that makes 15, given explicitly because the literal contains zero bytes.
    EXPECT_EQ(encodeBindPacket(5, "win"), std::string("TLOC\x01\x02\x07\x00\x05\x00\x00\x00win", 15));
    EXPECT_FALSE(encodeBindPacket(0, "win"));
    EXPECT_FALSE(encodeBindPacket(5, std::string(1025, 'x')));
    // The name limit of 1024 bytes applies without the id: such a packet declares 1028 and is 1036
    // bytes long.
    EXPECT_EQ(encodeBindPacket(5, std::string(1024, 'x')).value_or("").size(), 12u + 1024u);
    EXPECT_EQ(terminalText(29), "");
    EXPECT_FALSE(terminalText(10).empty());
}

}  // namespace
}  // namespace cli
