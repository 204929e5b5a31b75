#include "shared/terminal/visible_attach_message.h"

#include <gtest/gtest.h>

namespace host::business::terminal {
namespace {

constexpr const char* kToken = "0f8fad5b-d9cb-469f-a165-70867728950e";

VisibleAttachMessage hello(std::uint32_t sessionId = 2147483648u, std::string token = kToken) {
    VisibleAttachMessage m = VisibleAttachMessage::of(VisibleAttachKind::Hello);
    m.sessionId = sessionId;
    m.token = std::move(token);
    m.candidateType = 4;
    return m;
}

TEST(VisibleAttachMessage, HelloAndActivityRoundTrip) {
    const auto bytes = encodeVisibleAttachMessage(hello());
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 47u);
    EXPECT_EQ(bytes->substr(0, 6), std::string("VTIP\x01\x01", 6));
    const auto decoded = decodeVisibleAttachMessage(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sessionId, 2147483648u);
    EXPECT_EQ(decoded->token, kToken);
    EXPECT_EQ(decoded->candidateType, 4);

    VisibleAttachMessage activity = VisibleAttachMessage::of(VisibleAttachKind::Activity);
    activity.columns = 132;
    activity.rows = 43;
    const auto activityBytes = encodeVisibleAttachMessage(activity);
    ASSERT_TRUE(activityBytes);
    EXPECT_EQ(*activityBytes, std::string("VTIP\x01\x06\x84\x00\x2b\x00", 10));
    const auto activityDecoded = decodeVisibleAttachMessage(*activityBytes);
    ASSERT_TRUE(activityDecoded);
    EXPECT_EQ(activityDecoded->kind, 6);
    EXPECT_EQ(activityDecoded->columns, 132);
    EXPECT_EQ(activityDecoded->rows, 43);
    EXPECT_EQ(decoded->kind, 1);
    EXPECT_EQ(decodeVisibleAttachMessage(std::string("VTIP\x01\x06\x01\x01\x02\x01", 10))->columns, 0x0101)
        << "both bytes of a size are read";
}

TEST(VisibleAttachMessage, RefusesMismatchedFields) {
    VisibleAttachMessage closeWithSize = VisibleAttachMessage::of(VisibleAttachKind::Close);
    closeWithSize.columns = 1;
    VisibleAttachMessage zeroRows = VisibleAttachMessage::of(VisibleAttachKind::Activity);
    zeroRows.columns = 80;
    VisibleAttachMessage badCandidate = hello();
    badCandidate.candidateType = 5;
    VisibleAttachMessage zeroColumns = VisibleAttachMessage::of(VisibleAttachKind::Activity);
    zeroColumns.rows = 24;
    VisibleAttachMessage helloWithSize = hello();
    helloWithSize.rows = 24;
    const auto activityWith = [](auto change) {
        VisibleAttachMessage m = VisibleAttachMessage::of(VisibleAttachKind::Activity);
        m.columns = 80;
        m.rows = 24;
        change(m);
        return m;
    };
    const auto readyWith = [](auto change) {
        VisibleAttachMessage m = VisibleAttachMessage::of(VisibleAttachKind::Ready);
        change(m);
        return m;
    };
    const VisibleAttachMessage cases[] = {
        zeroColumns,
        helloWithSize,
        activityWith([](VisibleAttachMessage& m) { m.token = kToken; }),
        activityWith([](VisibleAttachMessage& m) { m.sessionId = 1; }),
        activityWith([](VisibleAttachMessage& m) { m.candidateType = 4; }),
        readyWith([](VisibleAttachMessage& m) { m.sessionId = 1; }),
        readyWith([](VisibleAttachMessage& m) { m.token = kToken; }),
        readyWith([](VisibleAttachMessage& m) { m.candidateType = 4; }),
        readyWith([](VisibleAttachMessage& m) { m.rows = 1; }),
        hello(1, "0f8fad5b-d9cb-469f-a165-70867728950G"),
        hello(1, std::string(kToken).substr(0, 35)),
        VisibleAttachMessage::of(static_cast<VisibleAttachKind>(0)),
        hello(0),
        hello(1, "0f8fad5b-d9cb-469f-a165-70867728950g"),
        hello(1, "0f8fad5bd-9cb-469f-a165-70867728950e"),
        badCandidate,
        closeWithSize,
        zeroRows,
        VisibleAttachMessage::of(static_cast<VisibleAttachKind>(7)),
    };
    for (const auto& m : cases) {
        EXPECT_FALSE(encodeVisibleAttachMessage(m)) << int(m.kind);
    }
}

TEST(VisibleAttachMessage, DecodeRefusesWrongSizesAndHeaders) {
    const std::string good = *encodeVisibleAttachMessage(hello());
    std::string upperToken = good;
    upperToken.replace(10, 36, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_TRUE(decodeVisibleAttachMessage(upperToken));
    std::string sessionZero = good;
    sessionZero.replace(6, 4, std::string(4, '\0'));
    std::string dashMissing = good;
    dashMissing[10 + 23] = 'a';
    const std::string cases[] = {
        sessionZero,
        dashMissing,
        good.substr(0, 46),
        good + "x",
        "VTIP\x02\x02",
        "VTIQ\x01\x02",
        std::string("VTIP\x01\x07", 6),
        std::string("VTIP\x01\x02\x00", 7),
        std::string("VTIP\x01\x06\x00\x00\x18\x00", 10),
        std::string("VTIP\x01\x06\x50\x00\x00\x00", 10),
        std::string("VTIP\x01\x06\x50\x00\x18", 9),
        std::string("VTIP\x01\x06\x50\x00\x18\x00\x00", 11),  // activity one byte long
        "VTIP\x01",
    };
    for (const std::string& c : cases) {
        EXPECT_FALSE(decodeVisibleAttachMessage(c)) << c.size();
    }
    // A header one byte short, cut from a good one: its kind byte lies just
    // past the payload and is not read.
    const std::string readyHeader("VTIP\x01\x04", 6);
    EXPECT_FALSE(decodeVisibleAttachMessage(std::string_view(readyHeader).substr(0, 5)));
}

TEST(VisibleAttachFrameBuffer, SplitsFramesAndFlagsBadLengths) {
    const std::string ready = *frameVisibleAttachMessage(VisibleAttachMessage::of(VisibleAttachKind::Ready));
    const std::string close = *frameVisibleAttachMessage(VisibleAttachMessage::of(VisibleAttachKind::Close));
    VisibleAttachFrameBuffer buffer;
    const std::string both = ready + close;
    buffer.append(both.substr(0, 3));
    EXPECT_FALSE(buffer.takeFrame());
    buffer.append(both.substr(3, 5));
    EXPECT_FALSE(buffer.takeFrame());
    buffer.append(both.substr(8, 1));
    EXPECT_FALSE(buffer.takeFrame()) << "a frame short of its last byte is held";
    buffer.append(both.substr(9));
    EXPECT_EQ(decodeVisibleAttachMessage(*buffer.takeFrame())->kind, 4);
    EXPECT_EQ(decodeVisibleAttachMessage(*buffer.takeFrame())->kind, 5);
    EXPECT_FALSE(buffer.takeFrame());
    EXPECT_FALSE(buffer.protocolError());

    // The largest message, a hello with its token, is a frame at the limit.
    VisibleAttachFrameBuffer largest;
    largest.append(*frameVisibleAttachMessage(hello()));
    const auto taken = largest.takeFrame();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->size(), kVisibleAttachMaxPayload);
    EXPECT_EQ(decodeVisibleAttachMessage(*taken)->sessionId, 2147483648u);

    // A length is judged only once its four bytes are in: three zero bytes
    // may still become a length of 2^24 or more.
    VisibleAttachFrameBuffer partial;
    partial.append(std::string(3, '\0'));
    EXPECT_FALSE(partial.takeFrame());
    EXPECT_FALSE(partial.protocolError());
    partial.append(std::string(1, '\0'));
    EXPECT_FALSE(partial.takeFrame());
    EXPECT_TRUE(partial.protocolError());

    EXPECT_FALSE(frameVisibleAttachMessage(hello(0))) << "a message that does not encode is not framed";

    for (const std::uint8_t length : {0, 48}) {
        VisibleAttachFrameBuffer bad;
        bad.append(std::string(1, static_cast<char>(length)) + std::string(3, '\0') + std::string(60, 'x'));
        EXPECT_FALSE(bad.takeFrame());
        EXPECT_TRUE(bad.protocolError());
        bad.append(ready);
        EXPECT_FALSE(bad.takeFrame()) << "the error is final";
    }
}

TEST(VisibleAttachMessage, CandidateNames) {
    const char* const names[] = {"unknown", "windows_terminal", "powershell", "cmd", "linux_terminal", "unknown"};
    for (std::uint8_t type = 0; type < std::size(names); ++type) {
        EXPECT_STREQ(visibleAttachCandidateName(type), names[type]) << int(type);
    }
}

// The header-only kinds travel as their six bytes; each kind decodes as
// itself, and one byte more is refused.
TEST(VisibleAttachMessage, EveryHeaderOnlyKindRoundTrips) {
    for (const VisibleAttachKind kind :
         {VisibleAttachKind::Accepted, VisibleAttachKind::Rejected, VisibleAttachKind::Ready, VisibleAttachKind::Close}) {
        const auto number = static_cast<std::uint8_t>(kind);
        SCOPED_TRACE(int(number));
        const auto bytes = encodeVisibleAttachMessage(VisibleAttachMessage::of(kind));
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, std::string("VTIP\x01", 5) + static_cast<char>(number));
        const auto decoded = decodeVisibleAttachMessage(*bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->kind, number);
        EXPECT_FALSE(decodeVisibleAttachMessage(*bytes + '\0'));
    }
    EXPECT_FALSE(decodeVisibleAttachMessage(std::string("VTIP\x01\x00", 6))) << "kind 0";
}

