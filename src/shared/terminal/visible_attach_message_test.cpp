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
    EXPECT_EQ(decodeVisibleAttachMessage(*activityBytes)->rows, 43);
}

TEST(VisibleAttachMessage, RefusesMismatchedFields) {
    VisibleAttachMessage closeWithSize = VisibleAttachMessage::of(VisibleAttachKind::Close);
    closeWithSize.columns = 1;
    VisibleAttachMessage zeroRows = VisibleAttachMessage::of(VisibleAttachKind::Activity);
    zeroRows.columns = 80;
    VisibleAttachMessage badCandidate = hello();
    badCandidate.candidateType = 5;
    const VisibleAttachMessage cases[] = {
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
    const std::string cases[] = {
        good.substr(0, 46),
        good + "x",
        "VTIP\x02\x02",
        "VTIQ\x01\x02",
        std::string("VTIP\x01\x07", 6),
        std::string("VTIP\x01\x02\x00", 7),
        std::string("VTIP\x01\x06\x00\x00\x18\x00", 10),
        "VTIP\x01",
    };
    for (const std::string& c : cases) {
        EXPECT_FALSE(decodeVisibleAttachMessage(c)) << c.size();
    }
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
    buffer.append(both.substr(8));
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
    EXPECT_STREQ(visibleAttachCandidateName(4), "linux_terminal");
    EXPECT_STREQ(visibleAttachCandidateName(0), "unknown");
}

}  // namespace
}  // namespace host::business::terminal
