/*
 * Checks the terminal frame codec against headers assembled byte by byte, so the layout is
 * compared with something other than the encoder itself. The tests cover both directions, the
 * payload limit on each side of its value, and what a refusal leaves in the output. Names and
 * magic detection are tested apart, since neither needs a whole frame.
 */
#include "shared/terminal/terminal_frame.h"

#include <gtest/gtest.h>

namespace shared::terminal {
namespace {

// Takes the length as an argument instead of measuring a payload, so a test can announce a length
// that does not match what follows. The reserved field is zero; a test that needs another value
// patches bytes 6 and 7.
std::string header(std::uint8_t version, std::uint8_t type, std::uint32_t sessionId, std::uint32_t length) {
    std::string out = "TERM";
    out.push_back(static_cast<char>(version));
    out.push_back(static_cast<char>(type));
    out.push_back('\x00');
    out.push_back('\x00');
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(sessionId >> (8 * i)));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(length >> (8 * i)));
    return out;
}

TEST(TerminalFrame, EncodesTheHeaderLittleEndianAndDecodesItBack) {
    Frame frame;
    frame.type = static_cast<std::uint8_t>(FrameType::error);
    frame.session_id = 7;
    frame.payload = R"({"code":1001,"message":"terminal session not found"})";
    std::string wire;
    ASSERT_TRUE(encodeFrame(frame, wire));
    // The payload is 52 bytes long, so the length field reads 34 00 00 00 in hexadecimal.
    EXPECT_EQ(wire.substr(0, 16), header(1, 8, 7, static_cast<std::uint32_t>(frame.payload.size())));
    EXPECT_EQ(wire.substr(16), frame.payload);

    const auto decoded = decodeFrame(wire.data(), wire.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->type, 8);
    EXPECT_EQ(decoded->session_id, 7u);
    EXPECT_EQ(decoded->payload, frame.payload);

    frame.reserved = 0x3412;
    ASSERT_TRUE(encodeFrame(frame, wire));
    EXPECT_EQ(wire.substr(6, 2), "\x12\x34") << "the reserved field is carried, low byte first";
}

TEST(TerminalFrame, DecodeAcceptsOnlyExactWellFormedFrames) {
    const std::string full(kMaxFramePayload, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    std::string reservedSet = header(1, 4, 3, 0);
    reservedSet[6] = '\x12';
    reservedSet[7] = '\x34';
    // The two length cases announce 1 and 2 bytes but carry 2 and 1, so a decoder that trusted
    // either the header or the message size alone would fail one of them.
    const Case cases[] = {
        {"empty payload", header(1, 4, 0, 0), true},
        {"payload at the limit", header(1, 5, 1, kMaxFramePayload) + full, true},
        {"payload over the limit", header(1, 5, 1, kMaxFramePayload + 1) + full + "x", false},
        {"trailing byte", header(1, 2, 1, 1) + "ab", false},
        {"short payload", header(1, 2, 1, 2) + "a", false},
        {"version 2", header(2, 4, 0, 0), false},
        {"lower-case magic", "term" + header(1, 4, 0, 0).substr(4), false},
        {"short header", header(1, 4, 0, 0).substr(0, 15), false},
        {"reserved carried", reservedSet, true},
        {"unknown type still decodes", header(1, 200, 9, 0), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeFrame(c.bytes.data(), c.bytes.size()).has_value(), c.valid) << c.name;
    }
    const auto reserved = decodeFrame(reservedSet.data(), reservedSet.size());
    EXPECT_EQ(reserved->reserved, 0x3412);
    // Every byte of the session id and the length is read, low byte first.
    std::string wide = header(1, 13, 0x89abcdefu, 3) + "abc";
    // The id has four different bytes and its top bit set, so a swapped byte or a signed step
    // would change it.
    const auto decoded = decodeFrame(wide.data(), wide.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->type, 13);
    EXPECT_EQ(decoded->session_id, 0x89abcdefu);
    EXPECT_EQ(decoded->payload, "abc");
    // The size is large enough for a header, so only the null check can refuse this.
    EXPECT_FALSE(decodeFrame(nullptr, 16));
}

TEST(TerminalFrame, EncodeRefusesAnOversizedPayloadAndLeavesTheOutput) {
    Frame frame;
    frame.payload.assign(kMaxFramePayload + 1, 'y');
    std::string wire = "keep";
    EXPECT_FALSE(encodeFrame(frame, wire));
    EXPECT_EQ(wire, "keep");
    // Dropping one byte brings the payload from one over the limit to exactly the limit, where
    // encoding must succeed.
    frame.payload.pop_back();
    ASSERT_TRUE(encodeFrame(frame, wire)) << "a payload at the limit";
    EXPECT_EQ(wire.size(), kFrameHeaderSize + kMaxFramePayload);

    frame.payload.clear();
    // Longer than the result, so leftovers of the old 100 bytes would show in the size of 16.
    wire.assign(100, 'z');  // shrinks to the header
    ASSERT_TRUE(encodeFrame(frame, wire));
    EXPECT_EQ(wire.size(), kFrameHeaderSize);
}

TEST(TerminalFrame, NamesAndMagicTest) {
    // The index is the type number, with "unknown" at 0 and 17 to test both sides of the valid
    // range.
    const char* const names[] = {"unknown",           "open",           "stdin",           "resize",
                                 "close",             "stdout",         "exit",            "signal",
                                 "error",             "list_sessions_req", "list_sessions_resp", "kill_session_req",
                                 "kill_session_resp", "open_resp",      "unlock_req",      "unlock_resp",
                                 "detach",            "unknown"};
    for (std::uint8_t type = 0; type < std::size(names); ++type) {
        EXPECT_STREQ(frameTypeName(type), names[type]) << int(type);
    }
    EXPECT_STREQ(frameTypeName(255), "unknown");
    EXPECT_TRUE(looksLikeFrame("TERMx", 5));
    EXPECT_TRUE(looksLikeFrame("TERM", 4));
    EXPECT_FALSE(looksLikeFrame("TERx", 4));
    EXPECT_FALSE(looksLikeFrame(nullptr, 8));
    EXPECT_FALSE(looksLikeFrame("TER", 3));
    // The magic counts only at the very start; here it begins at offset 2.
    EXPECT_FALSE(looksLikeFrame("\x08\x01TERM", 6));
}

}  // namespace
}  // namespace shared::terminal