// Both ends of each range of hex digits, and the characters just past them.
TEST(VisibleAttachMessage, AttemptTokenDigits) {
    for (const char c : {'0', '9', 'a', 'f', 'A', 'F'}) {
        std::string token = kToken;
        token[0] = c;
        EXPECT_TRUE(isAttemptTokenText(token)) << c;
    }
    for (const char c : {'/', ':', '`', 'g', '@', 'G', '-'}) {
        std::string token = kToken;
        token[35] = c;
        EXPECT_FALSE(isAttemptTokenText(token)) << c;
    }
    EXPECT_FALSE(isAttemptTokenText(std::string(kToken) + "0"));
}

// A hello names a candidate 1 to 4, both ways.
TEST(VisibleAttachMessage, HelloCandidateRange) {
    const std::string good = *encodeVisibleAttachMessage(hello());
    for (const std::uint8_t candidate : {0, 1, 2, 3, 4, 5}) {
        const bool valid = candidate >= 1 && candidate <= 4;
        VisibleAttachMessage m = hello();
        m.candidateType = candidate;
        EXPECT_EQ(encodeVisibleAttachMessage(m).has_value(), valid) << int(candidate);
        std::string bytes = good;
        bytes[46] = static_cast<char>(candidate);
        const auto decoded = decodeVisibleAttachMessage(bytes);
        EXPECT_EQ(decoded.has_value(), valid) << int(candidate);
        if (decoded) { EXPECT_EQ(decoded->candidateType, candidate); }
    }
}

}  // namespace
}  // namespace host::business::terminal
